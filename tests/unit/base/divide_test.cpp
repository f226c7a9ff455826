#include "base/divide.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tev {
namespace {

// Checked against the host's own 64-bit division: both words of the
// dividend, divisors at both ends of their range, remainders at their limit.
TEST(DivideTest, MatchesNativeDivision) {
  const struct {
    uint64_t dividend;
    uint32_t divisor;
  } cases[] = {
      {0, 1},
      {0xFFFFFFFFu, 10},
      {uint64_t{1} << 32, 10},
      {UINT64_MAX, 1},
      {UINT64_MAX, 10},
      {UINT64_MAX, 0xFFFFFFFFu},
      {UINT64_MAX - 1, 0xFFFFFFFFu},
      {0xFFFFFFFEFFFFFFFFull, 0xFFFFFFFFu},  // the largest remainder, divisor - 1
      {0x8000000000000000ull, 0x80000001u},
      {132537600000000000ull, 10000000},  // a file time in ticks
      {13253760000ull, 86400},             // the same in seconds
      {12345678901234567890ull, 3},
  };
  for (const auto& c : cases) {
    uint32_t remainder = 0xDEADu;
    uint64_t quotient = DivideWithRemainder(c.dividend, c.divisor, &remainder);
    EXPECT_EQ(quotient, c.dividend / c.divisor) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(remainder, c.dividend % c.divisor) << c.dividend << " % " << c.divisor;
  }
}

}  // namespace
}  // namespace tev
