#include "unpack/lz_decoder.h"

#include "app/report.h"
#include "base/memory.h"
#include "extract/packed_data_io.h"
#include "unpack/lz_format.h"

namespace tev {

namespace {

struct DistSlots {
  uint32_t base[LzDecoder::kDistSymbols];
  uint8_t bits[LzDecoder::kDistSymbols];
};

// Slots per count of extra bits 0..18; bases follow by adding 2^bits.
constexpr DistSlots MakeDistSlots() {
  constexpr uint8_t kSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistSlots slots{};
  uint32_t base = 0;
  int slot = 0;
  for (int bits = 0; bits < 19; bits++) {
    for (int k = 0; k < kSlotCounts[bits]; k++, slot++) {
      slots.base[slot] = base;
      slots.bits[slot] = static_cast<uint8_t>(bits);
      base += 1u << bits;
    }
  }
  return slots;
}

constexpr DistSlots kDist = MakeDistSlots();
static_assert(kDist.base[59] == 3932160 && kDist.bits[59] == 18, "distance slots");

// Flush when this little window is left in front of unwritten data: the
// longest single step (a PPMd long match) writes 287 bytes, and free space
// must stay above zero or a full window reads as an empty one.
constexpr uint32_t kFlushMargin = 288;

// Copies a match a chunk at a time; needs length and distance of at least a
// chunk. Every chunk reads bytes at least a chunk behind what it writes, so
// they are final. The last chunk ends exactly at the match's end and rewrites
// some bytes with their own values: nothing past the match is touched, as the
// oldest bytes of the window may still be read.
template <uint32_t kChunk>
inline void CopyInChunks(uint8_t* dst, const uint8_t* src, uint32_t length) {
  uint8_t chunk[kChunk];
  uint32_t last = length - kChunk;
  for (uint32_t i = 0; i < last; i += kChunk) {
    MemCopy(chunk, src + i, kChunk);
    MemCopy(dst + i, chunk, kChunk);
  }
  MemCopy(chunk, src + last, kChunk);
  MemCopy(dst + last, chunk, kChunk);
}

}  // namespace

LzDecoder::LzDecoder(PackedDataIO* io) : io(io), input(io) {}

LzDecoder::~LzDecoder() { MemFree(window); }

void LzDecoder::Init() {
  if (!window) {
    window = static_cast<uint8_t*>(MemAlloc(kWindowSize));
    if (!window) ReportMemoryError();
  }
  InitData(false);
}

void LzDecoder::InitData(bool solid) {
  if (!solid) {
    haveTables = false;
    MemSet(recentDist, 0, sizeof(recentDist));
    prevMatchDist = 0;
    prevMatchLen = 0;
    MemSet(prevLengths, 0, sizeof(prevLengths));
    winPos = 0;
    flushedPos = 0;
  }
  input.Reset();
  input.fillEnd = 0;
  input.fillLimit = 0;
  writtenSize = 0;
}

void LzDecoder::Unpack(int version, bool solid) {
  if (version != 29 && version != 36) return;
  InitData(solid);
  if (!input.Refill()) return;
  if ((!solid || !haveTables) && !ReadBlockStart()) return;
  for (;;) {
    if (input.pos > input.fillLimit && !input.Refill()) break;
    if (flushedPos != winPos && ((flushedPos - winPos) & kWindowMask) <= kFlushMargin) {
      WriteOut();
      if (writtenSize > destSize) return;
    }
    uint32_t symbol = DecodeLiterals();
    if (symbol != kNoSymbol && !DecodeLzStep(symbol)) break;
  }
  WriteOut();
}

uint32_t LzDecoder::DecodeLiterals() {
  // The caller has made its checks for the first symbol. After each literal
  // the same checks follow: a flush is due once the free space ahead falls
  // to the margin, a refill once `fillLimit` is passed.
  uint32_t free = flushedPos != winPos ? (flushedPos - winPos) & kWindowMask : kWindowSize;
  uint32_t literalsLeft = free > kFlushMargin ? free - kFlushMargin : 1;
  const int fillLimit = input.fillLimit;
  uint8_t* const out = window;
  uint32_t pos = winPos;
  BitCursor cursor = input.Cursor();
  uint32_t symbol;
  for (;;) {
    symbol = DecodeSymbol(cursor, mainTable);
    if (symbol >= 256) break;
    out[pos] = static_cast<uint8_t>(symbol);
    pos = (pos + 1) & kWindowMask;
    if (--literalsLeft == 0 || cursor.pos > fillLimit) {
      symbol = kNoSymbol;
      break;
    }
  }
  winPos = pos;
  input.SetCursor(cursor);
  return symbol;
}

bool LzDecoder::DecodeLzStep(uint32_t symbol) {
  if (symbol >= 271) {
    DecodeMatch(symbol - 271);
    return true;
  }
  if (symbol == 256) return HandleEndOfBlock();
  // Filter records (257) are not applied by this decoder: the file stops
  // here and fails its checksum.
  if (symbol == 257) return false;
  if (symbol == 258) {
    if (prevMatchLen != 0) CopyMatch(prevMatchLen, prevMatchDist);
    return true;
  }
  if (symbol < 263) {
    uint32_t n = symbol - 259;
    uint32_t distance = recentDist[n];
    for (; n > 0; n--) recentDist[n] = recentDist[n - 1];
    recentDist[0] = distance;
    uint32_t slot = DecodeSymbol(input, repLenTable);
    uint32_t length = kLengthBase[slot] + 2;
    if (kLengthBits[slot]) length += input.ReadBits(kLengthBits[slot]);
    prevMatchDist = distance;
    prevMatchLen = length;
    CopyMatch(length, distance);
    return true;
  }
  uint32_t slot = symbol - 263;
  uint32_t distance = kShortDistBase[slot] + 1 + input.ReadBits(kShortDistBits[slot]);
  PushDistance(distance);
  prevMatchDist = distance;
  prevMatchLen = 2;
  CopyMatch(2, distance);
  return true;
}

void LzDecoder::DecodeMatch(uint32_t lengthSlot) {
  uint32_t length = kLengthBase[lengthSlot] + 3;
  if (kLengthBits[lengthSlot]) length += input.ReadBits(kLengthBits[lengthSlot]);
  uint32_t slot = DecodeSymbol(input, distTable);
  uint32_t distance = kDist.base[slot] + 1;
  int bits = kDist.bits[slot];
  if (slot > 9) {
    if (bits > 4) distance += input.ReadBits(bits - 4) << 4;
    if (lowDistRepeat > 0) {
      lowDistRepeat--;
      distance += prevLowBits;
    } else {
      uint32_t low = DecodeSymbol(input, lowDistTable);
      if (low == 16) {
        lowDistRepeat = 15;
        distance += prevLowBits;
      } else {
        distance += low;
        prevLowBits = static_cast<int32_t>(low);
      }
    }
  } else if (bits > 0) {
    distance += input.ReadBits(bits);
  }
  if (distance >= 0x2000) length++;
  if (distance >= 0x40000) length++;
  PushDistance(distance);
  prevMatchDist = distance;
  prevMatchLen = length;
  CopyMatch(length, distance);
}

void LzDecoder::PushDistance(uint32_t distance) {
  recentDist[3] = recentDist[2];
  recentDist[2] = recentDist[1];
  recentDist[1] = recentDist[0];
  recentDist[0] = distance;
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  uint32_t src = (winPos - distance) & kWindowMask;
  if (winPos + length <= kWindowSize && src + length <= kWindowSize) {
    uint8_t* dst = window + winPos;
    const uint8_t* from = window + src;
    uint32_t shorter = length < distance ? length : distance;
    if (shorter >= 16) {
      CopyInChunks<16>(dst, from, length);
    } else if (shorter >= 8) {
      CopyInChunks<8>(dst, from, length);
    } else if (shorter >= 4) {
      CopyInChunks<4>(dst, from, length);
    } else {
      for (uint32_t i = 0; i < length; i++) dst[i] = from[i];
    }
    winPos = (winPos + length) & kWindowMask;
    return;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[winPos] = window[src];
    winPos = (winPos + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
}

bool LzDecoder::HandleEndOfBlock() {
  uint32_t v = input.PeekBits16();
  bool fileEnds = (v & 0x8000) == 0;
  bool newTables = fileEnds ? (v & 0x4000) != 0 : true;
  input.SkipBits(fileEnds ? 2 : 1);
  haveTables = !newTables;
  return fileEnds ? false : ReadBlockStart();
}

bool LzDecoder::ReadBlockStart() {
  if (input.pos > input.fillEnd - 25 && !input.Refill()) return false;
  input.AlignToByte();
  uint32_t v = input.PeekBits16();
  // PPMd blocks have no model in this decoder: the file stops here.
  if (v & 0x8000) return false;
  prevLowBits = 0;
  lowDistRepeat = 0;
  if (!(v & 0x4000)) MemSet(prevLengths, 0, sizeof(prevLengths));
  input.SkipBits(2);

  uint8_t lengths[kTableLengths];
  if (!ReadTableLengths(lengths)) return false;
  haveTables = true;
  if (input.pos > input.fillEnd) return false;
  BuildDecodeTable(lengths, kMainSymbols, mainTable);
  BuildDecodeTable(lengths + kMainSymbols, kDistSymbols, distTable);
  BuildDecodeTable(lengths + kMainSymbols + kDistSymbols, kLowDistSymbols, lowDistTable);
  BuildDecodeTable(lengths + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLenSymbols, repLenTable);
  MemCopy(prevLengths, lengths, sizeof(prevLengths));
  return true;
}

// The 20 lengths of the length code (15 then a zero-run count), then the
// 404 table lengths coded with it as deltas and runs.
bool LzDecoder::ReadTableLengths(uint8_t* lengths) {
  uint8_t codeLengths[20];
  for (int i = 0; i < 20;) {
    uint32_t length = input.ReadBits(4);
    if (length != 15) {
      codeLengths[i++] = static_cast<uint8_t>(length);
      continue;
    }
    uint32_t zeros = input.ReadBits(4);
    if (zeros == 0) {
      codeLengths[i++] = 15;
      continue;
    }
    for (uint32_t k = 0; k < zeros + 2 && i < 20; k++) codeLengths[i++] = 0;
  }
  BuildDecodeTable(codeLengths, 20, lengthsTable);

  for (int i = 0; i < kTableLengths;) {
    if (input.pos > input.fillEnd - 5 && !input.Refill()) return false;
    uint32_t code = DecodeSymbol(input, lengthsTable);
    if (code < 16) {
      lengths[i] = static_cast<uint8_t>((code + prevLengths[i]) & 15);
      i++;
      continue;
    }
    uint32_t run = code & 1 ? 11 + input.ReadBits(7) : 3 + input.ReadBits(3);
    if (code < 18) {
      // A repeat needs a length before it.
      if (i == 0) return false;
      for (; run > 0 && i < kTableLengths; run--, i++) lengths[i] = lengths[i - 1];
    } else {
      for (; run > 0 && i < kTableLengths; run--) lengths[i++] = 0;
    }
  }
  return true;
}

void LzDecoder::WriteOut() {
  if (winPos < flushedPos) {
    WriteBytes(window + flushedPos, kWindowSize - flushedPos);
    WriteBytes(window, winPos);
  } else {
    WriteBytes(window + flushedPos, winPos - flushedPos);
  }
  flushedPos = winPos;
}

void LzDecoder::WriteBytes(const uint8_t* bytes, uint32_t count) {
  if (count == 0 || writtenSize >= destSize) return;
  uint64_t left = destSize - writtenSize;
  io->WriteUnpacked(bytes, count < left ? count : static_cast<size_t>(left));
  writtenSize += count;
}

}  // namespace tev
