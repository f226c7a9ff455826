#include "unpack/lz_decoder.h"

#include "report/report.h"
#include "base/memory.h"
#include "extract/packed_data_io.h"
#include "unpack/lz_format.h"

namespace tev {

namespace {

// Without 16-byte registers (32-bit x86 as the stub is built) a 16-byte
// chunk becomes a block move, whose start-up costs more than a short match:
// chunks there are two words, copied two at a time. Wide chunks go four at a
// time: a third of the matches of text are longer than two, and the copy
// loop's exit, mispredicted, costs more than the chunks it saves.
constexpr bool kSixteenByteRegisters = sizeof(void*) >= 8;
constexpr uint32_t kWideChunk = kSixteenByteRegisters ? 16 : 8;
constexpr uint32_t kWideChunks = kSixteenByteRegisters ? 4 : 2;

// Match copies write up to this many bytes past a match's end (and read as
// far past its source): the rest of their last round of chunks.
constexpr uint32_t kCopyOvershoot = kWideChunk * kWideChunks - 1;

// Flush when this little ring is left in front of unwritten data: the
// longest single step (a PPMd long match) writes 287 bytes and its copy may
// write kCopyOvershoot more, and free space must stay above zero or a full
// ring reads as an empty one.
constexpr uint32_t kFlushMargin = 287 + kCopyOvershoot + 1;

// The most one LZ step writes (a match of 255 + 3 bytes, lengthened by two
// for its distance) and reads (a 15-bit symbol, 5 length bits, a 15-bit
// distance symbol, 14 distance bits and a 15-bit low-distance symbol).
constexpr uint32_t kMaxStepLength = 260;
constexpr uint32_t kMaxStepBytes = 8;

// Copies a match kChunk bytes at a time, kChunks chunks a round (most
// matches need one round, so the loop's exit is rarely mispredicted), up to
// kChunks * kChunk - 1 bytes past its end; needs a distance of at least
// kChunk, so that every chunk reads bytes already final.
template <uint32_t kChunk, uint32_t kChunks>
inline void CopyInChunks(uint8_t* dst, const uint8_t* src, uint32_t length) {
  uint32_t i = 0;
  do {
    for (uint32_t k = 0; k < kChunks; k++, i += kChunk) {
      uint8_t chunk[kChunk];
      MemCopy(chunk, src + i, kChunk);
      MemCopy(dst + i, chunk, kChunk);
    }
  } while (i < length);
}

// As CopyInChunks, for a match that does not reach into itself (length at
// most its distance): each round's chunks are all loaded before any is
// stored, as no byte it needs is written by the round. Otherwise a chunk
// that partly covers one just stored (distances up to a round's bytes)
// waits for that store to reach the cache, and the next chunk for it.
// The chunks are vectors rather than an array, which the compiler would
// also store, unread, to the stack.
template <uint32_t kChunk, uint32_t kChunks>
inline void CopyLoadsFirst(uint8_t* dst, const uint8_t* src, uint32_t length) {
  typedef uint8_t Chunk __attribute__((vector_size(kChunk)));
  const uint8_t* const end = dst + length;
  do {
    Chunk round[kChunks];
    for (uint32_t k = 0; k < kChunks; k++) MemCopy(&round[k], src + k * kChunk, kChunk);
    for (uint32_t k = 0; k < kChunks; k++) MemCopy(dst + k * kChunk, &round[k], kChunk);
    dst += kChunks * kChunk;
    src += kChunks * kChunk;
  } while (dst < end);
}

constexpr uint32_t kQueuedLiterals = 16;
static_assert(kQueuedLiterals - 1 <= kCopyOvershoot, "queued literals overrun the window's margin");

// Steps decoded but not yet written to the window. Most matches of a 4 MiB
// window reach beyond the processor's nearer caches; queued, a match's
// source is fetched while the next few steps decode, and the steps are then
// written in order. Each queued step is up to kQueuedLiterals literals and
// the match after them, if any; `write(literals, pos, literalCount, length,
// distance)` writes one.
template <typename WriteStep>
class QueuedSteps {
 public:
  static constexpr uint32_t kDepth = 8;

  struct Step {
    uint8_t literals[kQueuedLiterals];
    uint32_t pos;  // of the literals; the match follows them
    uint32_t literalCount;
    uint32_t length;  // of the match, 0 for none
    uint32_t distance;
    // Nothing to write: its chunk of literals lands at `at`, where later
    // steps write over it.
    static Step Empty(uint32_t at) { return {{}, at, 0, 0, 0}; }
  };

