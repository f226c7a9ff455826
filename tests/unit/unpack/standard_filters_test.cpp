/*
 * Checks the standard filters run by RunStandardFilter against plain reference versions and
 * against small worked examples. Each comparison fills the filter machine's memory with seeded
 * bytes (plus planted markers or bundle fields), snapshots it, applies the reference to the
 * snapshot, runs the filter with registers built by Run, and compares all of memory plus the 4
 * bytes past it. The delta, RGB and audio references read L input bytes from address 0 and write
 * the result at L..2L. The last test drives filter numbers 0..8 with extreme registers only to see
 * every access stay inside memory.
 */
#include "unpack/standard_filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "unpack/filter_vm.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian 32-bit read of m[i..i+3]; Put32 below is its inverse.
uint32_t Get32(const Bytes& m, size_t i) { return m[i] | m[i + 1] << 8 | m[i + 2] << 16 | uint32_t(m[i + 3]) << 24; }
void Put32(Bytes& m, size_t i, uint32_t v) {
  for (int k = 0; k < 4; k++) m[i + k] = uint8_t(v >> (8 * k));
}

// Plain references, one statement of the transform each, on a copy of the
// machine's memory.
void RefE8(Bytes& m, int32_t L, uint32_t r6, bool e9) {
  // The limit is computed in int64 so a length under 4 gives a negative bound and no pass; a
  // marker at i needs its operand in i+1..i+4 within L, so for L = 5 only position 0 is looked at.
  for (int64_t i = 0; i < int64_t(L) - 4;) {
    uint8_t b = m[size_t(i++)];
    if (b == 0xE8 || (e9 && b == 0xE9)) {
      // offset is the operand's position plus the base from register 6.
      uint32_t offset = uint32_t(i) + r6;
      int32_t a = int32_t(Get32(m, size_t(i)));
      // A negative operand with a + offset >= 0 gains 16 MiB, an operand in 0..16 MiB loses
      // offset, and any other stays. Example: E8 at 0 with operand 0 and base 0 gives offset 1, so
      // 0 - 1 = 0xFFFFFFFF.
      if (a < 0) {
        if (int32_t(uint32_t(a) + offset) >= 0) Put32(m, size_t(i), uint32_t(a) + 0x1000000);
      } else if (a < 0x1000000) {
        Put32(m, size_t(i), uint32_t(a) - offset);
      }
      // Skipping the operand keeps an E8 byte inside it from counting as a marker.
      i += 4;
    }
  }
}

void RefItanium(Bytes& m, int32_t L, uint32_t r6) {
  // Slots to examine (bits 1, 2, 4) for templates 16..31, indexed by template minus 16; lower
  // templates skip the bundle.
  const int masks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  // f starts at the base divided by 16 and rises by one per 16-byte bundle.
  uint32_t f = r6 >> 4;
  // Length 21 treats no bundle and 22 treats the one at 0, which the test's lengths check.
  for (int64_t i = 0; i < int64_t(L) - 21; i += 16, f++) {
    int t = (m[size_t(i)] & 0x1F) - 16;
    if (t < 0) continue;
    for (int s = 0; s < 3; s++) {
      if (!(masks[t] & (1 << s))) continue;
      // Slot s starts at bit 41*s+5: its nibble at +37 must be 5, and then its 20-bit field at +13
      // drops by f modulo 2^20, written back through a 32-bit read-modify-write that keeps the
      // neighbouring bits.
      int p = 41 * s + 5;
      auto field = [&](int q, int n) { return (Get32(m, size_t(i) + q / 8) >> (q % 8)) & ((1u << n) - 1); };
      if (field(p + 37, 4) != 5) continue;
      uint32_t v = (field(p + 13, 20) - f) & 0xFFFFF;
      int q = p + 13;
      uint32_t mask = 0xFFFFFu << (q % 8);
      Put32(m, size_t(i) + q / 8, (Get32(m, size_t(i) + q / 8) & ~mask) | (v << (q % 8)));
    }
  }
}

void RefDelta(Bytes& m, uint32_t L, uint32_t channels) {
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    // Input is read in order, all of channel 0 first; each output byte is the channel's previous
    // output minus the input byte, so 3, 1 on one channel give FD, FC.
    for (uint32_t d = L + c; d < 2 * L; d += channels) m[d] = prev = uint8_t(prev - m[s++]);
  }
}

