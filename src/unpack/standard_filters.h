// The built-in transforms of the seven standard filter programs. They read
// their parameters from the machine's registers (R4 the block length, signed;
// R0, R1 and R6 per filter) and work inside the machine's memory: in place,
// or into the bytes after the block with the output place set in the global
// area. No index leaves the memory, whatever the registers hold.
#pragma once
#include <stdint.h>

namespace tev {

enum StandardFilter : uint32_t {
  kFilterE8 = 1,
  kFilterE8E9 = 2,
  kFilterItanium = 3,
  kFilterRgb = 4,
  kFilterAudio = 5,
  kFilterDelta = 6,
  kFilterUpcase = 7,
};

// Blocks from these lengths on (and negative ones) are left alone.
constexpr uint32_t kInPlaceFilterLimit = 0x3C000;
constexpr uint32_t kOutputFilterLimit = 0x1E000;

// `mem` holds the machine's memory and its four spare bytes; `R` its registers.
// Numbers other than 1..7 do nothing.
void RunStandardFilter(uint32_t number, uint8_t* mem, const uint32_t* R);

}  // namespace tev