  // The steps live apart, so the counters can stay in registers; they
  // start empty, at `pos`, the window position the first step starts at.
  QueuedSteps(Step* steps, const uint8_t* window, uint32_t pos, WriteStep write)
      : steps_(steps), window_(window), write_(write), open_(steps), pos_(pos) {}

  // Where the steps added end; the literals of the open step move it only
  // when that step closes, so that a literal costs no more than a store.
  uint32_t Pos() const { return pos_; }

  // Literals are written as whole chunks, up to kQueuedLiterals - 1 bytes
  // past their end, which the window's margin allows as it does a match's.
  // With `secondTaken` 0 the second byte is stored but not counted, so that
  // a symbol that may not be a literal is added without a branch. A step
  // closes at 15 or 16 literals: one test for both.
  void AddLiterals(uint8_t first, uint8_t second, uintptr_t secondTaken) {
    open_->literals[literalCount_] = first;
    open_->literals[literalCount_ + 1] = second;
    literalCount_ += 1 + secondTaken;
    if (literalCount_ >= kQueuedLiterals - 1) Close(0, 0);
  }
  void AddMatch(uint32_t length, uint32_t distance) {
    __builtin_prefetch(window_ + ((pos_ + literalCount_ - distance) & LzDecoder::kRingMask));
    Close(length, distance);
  }
  // Writes every queued step; the window is then up to date.
  void Flush() {
    if (literalCount_ != 0) Close(0, 0);
    for (uint32_t k = 1; k < kDepth; k++) {
      NextSlot();
      Write(*open_);
      *open_ = Step::Empty(pos_);
    }
    NextSlot();
  }

 private:
  // The queue is always full, of empty steps at the position reached where
  // there is nothing to write: each step closed pushes out the
  // oldest, from the slot the next one fills.
  void Close(uint32_t length, uint32_t distance) {
    open_->pos = pos_;
    open_->literalCount = literalCount_;
    open_->length = length;
    open_->distance = distance;
    pos_ = (pos_ + literalCount_ + length) & LzDecoder::kRingMask;
    literalCount_ = 0;
    NextSlot();
    Write(*open_);
  }
  void NextSlot() { open_ = open_ + 1 == steps_ + kDepth ? steps_ : open_ + 1; }
  void Write(const Step& step) {
    write_(step.literals, step.pos, step.literalCount, step.length, step.distance);
  }

  Step* const steps_;
  const uint8_t* const window_;
  WriteStep write_;
  Step* open_;  // the slot being filled
  uint32_t pos_;
  uintptr_t literalCount_ = 0;  // in the open step, up to kQueuedLiterals - 2 between calls
};

}  // namespace

LzDecoder::LzDecoder(PackedDataIO* io) : io(io), input(io) {
  MemSet(mainExtraBits, 0, sizeof mainExtraBits);
  MemCopy(mainExtraBits + 263, kShortDistBits, sizeof kShortDistBits);
  MemCopy(mainExtraBits + 271, kLengthBits, sizeof kLengthBits);
  MemCopy(repLenExtraBits, kLengthBits, sizeof kLengthBits);
  // Distance slots per count of extra bits 0..18; bases follow by adding
  // 2^bits. Slots above 9 keep their low four bits for `lowDistTable`.
  constexpr uint8_t kSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  uint32_t base = 0;
  int slot = 0;
  for (int bits = 0; bits < 19; bits++) {
    for (int k = 0; k < kSlotCounts[bits]; k++, slot++) {
      distBase[slot] = base;
      distExtraBits[slot] = static_cast<uint8_t>(slot <= 9 ? bits : bits > 4 ? bits - 4 : 0);
      base += 1u << bits;
    }
  }
}

LzDecoder::~LzDecoder() {
  ResetFilters();
  MemFree(window);
}

void LzDecoder::Init() {
  if (!window) {
    window = static_cast<uint8_t*>(MemAlloc(kRingSize + kCopyOvershoot));
    if (!window) ReportMemoryError();
  }
  InitData(false);
}

void LzDecoder::InitData(bool solid) {
  if (!solid) {
    haveTables = false;
    history = {};
    MemSet(prevLengths, 0, sizeof(prevLengths));
    winPos = 0;
    flushedPos = 0;
    ResetFilters();
    escByte = 2;
  }
  input.Reset();
  ppmError = false;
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
    StepsEnd end = blockType == BlockType::kPpm ? DecodePpmSteps() : DecodeLzSteps();
    if (end == StepsEnd::kOverSize) return;
    if (end == StepsEnd::kFileEnds) break;
  }
  WriteOut();
}

