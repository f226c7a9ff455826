// 64-bit by 32-bit division without the compiler's 64-bit division helpers,
// which the stub does not link: the high word takes one 32-bit division and
// the low word is worked in by shift and subtract. For values that are
// divided once in a while (times, sizes shown to the user), not in loops
// over data.
#pragma once
#include <stdint.h>

namespace tev {

// The quotient of dividend / divisor (divisor above 0); the remainder goes
// to *remainder.
inline uint64_t DivideWithRemainder(uint64_t dividend, uint32_t divisor, uint32_t* remainder) {
  uint32_t high = static_cast<uint32_t>(dividend >> 32);
  uint32_t low = static_cast<uint32_t>(dividend);
  if (high == 0) {
    *remainder = low % divisor;
    return low / divisor;
  }
  uint32_t highQuotient = high / divisor;
  uint64_t rest = high % divisor;  // below divisor, so rest * 2 + 1 fits
  uint32_t lowQuotient = 0;
  for (int bit = 31; bit >= 0; --bit) {
    rest = (rest << 1) | ((low >> bit) & 1);
    lowQuotient <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      lowQuotient |= 1;
    }
  }
  *remainder = static_cast<uint32_t>(rest);
  return (uint64_t{highQuotient} << 32) | lowQuotient;
}

}  // namespace tev
