/*
 * Round-trips LzEncoder output through testing::DecoderSession for text, executable code, random,
 * zero, structured and alternating inputs at every level from kLzLevelFastest to kLzLevelBest.
 * Files are packed alone and as solid sets where a file may refer to earlier ones. Further tests
 * require streaming in random pieces to give the same bytes as one call, long inputs to stay
 * within the window, and the best level to beat the fastest on text.
 */
#include "pack/lz_encoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "unpack/packed_source.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic for a seed: 18 tokens joined by spaces or, one time in seven, a newline and
// indent, cut to size.
Bytes Text(size_t size, uint32_t seed) {
  static const char* kWords[] = {"the",   "window", "match", "table", "return", "static",
                                 "const", "int",    "block", "(",     ");",     "{\n",
                                 "}\n",   "struct", "if",    "else",  "for",    "uint32_t"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    s += rng() % 7 ? " " : "\n    ";
  }
  return Bytes(s.begin(), s.begin() + size);
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

Bytes Executable(size_t size) {
  // Reads the running test binary through /proc/self/exe, so this needs Linux and a binary of at
  // least size bytes.
  std::ifstream f("/proc/self/exe", std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_GE(b.size(), size);
  b.resize(size);
  return b;
}

// Runs, repeats at every distance class, and 16-byte-aligned records whose
// far copies share their low distance bits.
Bytes Structured(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < size) {
    // Four kinds of piece with equal chance: runs of 1 to 3000 equal bytes, copies of 2 to 301
    // earlier bytes, 64 bytes over a four-symbol alphabet, and 16-byte records.
    switch (rng() % 4) {
      case 0: b.insert(b.end(), 1 + rng() % 3000, uint8_t(rng())); break;
      case 1: {
        size_t len = 2 + rng() % 300;
        if (b.size() > len) {
          size_t from = rng() % (b.size() - len);
          for (size_t i = 0; i < len; i++) b.push_back(b[from + i]);
        }
        break;
      }
      case 2:
        for (int i = 0; i < 64; i++) b.push_back(uint8_t(rng() % 4));
        break;
      default: {
        size_t record = b.size() & ~size_t(15);
        // Record copies begin once 4 KiB exist, taken 16 to 3200 bytes back from the last 16-byte
        // boundary.
        if (record >= 4096) {
          size_t from = record - 16 * (1 + rng() % 200);
          for (size_t i = 0; i < 16; i++) b.push_back(b[from + i]);
        } else {
          b.push_back(uint8_t(rng()));
        }
      }
    }
  }
  b.resize(size);
  return b;
}

// Text and executable code in turns, so that blocks get tables of their own.
Bytes Alternating(size_t size) {
  const Bytes text = Text(size, 4), code = Executable(size);
  Bytes b(size);
  // Switches between text and code every 12,000 bytes.
  for (size_t i = 0; i < size; i++) b[i] = (i / 12000) % 2 ? code[i] : text[i];
  return b;
}

void ExpectRoundTrip(const std::vector<Bytes>& files, int level, bool solid) {
  LzEncoder encoder;
  encoder.Init(level);
  std::unique_ptr<testing::DecoderSession> decoder;
  // Each decoder is given the total size of all files.
  size_t total = 0;
  for (const Bytes& f : files) total += f.size();
  for (size_t i = 0; i < files.size(); i++) {
    // The first file of a solid set starts fresh as well.
    bool continues = solid && i > 0;
    Bytes packed = encoder.Compress(files[i].data(), files[i].size(), continues);
    // A non-solid file must decode without the window of the ones before.
    if (!continues) decoder = std::make_unique<testing::DecoderSession>(total);
    Bytes out = decoder->Unpack(packed, files[i].size(), continues);
    ASSERT_EQ(out.size(), files[i].size()) << "level " << level << " file " << i;
    ASSERT_TRUE(out == files[i]) << "level " << level << " file " << i;
  }
}

TEST(LzEncoderTest, RoundTripsEveryKindOfDataAtEveryLevel) {
  const std::vector<Bytes> inputs = {
      {}, {0x41}, Text(120000, 1), Executable(150000), Random(70000, 2), Bytes(300000, 0),
      Structured(150000, 3), Alternating(300000)};
  for (int level = kLzLevelFastest; level <= kLzLevelBest; level++)
    for (const Bytes& input : inputs) ExpectRoundTrip({input}, level, false);
}

TEST(LzEncoderTest, SolidSetsCarryTheWindowAcrossFiles) {
  Bytes text = Text(50000, 4);
  // A 29,000-byte slice of the first file, which a solid set can code almost entirely as matches.
  Bytes again(text.begin() + 1000, text.begin() + 30000);
  const std::vector<Bytes> files = {text, {}, Random(3000, 5), again, {0x7}, Structured(80000, 6)};
  for (int level = kLzLevelFastest; level <= kLzLevelBest; level++) {
    ExpectRoundTrip(files, level, true);
    ExpectRoundTrip(files, level, false);
  }

  // The repeated file costs little more than its table switch.
  LzEncoder encoder;
  encoder.Init(kLzLevelDefault);
  encoder.Compress(text.data(), text.size(), false);
  EXPECT_LT(encoder.Compress(again.data(), again.size(), true).size(), 200u);
}

TEST(LzEncoderTest, InputsLongerThanTheWindowStayWithinIt) {
  // Copies of a random block at distances around the window size.
  Bytes block = Random(300000, 7);
  Bytes data;
  // 30 copies at distance 300,000, then random filler, then the block again. Its last earlier copy
  // lies 300,000 + kLzWindowSize - 5,000 back, beyond the window.
  for (int i = 0; i < 30; i++) data.insert(data.end(), block.begin(), block.end());
  Bytes mid = Random(kLzWindowSize - 5000, 8);
  data.insert(data.end(), mid.begin(), mid.end());
  data.insert(data.end(), block.begin(), block.end());
  // Hash chains and binary trees each keep their own window bounds.
  for (int level : {kLzLevelFastest, kLzLevelBest}) ExpectRoundTrip({data}, level, false);
}

TEST(LzEncoderTest, StreamingGivesTheSameBytesAsOneCall) {
  Bytes data = Structured(3000000, 9);
  // 4,000,000 bytes in all, the last million repeating the first.
  data.insert(data.end(), data.begin(), data.begin() + 1000000);
  LzEncoder whole, pieces;
  whole.Init(kLzLevelDefault);
  pieces.Init(kLzLevelDefault);
  Bytes expected = whole.Compress(data.data(), data.size(), false);
  Bytes streamed;
  pieces.StartFile(false);
  std::mt19937 rng(10);
  for (size_t at = 0; at < data.size();) {
    // Piece sizes of 1 to 200,000 bytes, clipped to what remains.
    size_t n = std::min<size_t>(data.size() - at, 1 + rng() % 200000);
    pieces.Write(data.data() + at, n, streamed);
    at += n;
  }
  pieces.FinishFile(streamed);
  // The output must be byte-identical, not merely decodable.
  EXPECT_TRUE(streamed == expected);
}

TEST(LzEncoderTest, HigherLevelsCompressTextBetter) {
  Bytes text = Text(400000, 11);
  size_t fastest = LzCompress(text.data(), text.size(), kLzLevelFastest).size();
  size_t best = LzCompress(text.data(), text.size(), kLzLevelBest).size();
  EXPECT_LT(best, fastest);
  EXPECT_LT(best, text.size() / 3);
}

}  // namespace
}  // namespace tev
