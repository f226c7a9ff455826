#include "pack/bit_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tev {
namespace {

// Random widths up to the limit, with the completed bytes taken and the
// stream aligned at random points: the bytes match a bit-by-bit reference,
// and a partial byte waits for the bits that complete it.
TEST(BitWriterTest, MatchesABitByBitReference) {
  std::mt19937 rng(3);
  std::vector<bool> reference;
  std::vector<uint8_t> taken;
  BitWriter writer;
  for (int i = 0; i < 20000; i++) {
    const uint32_t action = rng() % 64;
    if (action == 0) {
      writer.TakeBytes(taken);
      ASSERT_EQ(taken.size(), reference.size() / 8);
    } else if (action == 1) {
      writer.AlignToByte();
      while (reference.size() % 8 != 0) reference.push_back(false);
    } else {
      const int n = int(rng() % 25);
      const uint32_t value = rng();
      writer.WriteBits(value, n);
      for (int b = n - 1; b >= 0; b--) reference.push_back((value >> b) & 1);
    }
  }
  writer.AlignToByte();
  while (reference.size() % 8 != 0) reference.push_back(false);
  writer.TakeBytes(taken);
  ASSERT_EQ(taken.size(), reference.size() / 8);
  for (size_t i = 0; i < taken.size(); i++) {
    uint8_t expected = 0;
    for (int b = 0; b < 8; b++) expected = uint8_t(expected << 1 | reference[i * 8 + b]);
    ASSERT_EQ(taken[i], expected) << "byte " << i;
  }
}

}  // namespace
}  // namespace tev