void RefRgb(Bytes& m, uint32_t L, uint32_t r0, uint32_t r1) {
  // w is the row width in bytes; while u < 3 the byte above is outside the output and the left
  // byte alone predicts.
  int w = int(r0) - 3;
  uint32_t s = 0;
  for (uint32_t c = 0; c < 3; c++) {
    int prev = 0;
    for (uint32_t i = c; i < L; i += 3) {
      int predicted = prev;
      int u = int(i) - w;
      if (u >= 3) {
        int up = m[L + u], upLeft = m[L + u - 3];
        int p = prev + up - upLeft;
        int pa = std::abs(p - prev), pb = std::abs(p - up), pc = std::abs(p - upLeft);
        // The candidate nearest prev + up - upLeft wins, ties going to prev, then up.
        predicted = pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft;
      }
      prev = (predicted - m[s++]) & 0xFF;
      m[L + i] = uint8_t(prev);
    }
  }
  // A second pass from offset r1 adds each triplet's middle byte to its first and third bytes.
  for (uint32_t i = r1; i + 2 < L; i += 3) {
    m[L + i] = uint8_t(m[L + i] + m[L + i + 1]);
    m[L + i + 2] = uint8_t(m[L + i + 2] + m[L + i + 1]);
  }
}

void RefAudio(Bytes& m, uint32_t L, uint32_t channels) {
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    int prevByte = 0, prevDelta = 0, D1 = 0, D2 = 0, D3 = 0, K1 = 0, K2 = 0, K3 = 0, n = 0;
    uint32_t E[7] = {};
    for (uint32_t i = c; i < L; i += channels) {
      D3 = D2;
      D2 = prevDelta - D1;
      D1 = prevDelta;
      // The weighted sum of the last three deltas plus 8 times the previous byte, divided by 8 and
      // cut to 8 bits, is the prediction.
      int predicted = int((uint32_t(8 * prevByte + K1 * D1 + K2 * D2 + K3 * D3) >> 3) & 0xFF);
      int x = m[s++];
      int v = (predicted - x) & 0xFF;
      m[L + i] = uint8_t(v);
      prevDelta = int8_t(v - prevByte);
      prevByte = v;
      // E sums the absolute error, for the input byte times 8, under each one-step change of a
      // weight; after the first sample and then every 32nd, the smallest sum moves its weight by
      // one within -17..16 and all sums reset.
      int e = int8_t(x) * 8;
      int d[7] = {e, e - D1, e + D1, e - D2, e + D2, e - D3, e + D3};
      for (int k = 0; k < 7; k++) E[k] += uint32_t(std::abs(d[k]));
      if (n % 32 == 0) {
        int best = 0;
        for (int k = 1; k < 7; k++)
          if (E[k] < E[best]) best = k;
        for (uint32_t& sum : E) sum = 0;
        if (best == 1 && K1 >= -16) K1--;
        if (best == 2 && K1 < 16) K1++;
        if (best == 3 && K2 >= -16) K2--;
        if (best == 4 && K2 < 16) K2++;
        if (best == 5 && K3 >= -16) K3--;
        if (best == 6 && K3 < 16) K3++;
      }
      n++;
    }
  }
}

class StandardFilterTest : public ::testing::Test {
 protected:
  StandardFilterTest() { vm.EnsureMemory(); }
  uint8_t* Mem() { return vm.Memory(); }
  // The 4 bytes past kVmMemSize are part of the compared state.
  Bytes Snapshot() { return Bytes(Mem(), Mem() + kVmMemSize + 4); }
  // Callers pass a size beyond the filter length so operands and fields read past the end hold
  // seeded bytes, not zeros.
  void Fill(uint32_t seed, uint32_t size) {
    std::mt19937 rng(seed);
    memset(Mem(), 0, kVmMemSize);
    for (uint32_t i = 0; i < size; i++) Mem()[i] = uint8_t(rng());
  }
  void Run(uint32_t filter, uint32_t r0, uint32_t r1, uint32_t length, uint32_t r6) {
    // Register 4 carries the length, 6 the base, 3 the global address and 7 the memory size.
    uint32_t regs[9] = {r0, r1, 0, kVmGlobalAddr, length, 0, r6, kVmMemSize, 0};
    RunStandardFilter(filter, Mem(), regs);
  }
  FilterVm vm;
};

