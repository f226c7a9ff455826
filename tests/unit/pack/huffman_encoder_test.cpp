/*
 * Checks BuildCodeLengths and AssignCodes. Lengths must stay within kMaxCodeLength, be zero
 * exactly for unused symbols and satisfy the Kraft inequality; one used symbol and no used symbols
 * are edge cases, and codes must be canonical.
 */
#include "pack/huffman_encoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tev {
namespace {

// Sum of 2^(15 - length) over used symbols: 32768 for a complete code.
uint32_t KraftSum(const std::vector<uint8_t>& lengths) {
  // Two codes of length 1 give 16384 + 16384 = 32768, a complete code; a larger sum means some
  // codes cannot be told apart.
  uint32_t sum = 0;
  for (uint8_t l : lengths)
    if (l) sum += 1u << (15 - l);
  return sum;
}

TEST(HuffmanEncoderTest, LengthsStayWithinTheLimitAndFormAPrefixCode) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
  };
  // Fibonacci counts give the deepest unlimited tree, forcing the length limit to act.
  std::vector<uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 40) fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  std::vector<uint32_t> skewed(299, 1);
  skewed[0] = 1000000000;
  const Case cases[] = {
      {"fibonacci", fibonacci},
      {"one huge symbol", skewed},
      {"even", std::vector<uint32_t>(256, 7)},
      {"two", {0, 5, 0, 9}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> lengths(c.counts.size());
    BuildCodeLengths(c.counts.data(), int(c.counts.size()), kMaxCodeLength, lengths.data());
    for (size_t i = 0; i < lengths.size(); i++) {
      EXPECT_LE(lengths[i], kMaxCodeLength) << c.name;
      EXPECT_EQ(lengths[i] == 0, c.counts[i] == 0) << c.name;
    }
    EXPECT_LE(KraftSum(lengths), 32768u) << c.name;
  }
}

TEST(HuffmanEncoderTest, SingleSymbolGetsOneBitAndNoneGetsNothing) {
  // A lone used symbol still gets length 1, so it has a code to write.
  uint32_t counts[5] = {0, 0, 3, 0, 0};
  uint8_t lengths[5];
  BuildCodeLengths(counts, 5, kMaxCodeLength, lengths);
  EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 5), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
  uint32_t none[3] = {};
  BuildCodeLengths(none, 3, kMaxCodeLength, lengths);
  EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(HuffmanEncoderTest, CodesAreCanonical) {
  // Shorter codes first; equal lengths by symbol number.
  const uint8_t lengths[6] = {3, 2, 0, 3, 2, 2};
  uint16_t codes[6];
  AssignCodes(lengths, 6, codes);
  EXPECT_EQ(codes[1], 0b00);
  EXPECT_EQ(codes[4], 0b01);
  EXPECT_EQ(codes[5], 0b10);
  EXPECT_EQ(codes[0], 0b110);
  EXPECT_EQ(codes[3], 0b111);
  // An unused symbol gets code 0.
  EXPECT_EQ(codes[2], 0);
}

}  // namespace
}  // namespace tev
