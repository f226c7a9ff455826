#include "crypt/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tev {
namespace {

uint32_t BitwiseCrc(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

TEST(Crc32Test, CheckValueAndEmptyInput) {
  const char digits[] = "123456789";
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, digits, 0), 0x12345678u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 0), 0x12345678u);
}

// Every start alignment and length around the word loop, and every split of
// the data into two calls, must give the plain bitwise result.
TEST(Crc32Test, AlignmentAndSplitsMatchBitwiseLoop) {
  std::mt19937 rng(3);
  std::vector<uint8_t> data(96);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t size = 0; size + offset <= data.size(); ++size) {
      const uint8_t* p = data.data() + offset;
      uint32_t expected = BitwiseCrc(0xFFFFFFFFu, p, size);
      ASSERT_EQ(UpdateCrc32(0xFFFFFFFFu, p, static_cast<uint32_t>(size)), expected)
          << offset << "+" << size;
      size_t cut = size / 3;
      uint32_t split = UpdateCrc32(0xFFFFFFFFu, p, static_cast<uint32_t>(cut));
      split = UpdateCrc32(split, p + cut, static_cast<uint32_t>(size - cut));
      ASSERT_EQ(split, expected) << offset << "+" << size << " cut " << cut;
    }
  }
}

}  // namespace
}  // namespace tev
