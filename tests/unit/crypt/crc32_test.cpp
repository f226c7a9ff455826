#include "crypt/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "crypt/cpu_features.h"

namespace tev {
namespace {

uint32_t BitwiseCrc(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(size);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// Every test runs on the tables and, where the processor has it, on
// carry-less multiplication.
class Crc32Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !HasCarrylessMultiply()) GTEST_SKIP() << "no carry-less multiply";
    ASSERT_EQ(SetCrc32InstructionsEnabled(GetParam()), GetParam());
  }
  void TearDown() override { SetCrc32InstructionsEnabled(true); }
};

TEST_P(Crc32Test, CheckValueAndEmptyInput) {
  const char digits[] = "123456789";
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, digits, 0), 0x12345678u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 0), 0x12345678u);
}

// Every length across the table loop's word steps and the lanes' thresholds
// (one to four blocks of 64, each with every tail), some long runs, odd
// start addresses and several incoming registers, which the lanes take in
// with the first bytes.
TEST_P(Crc32Test, MatchesBitwiseLoop) {
  const std::vector<uint8_t> data = RandomBytes(70000, 3);
  std::vector<size_t> sizes;
  for (size_t size = 0; size <= 300; ++size) sizes.push_back(size);
  for (size_t size : {1023, 4096, 4111, 65536 + 61}) sizes.push_back(size);
  for (uint32_t start : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
    for (size_t offset : {0, 1, 3, 7, 8, 13}) {
      for (size_t size : sizes) {
        const uint8_t* p = data.data() + offset;
        ASSERT_EQ(UpdateCrc32(start, p, static_cast<uint32_t>(size)), BitwiseCrc(start, p, size))
            << std::hex << start << std::dec << " at +" << offset << ", " << size << " bytes";
      }
    }
  }
}

// A stream checked in pieces gives the same register as in one call,
// whichever path each piece takes.
TEST_P(Crc32Test, SplitsMatchOneCall) {
  const std::vector<uint8_t> data = RandomBytes(5000, 5);
  const uint32_t whole = BitwiseCrc(0xFFFFFFFFu, data.data(), data.size());
  for (size_t piece : {1, 15, 63, 64, 65, 200, 1000}) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t done = 0; done < data.size(); done += piece) {
      size_t n = std::min(piece, data.size() - done);
      crc = UpdateCrc32(crc, data.data() + done, static_cast<uint32_t>(n));
    }
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

// The copying form gives the same register and an exact copy, for lengths
// on both sides of the lanes' threshold, unaligned ends, and pieces longer
// than the tables' cache-sized steps; nothing is written past the copy.
TEST_P(Crc32Test, CopyGivesTheSameRegisterAndBytes) {
  const std::vector<uint8_t> data = RandomBytes(20000, 7);
  for (size_t size : {0, 1, 63, 64, 65, 127, 200, 4095, 4097, 9000 + 13}) {
    for (size_t offset : {0, 5}) {
      std::vector<uint8_t> copy(size + offset + 16, 0xA5);
      const uint8_t* p = data.data() + offset;
      uint32_t crc = CopyWithCrc32(0x9E3779B9u, copy.data() + offset, p, static_cast<uint32_t>(size));
      ASSERT_EQ(crc, BitwiseCrc(0x9E3779B9u, p, size)) << size << " bytes at +" << offset;
      ASSERT_TRUE(std::equal(p, p + size, copy.begin() + static_cast<ptrdiff_t>(offset))) << size << " bytes";
      ASSERT_TRUE(std::all_of(copy.begin() + static_cast<ptrdiff_t>(offset + size), copy.end(),
                              [](uint8_t b) { return b == 0xA5; }))
          << "written past " << size << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Crc32Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Instructions" : "Tables";
                         });

}  // namespace
}  // namespace tev