// The decoding loop keeps the stream and window positions in locals: stores
// into the window may alias any member, so members are synchronised only
// around the rare events (refill, flush, block end). The format's loop
// checks before every step whether the input has passed `fillLimit` (refill)
// and whether the free window ahead is down to the margin (write out); here
// the checks run once for as many steps as cannot trigger either, since a
// step takes at most kMaxStepBytes of input and writes at most
// kMaxStepLength bytes.
LzDecoder::StepsEnd LzDecoder::DecodeLzSteps() {
  uint8_t* const out = window;
  uint32_t pos = winPos;
  BitCursor in = input.Cursor();
  MatchHistory h = history;
  // A wide machine queues the steps (see QueuedSteps); the stub's narrow
  // one, short of registers, writes each step at once.
  constexpr bool kQueued = BitCursor::kWide;
  auto writeStep = [out](const uint8_t* literals, uint32_t at, uint32_t count, uint32_t length, uint32_t distance) {
    if (at + count <= kRingSize) {
      MemCopy(out + at, literals, kQueuedLiterals);
      at = (at + count) & kRingMask;
    } else {
      for (uint32_t i = 0; i < count; i++, at = (at + 1) & kRingMask) out[at] = literals[i];
    }
    if (length != 0) CopyMatch(out, at, length, distance);
  };
  using Queue = QueuedSteps<decltype(writeStep)>;
  Queue::Step queuedSteps[Queue::kDepth];
  if constexpr (kQueued) {
    for (Queue::Step& step : queuedSteps) step = Queue::Step::Empty(pos);
  }
  Queue queue(queuedSteps, out, pos, writeStep);
  // Queued, `pos` is brought up to date only where the queue is flushed.
  auto putMatch = [&](uint32_t length, uint32_t distance) {
    if constexpr (kQueued) {
      queue.AddMatch(length, distance);
    } else {
      pos = CopyMatch(out, pos, length, distance);
    }
  };
  auto flush = [&] {
    if constexpr (kQueued) {
      queue.Flush();
      pos = queue.Pos();
    }
  };
  for (;;) {
    flush();
    int inPos = in.Pos();
    if (inPos > input.fillLimit) {
      input.SetCursor(in);
      if (!input.Refill()) break;
      in = input.Cursor();
      inPos = input.pos;
    }
    uint32_t free = FreeAhead(pos);
    if (free <= kFlushMargin) {
      winPos = pos;
      history = h;
      WriteOut();
      if (writtenSize > destSize) return StepsEnd::kOverSize;
      free = FreeAhead(pos);
      // A region longer than the ring can take never completes.
      if (free <= kFlushMargin) return StepsEnd::kOverSize;
    }
    uint32_t steps = (free - kFlushMargin - 1) / kMaxStepLength + 1;
    // Past `fillLimit` with no more data to read, every step checks.
    int inputRoom = input.fillLimit - inPos;
    uint32_t inputSteps = inputRoom > 0 ? static_cast<uint32_t>(inputRoom) / kMaxStepBytes + 1 : 1;
    if (inputSteps < steps) steps = inputSteps;

    // The next main symbol is looked up as soon as its bits are at hand, so
    // the table load overlaps the rest of the step (a wide cursor holds them
    // after every step; a narrow one refills first).
    auto lookUpNext = [&] {
      if (!BitCursor::kWide) in.Refill();
      return LookUpSymbol(in.PeekBits16(), mainTable);
    };
    DecodedSymbol next = lookUpNext();
    do {
      DecodedSymbol decoded = next;
      in.Refill();
      BitCursor atSymbol = in;
      in.SkipBits(decoded.Length());
      uint32_t symbol = decoded.Symbol();
      if (symbol < 256) {
        next = lookUpNext();
        // A wide cursor still holds a literal after this one and the peek
        // for the step after it, so a run of literals takes two a step. The
        // second is taken without a branch, as whether a literal follows
        // one is often mispredicted: a symbol that is no literal is neither
        // counted nor skipped, and its lookup is done again.
        if constexpr (kQueued) {
          uintptr_t literal = next.Symbol() < 256;
          queue.AddLiterals(static_cast<uint8_t>(symbol), static_cast<uint8_t>(next.Symbol()), literal);
          in.SkipBits(next.Length() & static_cast<uint32_t>(0 - literal));
          next = lookUpNext();
        } else {
          out[pos] = static_cast<uint8_t>(symbol);
          pos = (pos + 1) & kRingMask;
        }
        continue;
      }
      uint32_t length, distance;
      if (symbol >= 271) {
        length = kLengthBase[symbol - 271] + 3 + ExtraValue(atSymbol, in, decoded);
        distance = DecodeDistance(in, h);
        length += static_cast<uint32_t>(distance >= 0x2000) + static_cast<uint32_t>(distance >= 0x40000);
        h.PushDistance(distance);
      } else if (symbol >= 263) {
        length = 2;
        distance = kShortDistBase[symbol - 263] + 1 + ExtraValue(atSymbol, in, decoded);
        h.PushDistance(distance);
      } else if (symbol >= 259) {
        // The chosen distance moves to the front, those before it back by
        // one; selects rather than a loop, whose exit is hard to predict.
        uint32_t n = symbol - 259;
        uint32_t d0 = h.recentDist[0], d1 = h.recentDist[1], d2 = h.recentDist[2];
        distance = h.recentDist[n];
        h.recentDist[3] = n >= 3 ? d2 : h.recentDist[3];
        h.recentDist[2] = n >= 2 ? d1 : d2;
        h.recentDist[1] = n >= 1 ? d0 : d1;
        h.recentDist[0] = distance;
        if (!BitCursor::kWide) in.Refill();
        DecodedSymbol slot = LookUpSymbol(in.PeekBits16(), repLenTable);
        length = kLengthBase[slot.Symbol()] + 2 + TakeSymbol(in, slot);
      } else if (symbol == 258) {
        next = lookUpNext();
        if (h.prevMatchLen != 0) putMatch(h.prevMatchLen, h.prevMatchDist);
        continue;
      } else {
        // The record or the next block's tables may refill the input: the
        // checks run again before the next step.
        flush();
        winPos = pos;
        history = h;
        input.SetCursor(in);
        if (!(symbol == 257 ? ReadFilterRecord() : HandleEndOfBlock())) return StepsEnd::kFileEnds;
        if (blockType == BlockType::kPpm) return StepsEnd::kBlockSwitch;
        in = input.Cursor();
        h = history;
        break;
      }
      next = lookUpNext();
      h.prevMatchLen = length;
      h.prevMatchDist = distance;
      putMatch(length, distance);
    } while (--steps != 0);
  }
  winPos = pos;
  history = h;
  input.SetCursor(in);
  return StepsEnd::kFileEnds;
}

