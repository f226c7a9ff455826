#include "crypt/crc32.h"

namespace tev {
namespace {

// Table k advances a byte through k further zero bytes, so eight bytes are
// folded with eight independent lookups. Entry 1 of table 0 is never zero
// once built, so it tells whether the tables are ready.
uint32_t g_crcTable[8][256];

inline uint32_t TableStep(uint32_t crc) { return g_crcTable[0][crc & 0xFF] ^ (crc >> 8); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void BuildCrc32Table() {
  if (g_crcTable[0][1] != 0) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    g_crcTable[0][i] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) g_crcTable[k][i] = TableStep(g_crcTable[k - 1][i]);
  }
}

uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t length) {
  BuildCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; length > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; --length, ++p) {
    crc = TableStep(crc ^ *p);
  }
  // Two aligned words at a time, every byte through its own table.
  for (; length >= 8; length -= 8, p += 8) {
    uint32_t low = crc ^ LoadLe32(p);
    uint32_t high = LoadLe32(p + 4);
    crc = g_crcTable[7][low & 0xFF] ^ g_crcTable[6][(low >> 8) & 0xFF] ^ g_crcTable[5][(low >> 16) & 0xFF] ^
          g_crcTable[4][low >> 24] ^ g_crcTable[3][high & 0xFF] ^ g_crcTable[2][(high >> 8) & 0xFF] ^
          g_crcTable[1][(high >> 16) & 0xFF] ^ g_crcTable[0][high >> 24];
  }
  for (; length > 0; --length, ++p) crc = TableStep(crc ^ *p);
  return crc;
}

}  // namespace tev
