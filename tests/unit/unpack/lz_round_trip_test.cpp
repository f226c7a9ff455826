// The decoder against streams of the archive builder's compressor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_source.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

// Real text: this project's own sources.
Bytes SourceText(size_t limit) {
  Bytes text;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(TEV_TEST_DATA_DIR).parent_path().parent_path() / "src")) {
    if (!entry.is_regular_file()) continue;
    Bytes file = ReadFile(entry.path(), limit);
    text.insert(text.end(), file.begin(), file.end());
    if (text.size() >= limit) break;
  }
  text.resize(std::min(text.size(), limit));
  return text;
}

// Machine code: the running test program's own file.
Bytes Executable(size_t limit) { return ReadFile(TEV_TEST_PROGRAM, limit); }

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Runs of one byte of many lengths, some longer than any match.
Bytes Runs(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes;
  while (bytes.size() < size) bytes.insert(bytes.end(), 1 + rng() % 5000, static_cast<uint8_t>(rng() % 3));
  bytes.resize(size);
  return bytes;
}

TEST(LzRoundTripTest, EveryKindOfDataFromFastestToBest) {
  const Bytes text = SourceText(150000);
  ASSERT_EQ(text.size(), 150000u);
  const Bytes executable = Executable(200000);
  const std::vector<Bytes> inputs = {{}, {0x41}, text, executable, Random(30000, 1), Runs(200000, 2)};
  for (int level : {kLzLevelFastest, kLzLevelDefault, kLzLevelBest}) {
    for (size_t i = 0; i < inputs.size(); i++) {
      const Bytes& input = inputs[i];
      Bytes packed = LzCompress(input.data(), input.size(), level);
      EXPECT_TRUE(testing::DecoderSession(input.size() + 1).Unpack(packed, input.size()) == input)
          << "level " << level << " input " << i;
    }
  }
}

TEST(LzRoundTripTest, FilesLargerThanTheWindow) {
  // A block seen again from nearly a window away, then past the window.
  const Bytes block = SourceText(150000);
  Bytes data = block;
  Bytes filler = Random(LzDecoder::kWindowSize - 200000, 3);
  data.insert(data.end(), filler.begin(), filler.end());
  data.insert(data.end(), block.begin(), block.end());
  data.insert(data.end(), block.begin(), block.end());
  Bytes packed = LzCompress(data.data(), data.size(), kLzLevelFastest);
  EXPECT_LT(packed.size(), data.size() - block.size());
  EXPECT_TRUE(testing::DecoderSession(data.size()).Unpack(packed, data.size()) == data);
}

// A solid set decoded entry by entry; an entry whose output goes nowhere is
// still decoded, so the next one comes out right.
TEST(LzRoundTripTest, SolidSetsAcrossEntries) {
  const Bytes text = SourceText(100000);
  const Bytes executable = Executable(150000);
  Bytes mixed(text.begin() + 5000, text.begin() + 60000);
  mixed.insert(mixed.end(), executable.begin() + 1000, executable.begin() + 90000);
  ASSERT_EQ(executable.size(), 150000u);
  const std::vector<Bytes> files = {text, {}, executable, {0x7}, mixed};
  for (int level : {kLzLevelFastest, kLzLevelDefault, kLzLevelBest}) {
    LzEncoder encoder;
    encoder.Init(level);
    testing::DecoderSession session(4 * LzDecoder::kWindowSize);
    for (size_t i = 0; i < files.size(); i++) {
      Bytes packed = encoder.Compress(files[i].data(), files[i].size(), i > 0);
      // The executable is skipped: no bytes are wanted from it.
      uint64_t destSize = i == 2 ? 0 : files[i].size();
      Bytes out = session.Unpack(packed, destSize, i > 0);
      EXPECT_TRUE(out == (i == 2 ? Bytes() : files[i])) << "level " << level << " file " << i;
    }
  }
}

}  // namespace
}  // namespace tev