// Bytes from the model in runs that end where a refill or a write-out is
// due; the escape byte starts a block change, the end of the file's data, a
// filter record or a match.
LzDecoder::StepsEnd LzDecoder::DecodePpmSteps() {
  auto damaged = [this] {
    ppmError = true;
    return StepsEnd::kFileEnds;
  };
  for (;;) {
    if (input.pos > input.fillLimit && !input.Refill()) return StepsEnd::kFileEnds;
    if (FreeAhead(winPos) <= kFlushMargin) {
      WriteOut();
      if (writtenSize > destSize) return StepsEnd::kOverSize;
      // A region longer than the ring can take never completes.
      if (FreeAhead(winPos) <= kFlushMargin) return StepsEnd::kOverSize;
    }
    // As many bytes as the window takes before it is written out.
    int c = ppm.DecodeBytes(window, winPos, kRingMask, FreeAhead(winPos) - kFlushMargin, escByte);
    if (c < 0) return damaged();
    if (c != escByte) continue;
    int code = ppm.DecodeByte();
    if (code < 0) return damaged();
    if (code == 0) {
      if (!ReadBlockStart()) return StepsEnd::kFileEnds;
      if (blockType == BlockType::kLz) return StepsEnd::kBlockSwitch;
    } else if (code == 2) {
      return StepsEnd::kFileEnds;
    } else if (code == 3) {
      if (!ReadPpmFilterRecord()) return StepsEnd::kFileEnds;
    } else if (code == 4) {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        int b = ppm.DecodeByte();
        if (b < 0) return damaged();
        distance = distance << 8 | static_cast<uint32_t>(b);
      }
      int length = ppm.DecodeByte();
      if (length < 0) return damaged();
      // Positions are taken within the format's window: a distance beyond
      // it reaches where the window's wrap puts it.
      distance = ((distance + 1) & (kWindowSize - 1)) + 1;
      winPos = CopyMatch(window, winPos, static_cast<uint32_t>(length) + 32, distance);
    } else if (code == 5) {
      int length = ppm.DecodeByte();
      if (length < 0) return damaged();
      winPos = CopyMatch(window, winPos, static_cast<uint32_t>(length) + 4, 1);
    } else {
      PutPpmByte(c);
    }
  }
}

