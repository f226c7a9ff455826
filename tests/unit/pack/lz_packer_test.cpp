/*
 * Checks LzPacker's method choice per file, fed in 5000-byte pieces. Outside solid archives, noise
 * comes out stored and equal to the input, while text is packed and decodes back. In a solid
 * archive noise is packed anyway, so a second copy shrinks to under 1000 bytes.
 */
#include "pack/lz_packer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "archive/block_format.h"
#include "unpack/packed_source.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// Begin, then Pack calls, then Finish, all appending to one buffer.
Bytes PackInPieces(LzPacker& packer, const Bytes& data, bool solid) {
  Bytes out;
  packer.Begin(solid);
  for (size_t at = 0; at < data.size(); at += 5000)
    packer.Pack(data.data() + at, std::min<size_t>(5000, data.size() - at), out);
  packer.Finish(out);
  return out;
}

TEST(LzPackerTest, FilesThatDoNotShrinkGoInStoredOutsideSolidArchives) {
  std::mt19937 rng(1);
  Bytes noise(40000), text;
  for (auto& b : noise) b = uint8_t(rng());
  while (text.size() < 40000) text.push_back(uint8_t("abcabd  ;\n"[rng() % 10]));

  LzPacker packer(kLzLevelDefault, false, PpmUse::kNever, PpmSettings{}, true);
  // Method() reports the method before packing; FinishedMethod() reports what Finish used.
  EXPECT_EQ(packer.Method(), 0x33);
  Bytes stored = PackInPieces(packer, noise, false);
  EXPECT_EQ(packer.FinishedMethod(), kMethodStored);
  EXPECT_TRUE(stored == noise);

  Bytes packed = PackInPieces(packer, text, false);
  EXPECT_EQ(packer.FinishedMethod(), 0x33);
  EXPECT_LT(packed.size(), text.size() / 2);
  EXPECT_TRUE(testing::DecoderSession().Unpack(packed, text.size()) == text);

  // In a solid archive the next file may refer to this one, so it is packed anyway.
  LzPacker solid(kLzLevelFastest, true, PpmUse::kNever, PpmSettings{}, true);
  Bytes first = PackInPieces(solid, noise, false);
  EXPECT_EQ(solid.FinishedMethod(), 0x31);
  Bytes second = PackInPieces(solid, noise, true);
  EXPECT_LT(second.size(), 1000u);
  testing::DecoderSession session;
  // One session decodes both files, so the second file's references into the first resolve.
  EXPECT_TRUE(session.Unpack(first, noise.size()) == noise);
  EXPECT_TRUE(session.Unpack(second, noise.size(), true) == noise);
}

}  // namespace
}  // namespace tev