TEST_F(StandardFilterTest, E8AndE8E9AgainstTheReference) {
  for (bool e9 : {false, true}) {
    for (uint32_t length : {0u, 4u, 5u, 1000u, 100000u}) {
      Fill(length, length + 8);
      // Markers with small operands, so that every branch is taken.
      for (uint32_t i = 0; i + 5 < length; i += 37) {
        Mem()[i] = i % 2 ? 0xE8 : 0xE9;
        // Odd positions get E8 and even ones E9, so the E8 filter must pass half of them; every
        // third operand is small and negative, the rest i*7, at most 700,000, below 16 MiB.
        uint32_t a = (i % 3 == 0) ? uint32_t(-int32_t(i % 2000)) : i * 7;
        memcpy(Mem() + i + 1, &a, 4);
      }
      Bytes expected = Snapshot();
      RefE8(expected, int32_t(length), 1234, e9);
      Run(e9 ? kFilterE8E9 : kFilterE8, 0, 0, length, 1234);
      EXPECT_TRUE(Snapshot() == expected) << length << (e9 ? " E8E9" : " E8");
    }
  }
}

// Markers next to each other and to the bytes just above them (E9 under E8,
// 01 and FF around the operands) at every offset within a word: the filter
// skips to a word's first marker from its test for any marker, which also
// flags some bytes above a true one.
TEST_F(StandardFilterTest, E8DenseMarkersAgainstTheReference) {
  static const uint8_t kBytes[] = {0xE8, 0xE9, 0xEA, 0x00, 0x01, 0xFF, 0x7F};
  for (bool e9 : {false, true}) {
    constexpr uint32_t kLength = 20000;
    Fill(7, 0);
    // Seeding with e9 gives the two passes different byte patterns.
    std::mt19937 rng(e9);
    for (uint32_t i = 0; i < kLength + 8; i++) Mem()[i] = kBytes[rng() % sizeof kBytes];
    Bytes expected = Snapshot();
    RefE8(expected, int32_t(kLength), 77, e9);
    Run(e9 ? kFilterE8E9 : kFilterE8, 0, 0, kLength, 77);
    EXPECT_TRUE(Snapshot() == expected) << (e9 ? "E8E9" : "E8");
  }
}

TEST_F(StandardFilterTest, E8Examples) {
  memset(Mem(), 0, 16);
  Mem()[0] = 0xE8;
  Run(kFilterE8, 0, 0, 16, 0);
  EXPECT_EQ(Get32(Snapshot(), 1), 0xFFFFFFFFu);
  // a = -5: left alone with offset 3, moved up by 16 MiB with offset 5.
  for (uint32_t r6 : {2u, 4u}) {
    uint32_t a = uint32_t(-5);
    memcpy(Mem() + 1, &a, 4);
    Run(kFilterE8, 0, 0, 16, r6);
    EXPECT_EQ(Get32(Snapshot(), 1), r6 == 2 ? a : 0x1000000u - 5);
  }
  // E8 passes E9 over; a block past the limit is left alone.
  Mem()[0] = 0xE9;
  Bytes before = Snapshot();
  Run(kFilterE8, 0, 0, 16, 0);
  Run(kFilterE8E9, 0, 0, kInPlaceFilterLimit, 0);
  Run(kFilterE8E9, 0, 0, 0xFFFFFFF0, 0);
  EXPECT_TRUE(Snapshot() == before);
}

TEST_F(StandardFilterTest, ItaniumAgainstTheReference) {
  for (uint32_t length : {21u, 22u, 4096u}) {
    Fill(length, length + 16);
    // Templates 16..31 with the opcode field 5 in every slot.
    for (uint32_t i = 0; i < length; i += 16) {
      // The template cycles through 16..31 with the bundle index.
      Mem()[i] = uint8_t(0x10 | (i / 16 % 16));
      for (int s = 0; s < 3; s++) {
        // Bit offset of slot s's nibble, set to 5 so every slot its template names is rewritten.
        int q = 41 * s + 5 + 37;
        uint32_t v;
        memcpy(&v, Mem() + i + q / 8, 4);
        v = (v & ~(15u << (q % 8))) | (5u << (q % 8));
        memcpy(Mem() + i + q / 8, &v, 4);
      }
    }
    Bytes expected = Snapshot();
    RefItanium(expected, int32_t(length), 0x12345);
    Run(kFilterItanium, 0, 0, length, 0x12345);
    EXPECT_TRUE(Snapshot() == expected) << length;
  }
}

