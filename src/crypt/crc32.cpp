#include "crypt/crc32.h"

namespace tev {
namespace {

// Entry 1 is never zero once built, so it tells whether the table is ready.
uint32_t g_crcTable[256];

inline uint32_t TableStep(uint32_t crc) { return g_crcTable[crc & 0xFF] ^ (crc >> 8); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void BuildCrc32Table() {
  if (g_crcTable[1] != 0) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    g_crcTable[i] = c;
  }
}

uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t length) {
  BuildCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; --length, ++p) {
    crc = TableStep(crc ^ *p);
  }
  // Two aligned words at a time: each word is folded into the register and
  // then shifted out through four table steps.
  for (; length >= 8; length -= 8, p += 8) {
    crc ^= LoadLe32(p);
    crc = TableStep(TableStep(TableStep(TableStep(crc))));
    crc ^= LoadLe32(p + 4);
    crc = TableStep(TableStep(TableStep(TableStep(crc))));
  }
  for (; length > 0; --length, ++p) crc = TableStep(crc ^ *p);
  return crc;
}

}  // namespace tev
