/*
 * Runs the seven standard filter transforms in native code over the machine's memory, picked by
 * number in RunStandardFilter. Each gets the block length from R4 through BlockLength and gives up
 * on a length outside its limit. E8, E8E9 and Itanium rewrite the block in place. Delta, RGB,
 * Audio and Upcase read the block from the start of memory and write their result directly after
 * it, and Upcase also stores the output length. Channel counts taken from registers are clamped,
 * and strides are carried in 64-bit indices, so the loops stay inside the block and its output.
 */
#include "unpack/standard_filters.h"

#include "base/memory.h"
#include "unpack/filter_vm.h"

namespace tev {

namespace {

// Unaligned 32-bit access through a byte copy, in the host's byte order.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  MemCopy(&v, p, 4);
  return v;
}

inline void Store32(uint8_t* p, uint32_t v) { MemCopy(p, &v, 4); }

// The block length when it is below the limit, else -1.
inline int32_t BlockLength(const uint32_t* R, uint32_t limit) {
  // R4 is read as signed, so a value such as 0xFFFFFFFF becomes -1 and is refused the same way as
  // one at or above the limit.
  int32_t length = static_cast<int32_t>(R[4]);
  return length >= 0 && static_cast<uint32_t>(length) < limit ? length : -1;
}

// Call and jump targets back from absolute to relative. Stretches without a
// marker byte are passed a word at a time.
void E8Filter(uint8_t* mem, const uint32_t* R, bool alsoE9) {
  int32_t length = BlockLength(R, kInPlaceFilterLimit);
  if (length <= 4) return;
  // A marker only counts while its 4-byte operand, read at i just after it, ends within the block,
  // so the scan stops 4 bytes short.
  const uint32_t limit = static_cast<uint32_t>(length) - 4;
  const uint32_t fileOffset = R[6];
  using Word = uintptr_t;
  // kOnes has 0x01 in each byte; with alsoE9 the mask clears bit 0, so 0xE9 turns into 0xE8 and
  // both match the marker.
  constexpr Word kOnes = static_cast<Word>(-1) / 0xFF;
  const Word markerMask = kOnes * (alsoE9 ? 0xFE : 0xFF);
  const Word marker = kOnes * 0xE8;
  uint32_t i = 0;
  while (i < limit) {
    if (limit - i >= sizeof(Word)) {
      Word w;
      MemCopy(&w, mem + i, sizeof w);
      Word y = (w & markerMask) ^ marker;
      // A byte of y is 0 exactly where the word holds a marker, and (y - 1) & ~y sets that byte's
      // top bit: y byte 0x00 gives 0xFF & 0xFF & 0x80 = 0x80, while 0x80 gives 0x7F & 0x7F & 0x80
      // = 0.
      Word flagged = (y - kOnes) & ~y & (kOnes << 7);
      // With no marker in the word, all of it is skipped. Fewer than a word's bytes before the
      // limit are left to the byte loop.
      if (flagged == 0) {
        i += sizeof(Word);
        continue;
      }
      // The lowest flagged byte is a marker: a borrow flags only bytes above
      // one. Wide machines go straight to it; the stub, built for size,
      // steps there a byte at a time.
      if constexpr (sizeof(Word) == 8) i += static_cast<uint32_t>(__builtin_ctzll(flagged)) >> 3;
    }
    uint8_t b = mem[i++];
    if (b != 0xE8 && !(alsoE9 && b == 0xE9)) continue;
    // offset is the operand's place in the file: the index just after the marker plus the block's
    // file offset in R6.
    uint32_t offset = i + fileOffset;
    uint32_t a = Load32(mem + i);
    // Only operands in [-offset, 0) and [0, 0x1000000) change. For example, a = 0x100 at offset
    // 0x50 becomes 0xB0, and a = -0x100 at offset 0x200 becomes 0xFFFF00.
    if (static_cast<int32_t>(a) < 0) {
      if (static_cast<int32_t>(a + offset) >= 0) Store32(mem + i, a + 0x1000000);
    } else if (a < 0x1000000) {
      Store32(mem + i, a - offset);
    }
    // The operand is skipped whether or not it changed, so its bytes are never taken as markers.
    i += 4;
  }
}

// An n-bit field at bit q of a 16-byte bundle, through the four bytes from q / 8.
inline uint32_t BundleField(const uint8_t* bundle, uint32_t q, uint32_t n) {
  // With q % 8 at most 7 and n at most 20, the field fits in the 32 bits read. The read can run up
  // to three bytes past the bundle, which the caller's loop bound keeps within the block.
  return (Load32(bundle + q / 8) >> (q % 8)) & ((1u << n) - 1);
}

inline void SetBundleField(uint8_t* bundle, uint32_t q, uint32_t n, uint32_t value) {
  // Only the n bits at q change, and bits of value above n are dropped by the mask.
  uint32_t mask = ((1u << n) - 1) << (q % 8);
  uint32_t v = Load32(bundle + q / 8);
  Store32(bundle + q / 8, (v & ~mask) | ((value << (q % 8)) & mask));
}

void ItaniumFilter(uint8_t* mem, const uint32_t* R) {
  static constexpr uint8_t kBranchMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  int32_t length = BlockLength(R, kInPlaceFilterLimit);
  if (length <= 21) return;
  // f counts 16-byte bundles from the file start and rises by one with each bundle.
  uint32_t f = R[6] >> 4;
  // Stopping 21 bytes short keeps every field read, reaching byte 18 of a bundle at most, within
  // the block.
  for (uint32_t i = 0; i < static_cast<uint32_t>(length) - 21; i += 16, f++) {
    uint8_t* bundle = mem + i;
    // Only low-5-bit values 16..31 of byte 0 are handled, and kBranchMasks picks by bit which of
    // the three slots are examined.
    int t = (bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint8_t mask = kBranchMasks[t];
    for (uint32_t slot = 0; slot < 3; slot++) {
      if (!(mask & (1u << slot))) continue;
      // Slots are 41 bits each after those 5 bits. When a slot's 4-bit field at bit 37 holds 5,
      // its 20-bit field at bit 13 is reduced by f modulo 2^20.
      uint32_t p = 41 * slot + 5;
      if (BundleField(bundle, p + 37, 4) != 5) continue;
      SetBundleField(bundle, p + 13, 20, (BundleField(bundle, p + 13, 20) - f) & 0xFFFFF);
    }
  }
}

// The filters with their output after the block: the output place is set
// before the length is checked.
int32_t StartOutputAfterBlock(uint8_t* mem, const uint32_t* R) {
  // R4 is stored as the output start even when BlockLength then refuses it.
  Store32(mem + kVmOutStartAddr, R[4]);
  return BlockLength(R, kOutputFilterLimit);
}

// No more channels than bytes: a channel beyond the block has nothing to do.
inline uint32_t Channels(const uint32_t* R, int32_t length) {
  // A zero R0 gives zero channels, so the stride loops below never run with a step of 0.
  return R[0] < static_cast<uint32_t>(length) ? R[0] : static_cast<uint32_t>(length);
}

void DeltaFilter(uint8_t* mem, const uint32_t* R) {
  int32_t length = StartOutputAfterBlock(mem, R);
  if (length < 0) return;
  // The output takes bytes length..2*length-1, and 64-bit indices keep d += R0 from wrapping when
  // R0 is huge.
  const uint64_t end = 2 * static_cast<uint64_t>(length);
  const uint32_t channels = Channels(R, length);
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    // The source holds one channel after another, while the output interleaves them with stride
    // R0. With length 6 and R0 2, source bytes 0..2 go to 6, 8 and 10, and bytes 3..5 go to 7, 9
    // and 11.
    for (uint64_t d = static_cast<uint64_t>(length) + c; d < end; d += R[0]) {
      prev = static_cast<uint8_t>(prev - mem[s++]);
      mem[d] = prev;
    }
  }
}

inline int Abs(int v) { return v < 0 ? -v : v; }

void RgbFilter(uint8_t* mem, const uint32_t* R) {
  int32_t length = StartOutputAfterBlock(mem, R);
  if (length < 0) return;
  const uint32_t n = static_cast<uint32_t>(length);
  uint8_t* out = mem + n;
  // The row above is used only where it lies inside the output already made.
  const int64_t width = static_cast<int64_t>(R[0]) - 3;
  uint32_t s = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < n; i += 3) {
      uint8_t predicted = prev;
      // i >= width + 3 keeps u - 3 at 0 or above, and an R0 below 4 leaves width under 1, which
      // turns the upper-row prediction off.
      if (width >= 1 && i >= width + 3) {
        uint32_t u = i - static_cast<uint32_t>(width);
        int up = out[u], upLeft = out[u - 3];
        int p = prev + up - upLeft;
        int pa = Abs(p - prev), pb = Abs(p - up), pc = Abs(p - upLeft);
        // Picks whichever of left, up and upper-left lies nearest to left + up - upLeft, with ties
        // going to left, then up. For example, left 10, up 20 and upLeft 15 give p 15 and
        // distances 5, 5 and 0, so upLeft wins.
        predicted = static_cast<uint8_t>(pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft);
      }
      prev = static_cast<uint8_t>(predicted - mem[s++]);
      out[i] = prev;
    }
  }
  // R1 sets the first triple. Green at i + 1 is added back to the bytes on both sides of it, and i
  // + 2 < n keeps the triple inside the output.
  for (uint64_t i = R[1]; i + 2 < n; i += 3) {
    uint8_t green = out[i + 1];
    out[i] = static_cast<uint8_t>(out[i] + green);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + green);
  }
}

