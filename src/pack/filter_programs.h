// The filter programs the builder puts into filter records. Each has the
// length and CRC-32 of the standard program it stands for, so readers run
// their built-in transform; four bytes of static data steer the CRC-32.
// The E8 and E8E9 programs also compute their transform when interpreted; the Delta
// program has no room for its code and interprets as a lone RET.
#pragma once
#include <cstdint>
#include <vector>

namespace tev {

// The program for standard filter kFilterE8, kFilterE8E9 or kFilterDelta.
const std::vector<uint8_t>& StandardProgramBytes(uint32_t filter);

// Appends a number in the variable-length form of records and programs
// through put(value, bitCount) (bitCount up to 16).
template <typename Put>
void PutVarNumber(Put put, uint32_t v) {
  if (v < 16) {
    put(0, 2);
    put(v, 4);
  } else if (v < 256) {
    put(1, 2);
    put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    put(1, 2);
    put(0, 4);
    put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    put(2, 2);
    put(v, 16);
  } else {
    put(3, 2);
    put(v >> 16, 16);
    put(v & 0xFFFF, 16);
  }
}

}  // namespace tev
