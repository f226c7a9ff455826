#include "crypt/crc32.h"

#include "base/byte_order.h"
#include "base/memory.h"
#include "crypt/cpu_features.h"

namespace tev {
namespace {

// Table k advances a byte through k further zero bytes, so eight bytes are
// folded with eight independent lookups. Entry 1 of table 0 is never zero
// once built, so it tells whether the tables are ready.
uint32_t g_crcTable[8][256];
bool g_useInstructions;

inline uint32_t TableStep(uint32_t crc) { return g_crcTable[0][crc & 0xFF] ^ (crc >> 8); }

uint32_t UpdateWithTables(uint32_t crc, const uint8_t* p, uint32_t length) {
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

// The instruction path folds four 16-byte lanes side by side.
constexpr uint32_t kLaneSize = 16;
constexpr uint32_t kStride = 4 * kLaneSize;

#if defined(__i386__) || defined(__x86_64__)

// A 16-byte lane read little-endian: bit i stands for x^(127-i) of the
// message polynomial, the most significant term first in the byte stream.
// A 64-bit half holds x^(63-i) at bit i, and the carry-less product of two
// such halves is x*A*B in the lane's convention.
typedef long long CrcVector __attribute__((vector_size(16)));

// x^power mod P (P = 0x104C11DB7, the polynomial written with x^k at bit k),
// placed in a 64-bit half with x^d at bit 63-d.
constexpr uint64_t PowerModP(uint32_t power) {
  uint64_t remainder = 1;
  for (uint32_t i = 0; i < power; ++i) {
    remainder <<= 1;
    if (remainder & (1ull << 32)) remainder ^= 0x104C11DB7ull;
  }
  uint64_t half = 0;
  for (int d = 0; d < 32; ++d) {
    if ((remainder >> d) & 1) half |= 1ull << (63 - d);
  }
  return half;
}

// Moving a lane X = H*x^64 + L (H is its low half) forward by `bits` takes
// H*x^(bits+64) + L*x^bits; the product's extra x is taken off the powers.
struct FoldConstants {
  uint64_t high, low;
};
constexpr FoldConstants FoldBy(uint32_t bits) { return {PowerModP(bits + 63), PowerModP(bits - 1)}; }

constexpr FoldConstants kFoldStride = FoldBy(8 * kStride);
constexpr FoldConstants kFoldLane = FoldBy(8 * kLaneSize);

#define TEV_CLMUL_TARGET __attribute__((target("pclmul")))

TEV_CLMUL_TARGET inline CrcVector LoadLane(const uint8_t* p) {
  CrcVector v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Lanes of one run of bytes, stored to `copy` at the same offsets as they
// are loaded when a copy is wanted.
struct LaneSource {
  const uint8_t* start;
  uint8_t* copy;
  TEV_CLMUL_TARGET CrcVector Load(const uint8_t* at) const {
    CrcVector lane = LoadLane(at);
    if (copy) __builtin_memcpy(copy + (at - start), &lane, sizeof lane);
    return lane;
  }
};

// The result stays below x^96, so it can be added to the lane it lands on.
TEV_CLMUL_TARGET inline CrcVector Fold(CrcVector lane, CrcVector constants) {
  return __builtin_ia32_pclmulqdq128(lane, constants, 0x00) ^
         __builtin_ia32_pclmulqdq128(lane, constants, 0x11);
}

// Needs at least kStride bytes. Only whole lanes are folded: the last lane
// is the CRC of its own 16 bytes from a zero register, which the tables
// finish together with the remaining bytes. With `copy`, every byte is also
// stored there as it is loaded, so the bytes are read once for both.
TEV_CLMUL_TARGET uint32_t UpdateWithInstructions(uint32_t crc, const uint8_t* p, uint32_t length, uint8_t* copy) {
  const LaneSource source = {p, copy};
  const CrcVector stride = {static_cast<long long>(kFoldStride.high),
                            static_cast<long long>(kFoldStride.low)};
  const CrcVector single = {static_cast<long long>(kFoldLane.high),
                            static_cast<long long>(kFoldLane.low)};
  CrcVector x0 = source.Load(p) ^ CrcVector{static_cast<long long>(crc), 0};
  CrcVector x1 = source.Load(p + 16), x2 = source.Load(p + 32), x3 = source.Load(p + 48);
  for (p += kStride, length -= kStride; length >= kStride; p += kStride, length -= kStride) {
    x0 = Fold(x0, stride) ^ source.Load(p);
    x1 = Fold(x1, stride) ^ source.Load(p + 16);
    x2 = Fold(x2, stride) ^ source.Load(p + 32);
    x3 = Fold(x3, stride) ^ source.Load(p + 48);
  }
  CrcVector x = Fold(Fold(Fold(x0, single) ^ x1, single) ^ x2, single) ^ x3;
  for (; length >= kLaneSize; p += kLaneSize, length -= kLaneSize) x = Fold(x, single) ^ source.Load(p);
  if (copy) MemCopy(copy + (p - source.start), p, length);
  uint8_t last[kLaneSize];
  __builtin_memcpy(last, &x, sizeof last);
  return UpdateWithTables(UpdateWithTables(0, last, kLaneSize), p, length);
}

#undef TEV_CLMUL_TARGET

#else

uint32_t UpdateWithInstructions(uint32_t crc, const uint8_t*, uint32_t, uint8_t*) { return crc; }

#endif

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
  g_useInstructions = HasCarrylessMultiply();
}

bool SetCrc32InstructionsEnabled(bool enabled) {
  BuildCrc32Table();
  g_useInstructions = enabled && HasCarrylessMultiply();
  return g_useInstructions;
}

uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t length) {
  BuildCrc32Table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Shorter runs cost less through the tables than setting up four lanes.
  if (g_useInstructions && length >= kStride) return UpdateWithInstructions(crc, p, length, nullptr);
  return UpdateWithTables(crc, p, length);
}

uint32_t CopyWithCrc32(uint32_t crc, void* dst, const void* src, uint32_t length) {
  BuildCrc32Table();
  uint8_t* to = static_cast<uint8_t*>(dst);
  const uint8_t* p = static_cast<const uint8_t*>(src);
  if (g_useInstructions && length >= kStride) return UpdateWithInstructions(crc, p, length, to);
  // The tables read each piece again while it is still in the nearest cache.
  constexpr uint32_t kPiece = 4096;
  for (uint32_t done = 0; done < length; done += kPiece) {
    uint32_t n = length - done < kPiece ? length - done : kPiece;
    MemCopy(to + done, p + done, n);
    crc = UpdateWithTables(crc, p + done, n);
  }
  return crc;
}

}  // namespace tev