// The distance of a match (symbols 271 and above), after its length bits.
inline uint32_t LzDecoder::DecodeDistance(BitCursor& in, MatchHistory& h) const {
  if (!BitCursor::kWide) in.Refill();
  DecodedSymbol slot = LookUpSymbol(in.PeekBits16(), distTable);
  uint32_t extra;
  if constexpr (BitCursor::kWide) {
    // The word then holds this code, its extra bits, a low-distance code
    // and the next step's peek (60 bits); refilled while the lookup is
    // under way, it adds nothing to the chain of shifts each step waits for.
    in.Refill();
    extra = TakeSymbol(in, slot);
  } else {
    in.SkipBits(slot.Length());
    in.Refill();
    extra = in.ReadBits(slot.ExtraBits());
  }
  uint32_t distance = distBase[slot.Symbol()] + 1;
  if (slot.Symbol() <= 9) return distance + extra;
  distance += extra << 4;
  if (!BitCursor::kWide) in.Refill();
  if (h.lowDistRepeat > 0) {
    h.lowDistRepeat--;
    return distance + h.prevLowBits;
  }
  uint32_t low = DecodeSymbol(in, lowDistTable);
  if (low == 16) {
    h.lowDistRepeat = 15;
    return distance + h.prevLowBits;
  }
  h.prevLowBits = static_cast<int32_t>(low);
  return distance + low;
}

inline uint32_t LzDecoder::CopyMatch(uint8_t* out, uint32_t pos, uint32_t length, uint32_t distance) {
  uint32_t src = (pos - distance) & kRingMask;
  if (pos + length <= kRingSize && src + length <= kRingSize) {
    uint8_t* dst = out + pos;
    const uint8_t* from = out + src;
    if (kSixteenByteRegisters && length <= distance) {
      CopyLoadsFirst<kWideChunk, kWideChunks>(dst, from, length);
    } else if (distance >= kWideChunk) {
      CopyInChunks<kWideChunk, kWideChunks>(dst, from, length);
    } else if (distance >= 8) {
      CopyInChunks<8, 2>(dst, from, length);
    } else {
      // A short period (runs, small records) repeats at every whole number
      // of periods too: once the nearest such span of at least a chunk is
      // copied a byte at a time, the rest copies in chunks from the match's
      // own start.
      constexpr uint8_t kChunkPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
      uint32_t period = kChunkPeriod[distance];
      uint32_t head = length < period ? length : period;
      for (uint32_t i = 0; i < head; i++) dst[i] = from[i];
      if (length > period) CopyInChunks<8, 2>(dst + period, dst, length - period);
    }
    return (pos + length) & kRingMask;
  }
  for (uint32_t i = 0; i < length; i++) {
    out[pos] = out[src];
    pos = (pos + 1) & kRingMask;
    src = (src + 1) & kRingMask;
  }
  return pos;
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
  if (v & 0x8000) {
    blockType = BlockType::kPpm;
    return ppm.StartPpmBlock(input, &escByte);
  }
  blockType = BlockType::kLz;
  history.prevLowBits = 0;
  history.lowDistRepeat = 0;
  if (!(v & 0x4000)) MemSet(prevLengths, 0, sizeof(prevLengths));
  input.SkipBits(2);

  uint8_t lengths[kTableLengths];
  if (!ReadTableLengths(lengths)) return false;
  haveTables = true;
  if (input.pos > input.fillEnd) return false;
  BuildDecodeTable(lengths, kMainSymbols, mainTable, mainExtraBits);
  BuildDecodeTable(lengths + kMainSymbols, kDistSymbols, distTable, distExtraBits);
  BuildDecodeTable(lengths + kMainSymbols + kDistSymbols, kLowDistSymbols, lowDistTable);
  BuildDecodeTable(lengths + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLenSymbols, repLenTable,
                   repLenExtraBits);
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

void LzDecoder::WriteBytes(const uint8_t* bytes, uint32_t count) {
  if (count == 0 || writtenSize >= destSize) return;
  uint64_t left = destSize - writtenSize;
  io->WriteUnpacked(bytes, count < left ? count : static_cast<size_t>(left));
  writtenSize += count;
}

}  // namespace tev