void AudioFilter(uint8_t* mem, const uint32_t* R) {
  int32_t length = StartOutputAfterBlock(mem, R);
  if (length < 0) return;
  const uint32_t n = static_cast<uint32_t>(length);
  uint8_t* out = mem + n;
  const uint32_t channels = Channels(R, length);
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    // d1 is the last delta, d2 its change from the delta before, and d3 the previous d2. k1..k3
    // weigh them, and each stays within -17..16.
    int32_t prevByte = 0, prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t errors[7] = {};
    uint32_t count = 0;
    for (uint64_t i = c; i < n; i += R[0], count++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      // A weighted extrapolation in eighths, kept to its low byte.
      uint32_t predicted = (static_cast<uint32_t>(8 * prevByte + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
      uint32_t x = mem[s++];
      uint32_t v = (predicted - x) & 0xFF;
      out[i] = static_cast<uint8_t>(v);
      prevDelta = static_cast<int8_t>(v - static_cast<uint32_t>(prevByte));
      prevByte = static_cast<int32_t>(v);
      // The source byte, signed and scaled by 8, is the error term. errors[] sums it against each
      // of the six one-step weight moves and against no move.
      int e = static_cast<int8_t>(x) * 8;
      errors[0] += Abs(e);
      errors[1] += Abs(e - d1);
      errors[2] += Abs(e + d1);
      errors[3] += Abs(e - d2);
      errors[4] += Abs(e + d2);
      errors[5] += Abs(e - d3);
      errors[6] += Abs(e + d3);
      // Every 32 samples, counting from the first, the smallest sum picks the weight to move. Ties
      // go to the lower index, so index 0 leaves the weights unchanged.
      if (count % 32 != 0) continue;
      int best = 0;
      for (int k = 1; k < 7; k++)
        if (errors[k] < errors[best]) best = k;
      for (uint32_t& sum : errors) sum = 0;
      switch (best) {
        case 1: if (k1 >= -16) k1--; break;
        case 2: if (k1 < 16) k1++; break;
        case 3: if (k2 >= -16) k2--; break;
        case 4: if (k2 < 16) k2++; break;
        case 5: if (k3 >= -16) k3--; break;
        case 6: if (k3 < 16) k3++; break;
        default: break;
      }
    }
  }
}

void UpcaseFilter(uint8_t* mem, const uint32_t* R) {
  int32_t length = BlockLength(R, kOutputFilterLimit);
  if (length < 0) return;
  const uint32_t n = static_cast<uint32_t>(length);
  uint32_t s = 0, d = n;
  while (s < n) {
    uint8_t c = mem[s++];
    // Byte 2 is an escape: 2 followed by 2 gives a literal 2, and 2 followed by any other byte
    // gives that byte minus 32, so 2, 0x61 gives 0x41.
    if (c == 2) {
      c = mem[s++];
      if (c != 2) c = static_cast<uint8_t>(c - 32);
    }
    mem[d++] = c;
  }
  // Each output byte uses one or two source bytes, so the length stored here is at most the
  // block's.
  Store32(mem + kVmOutLengthAddr, d - n);
  Store32(mem + kVmOutStartAddr, n);
}

}  // namespace

void RunStandardFilter(uint32_t number, uint8_t* mem, const uint32_t* R) {
  switch (number) {
    // E8 and E8E9 share one routine; the second also takes 0xE9 as a marker.
    case kFilterE8: E8Filter(mem, R, false); break;
    case kFilterE8E9: E8Filter(mem, R, true); break;
    case kFilterItanium: ItaniumFilter(mem, R); break;
    case kFilterRgb: RgbFilter(mem, R); break;
    case kFilterAudio: AudioFilter(mem, R); break;
    case kFilterDelta: DeltaFilter(mem, R); break;
    case kFilterUpcase: UpcaseFilter(mem, R); break;
    default: break;
  }
}

}  // namespace tev
