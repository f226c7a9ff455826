// The stub's side picture, packed at build time: it must unpack to exactly
// the committed bitmap, and damage must give no picture at all.
#include "ui/packed_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "crypt/crc32.h"
#include "pack/lz_encoder.h"
#include "support/fake_report.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// A missing file gives an empty vector, which SetUp's size checks then stop on.
Bytes ReadResFile(const char* name) {
  std::ifstream in(std::string(TEV_RES_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackedBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Fake().Reset();
    packed = ReadResFile("tevsfx.bmp.packed");
    bitmap = ReadResFile("tevsfx.bmp");
    ASSERT_GT(packed.size(), kPackedBitmapHeadSize);
    // 54 bytes are the 14-byte file header and the 40-byte info header, so a smaller file holds no
    // picture.
    ASSERT_GT(bitmap.size(), 54u);
  }
  Bytes packed, bitmap;
};

// A stale resource (the bitmap redrawn, make-images.sh not run through) fails here.
TEST_F(PackedBitmapTest, ResourceUnpacksToTheCommittedBitmapWithoutItsFileHeader) {
  DynArray<uint8_t> dib;
  size_t bitsOffset = UnpackBitmapResource(packed.data(), packed.size(), dib);
  const uint32_t fileBitsOffset = bitmap[10] | bitmap[11] << 8 | bitmap[12] << 16 | bitmap[13] << 24;
  // The unpacked picture omits the 14-byte file header, so the returned offset is the file's bits
  // offset (bytes 10 to 13, little-endian) less 14.
  EXPECT_EQ(bitsOffset, fileBitsOffset - 14);
  ASSERT_EQ(dib.Count(), bitmap.size() - 14);
  EXPECT_TRUE(std::equal(bitmap.begin() + 14, bitmap.end(), dib.Data()));
  EXPECT_LT(packed.size() * 2, bitmap.size()) << "the packed picture should be far smaller";
}

// Per PackResource below, bytes 0 to 3 hold the unpacked size, 4 to 7 the CRC and 8 the unpack
// version. Setting byte 3 to 0xFF makes the size at least 0xFF000000.
TEST_F(PackedBitmapTest, DamagedResourceGivesNoPicture) {
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"shorter than its head", [](Bytes& b) { b.resize(kPackedBitmapHeadSize - 1); }},
      {"packed data cut short", [](Bytes& b) { b.resize(b.size() / 2); }},
      {"a packed byte changed", [](Bytes& b) { b[b.size() / 2] ^= 0x20; }},
      {"CRC changed", [](Bytes& b) { b[4] ^= 1; }},
      {"size one byte larger", [](Bytes& b) { b[0] += 1; }},
      {"size one byte smaller", [](Bytes& b) { b[0] -= 1; }},
      {"size beyond what memory may hold", [](Bytes& b) { b[3] = 0xFF; }},
      {"unknown unpack version", [](Bytes& b) { b[8] = 20; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = packed;
    c.damage(damaged);
    DynArray<uint8_t> dib;
    // Every damage must give offset 0 and leave the output empty, never a partial picture.
    EXPECT_EQ(UnpackBitmapResource(damaged.data(), damaged.size(), dib), 0u);
    EXPECT_EQ(dib.Count(), 0u);
  }
}

// Writes v little-endian at `at`; the vector must already hold those four bytes.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 3x2 bitmap at 4 bits per pixel: 16 colours, two rows of 4 bytes.
Bytes SmallBitmap() {
  // The sizes are a 14-byte file header, a 40-byte info header, a 64-byte palette (16 colours of 4
  // bytes) and 8 pixel bytes. Each row of 3 pixels at 4 bits is 12 bits, padded to 4 bytes. The
  // 0x5A fill leaves the palette and pixels non-zero.
  Bytes b(14 + 40 + 64 + 8, 0x5A);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  // The rows start at 118, so the unpacked offset is 104, as the first case expects.
  Put32(b, 10, 14 + 40 + 64);
  Put32(b, 14, 40);
  Put32(b, 18, 3);
  Put32(b, 22, 2);
  b[26] = 1, b[27] = 0;  // planes
  b[28] = 4, b[29] = 0;  // bits per pixel
  Put32(b, 30, 0);       // uncompressed
  return b;
}

// Builds the resource in the same layout the damage cases change: the size, the CRC of the whole
// file, version 29, then the compressed file.
Bytes PackResource(const Bytes& file) {
  Bytes resource(kPackedBitmapHeadSize);
  Put32(resource, 0, static_cast<uint32_t>(file.size()));
  Put32(resource, 4, ~UpdateCrc32(0xFFFFFFFF, file.data(), static_cast<uint32_t>(file.size())));
  resource[8] = 29;
  Bytes data = LzCompress(file.data(), file.size(), 3);
  resource.insert(resource.end(), data.begin(), data.end());
  return resource;
}

// Intact data that the system would read beyond, or could not draw.
TEST(PackedBitmapCheckTest, OnlyUncompressedBitmapsWhoseRowsLieWithinAreAccepted) {
  const struct {
    const char* what;
    std::function<void(Bytes&)> change;
    size_t bitsOffset;
  } cases[] = {
      {"as made", [](Bytes&) {}, 40 + 64},
      {"top-down rows", [](Bytes& b) { Put32(b, 22, static_cast<uint32_t>(-2)); }, 40 + 64},
      {"rows start later, still within", [](Bytes& b) { b.resize(b.size() + 4); Put32(b, 10, 14 + 40 + 68); }, 40 + 68},
      {"not a bitmap file", [](Bytes& b) { b[1] = 'A'; }, 0},
      {"one row too many", [](Bytes& b) { Put32(b, 22, 3); }, 0},
      {"rows wider than the file", [](Bytes& b) { Put32(b, 18, 9); }, 0},
      {"rows start past the end", [](Bytes& b) { Put32(b, 10, static_cast<uint32_t>(b.size()) + 1); }, 0},
      {"rows start inside the header", [](Bytes& b) { Put32(b, 10, 14 + 20); }, 0},
      {"old core header", [](Bytes& b) { Put32(b, 14, 12); }, 0},
      {"header larger than the file", [](Bytes& b) { Put32(b, 14, 0x7FFFFFFF); }, 0},
      {"run-length compressed", [](Bytes& b) { Put32(b, 30, 2); }, 0},
      {"3 bits per pixel", [](Bytes& b) { b[28] = 3; }, 0},
      {"no width", [](Bytes& b) { Put32(b, 18, 0); }, 0},
      {"no height", [](Bytes& b) { Put32(b, 22, 0); }, 0},
      {"most negative height", [](Bytes& b) { Put32(b, 22, 0x80000000u); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = SmallBitmap();
    c.change(file);
    Bytes resource = PackResource(file);
    DynArray<uint8_t> dib;
    // When accepted, the output must equal the file minus its 14-byte header; when refused, the
    // output stays empty.
    EXPECT_EQ(UnpackBitmapResource(resource.data(), resource.size(), dib), c.bitsOffset);
    if (c.bitsOffset != 0) {
      ASSERT_EQ(dib.Count(), file.size() - 14);
      EXPECT_TRUE(std::equal(file.begin() + 14, file.end(), dib.Data()));
    } else {
      EXPECT_EQ(dib.Count(), 0u);
    }
  }
}

}  // namespace
}  // namespace tev