TEST_F(StandardFilterTest, DeltaRgbAudioAgainstTheReference) {
  struct Case {
    uint32_t filter, r0, r1, length;
  };
  // RGB rows are 60 and 21 bytes wide, and r0 = 4 gives width 1; lengths 1001, 4099 and 3*7*13+2
  // split unevenly among channels or triplets.
  const Case cases[] = {
      {kFilterDelta, 1, 0, 1000}, {kFilterDelta, 3, 0, 1001}, {kFilterDelta, 16, 0, 50000},
      {kFilterRgb, 3 * 20 + 3, 0, 3 * 20 * 10}, {kFilterRgb, 3 * 7 + 3, 1, 3 * 7 * 13 + 2},
      {kFilterRgb, 4, 2, 300}, {kFilterAudio, 1, 0, 1000}, {kFilterAudio, 2, 0, 4099}, {kFilterAudio, 4, 0, 60000},
  };
  for (const Case& c : cases) {
    Fill(c.length, c.length);
    Bytes expected = Snapshot();
    // The filter records the output start, L, at kVmOutStartAddr, so the expected copy gets it by
    // hand.
    Put32(expected, kVmOutStartAddr, c.length);
    if (c.filter == kFilterDelta) RefDelta(expected, c.length, c.r0);
    if (c.filter == kFilterRgb) RefRgb(expected, c.length, c.r0, c.r1);
    if (c.filter == kFilterAudio) RefAudio(expected, c.length, c.r0);
    Run(c.filter, c.r0, c.r1, c.length, 0);
    EXPECT_TRUE(Snapshot() == expected) << c.filter << " " << c.r0 << " " << c.length;
  }
}

TEST_F(StandardFilterTest, DeltaAndUpcaseExamples) {
  Mem()[0] = 3, Mem()[1] = 1;
  Run(kFilterDelta, 1, 0, 2, 0);
  EXPECT_EQ(Mem()[2], 0xFD);
  EXPECT_EQ(Mem()[3], 0xFC);
  // The five input bytes give three output bytes at address 5: 2, 2 gives 2, then 2, 0x61 gives
  // 0x41, and 0x62 passes.
  const uint8_t text[] = {2, 2, 2, 0x61, 0x62};
  memcpy(Mem(), text, 5);
  Run(kFilterUpcase, 0, 0, 5, 0);
  Bytes m = Snapshot();
  EXPECT_EQ(Get32(m, kVmOutStartAddr), 5u);
  EXPECT_EQ(Get32(m, kVmOutLengthAddr), 3u);
  EXPECT_EQ(Bytes(m.begin() + 5, m.begin() + 8), (Bytes{2, 0x41, 0x62}));
}

// Registers a damaged record may hold: every access stays in memory (the
// sanitizers watch), huge strides and channel counts end at once.
TEST_F(StandardFilterTest, HostileRegistersStayInsideMemory) {
  // These runs check no result, only that they finish with every access in memory.
  const uint32_t lengths[] = {0, 1, 2, 3, kOutputFilterLimit - 1, 0x80000000u, 0xFFFFFFFFu};
  const uint32_t values[] = {0, 1, 2, 3, 4, 0x1E000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (uint32_t filter = 0; filter <= 8; filter++)
    for (uint32_t length : lengths)
      for (uint32_t r0 : values)
        for (uint32_t r1 : {0u, 5u, 0xFFFFFFFEu, 0xFFFFFFFFu}) Run(filter, r0, r1, length, r0);
  // More channels than bytes: as many channels as bytes.
  Fill(7, 8);
  Bytes expected = Snapshot();
  Put32(expected, kVmOutStartAddr, 8);
  RefDelta(expected, 8, 8);
  // Each of the 8 channels holds one byte, so m[8+c] is 0 minus m[c].
  Run(kFilterDelta, 0xFFFFFFFF, 0, 8, 0);
  EXPECT_TRUE(Snapshot() == expected);
}

}  // namespace
}  // namespace tev
