// The context model of PPMd blocks (order up to 64, information
// inheritance, secondary escape estimation, single-state contexts) and the
// carry-less range decoder that drives it. The encoder of the archive
// builder runs the same model through CodeSymbol (ppm_model_coding.h) with
// its own range coder, so both sides update their statistics alike.
//
// Contexts and states live in the UnitAllocator's heap and refer to each
// other by 32-bit offsets. The model a stream builds is consistent whatever
// symbols it decodes; a damaged stream is caught where a reference or a count
// enters from the coder, and then gives -1.
#pragma once
#include <stdint.h>

#include "unpack/bit_reader.h"
#include "unpack/unit_allocator.h"

namespace tev {

// A symbol with its frequency and what follows it: the context one order up
// or, until that exists, a position in the history text.
struct __attribute__((packed, may_alias)) PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;
};

// One unit. With a single state the state sits inline from byte 2, over
// freqSum and states.
struct __attribute__((packed, may_alias)) PpmContext {
  uint16_t stateCount;
  uint16_t freqSum;  // of the states, plus the escape
  uint32_t states;
  uint32_t suffix;   // the context one order down; 0 at the root
};

// An adaptive escape estimate.
struct PpmSee {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;

  uint32_t Mean() {
    uint32_t mean = static_cast<uint16_t>(summ >> shift);
    summ = static_cast<uint16_t>(summ - mean);
    return mean + (mean == 0);
  }
  void Update() {
    if (shift < 7 && --count == 0) {
      summ = static_cast<uint16_t>(summ * 2);
      count = static_cast<uint8_t>(3 << shift++);
    }
  }
};

namespace ppm {

// The range coder's renormalisation bounds, alike on both sides.
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;

}  // namespace ppm

class PpmRangeDecoder {
 public:
  void Start(BitReader* input);
  // The symbol's place within `scale`; false when the code lies beyond it
  // (a damaged stream).
  bool Scale(uint32_t scale) {
    range_ /= scale;
    // A scale above the range cannot be coded: the stream is unusable.
    if (range_ == 0) return false;
    count_ = (code_ - low_) / range_;
    return count_ < scale;
  }
  // Splits the range into 2^bits parts; whether the symbol lies below
  // `high` of them. A product in place of a division: with high <= 2^bits
  // it stays within the range.
  bool ShiftSelects(int bits, uint32_t high, uint8_t) {
    range_ >>= bits;
    return code_ - low_ < high * range_;
  }
  // Whether the coded symbol lies below the cumulative frequency `high`.
  bool Selects(uint32_t high, uint8_t) const { return count_ < high; }
  void Take(uint32_t lowCount, uint32_t highCount) {
    low_ += range_ * lowCount;
    range_ *= highCount - lowCount;
  }
  bool PastRefillPoint() const { return input_->pos > input_->fillLimit; }
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= ppm::kTop) {
        if (range_ >= ppm::kBottom) return;
        range_ = (0u - low_) & (ppm::kBottom - 1);
      }
      code_ = code_ << 8 | input_->TakeByte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

 private:
  BitReader* input_ = nullptr;
  uint32_t low_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0;
  uint32_t count_ = 0;
};

class PpmModel {
 public:
  static constexpr int kMaxOrder = 64;

  // Reads a block header at a byte boundary of `input`: a new model (order
  // and heap size), or the current one going on; may set the escape byte.
  // True when a model is in force afterwards.
  bool StartPpmBlock(BitReader& input, int32_t* escByte);
  // Decodes bytes into the ring `window` (mask + 1 bytes) from `pos` on:
  // `count` at most, up to `stop` (not stored), ending after the byte that
  // takes the input past its refill point. The last byte decoded, or -1 on
  // a damaged stream. After -1 the model stays unusable until a block header
  // starts a new one.
  int DecodeBytes(uint8_t* window, uint32_t& pos, uint32_t mask, uint32_t count, int stop);
  // The next byte, or -1.
  int DecodeByte();

  // The encoder's side: the heap and a fresh model, as a block header with a
  // new model makes them.
  void StartAllocator(uint32_t megabytes) { alloc_.StartAllocator(megabytes); }
  void StartModel(int order);
  // Codes one symbol with `coder` (a range decoder, or an encoder that
  // knows the symbol) and updates the model; the symbol or -1.
  template <class Coder>
  int CodeSymbol(Coder& coder);

 private:
  struct SubRange {
    uint32_t low;
    uint32_t high;
  };

  PpmContext* Ctx(uint32_t ref) const { return reinterpret_cast<PpmContext*>(heap_ + ref); }
  PpmState* State(uint32_t ref) const { return reinterpret_cast<PpmState*>(heap_ + ref); }
  PpmState* States(const PpmContext* ctx) const { return State(ctx->states); }
  static PpmState* OneState(PpmContext* ctx) { return reinterpret_cast<PpmState*>(reinterpret_cast<uint8_t*>(ctx) + 2); }
  uint32_t Ref(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - heap_); }
  bool IsContext(uint32_t ref) const { return alloc_.InUnits(ref, UnitAllocator::kUnitSize); }
  bool HasStates(const PpmContext* ctx) const {
    return alloc_.InUnits(ctx->states, (ctx->stateCount + 1u) / 2 * UnitAllocator::kUnitSize);
  }

  template <class Coder>
  void CodeBinary(Coder& coder, PpmContext* ctx, SubRange& range);
  template <class Coder>
  bool CodeFirst(Coder& coder, PpmContext* ctx, SubRange& range);
  template <class Coder>
  bool CodeAfterEscape(Coder& coder, PpmContext* ctx, SubRange& range);
  void FoundLater(PpmContext* ctx, PpmState* s);
  void FoundAfterEscape(PpmContext* ctx, PpmState* s);

  void RestartModel();
  void RestartFromUpdate();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, uint32_t suffixState);
  void Rescale(PpmContext* ctx);

  UnitAllocator alloc_;
  uint8_t* heap_ = nullptr;
  PpmRangeDecoder decoder_;
  uint32_t curCtx_ = 0;  // 0: no usable model
  uint32_t topCtx_ = 0;
  uint32_t hitState_ = 0;
  int maxOrder_ = 0;
  int orderDrop_ = 0;
  uint32_t maskedCount_ = 0;
  uint8_t maskStamp_ = 0;
  uint8_t escInit_ = 0;
  uint8_t lastHit_ = 0;
  uint8_t highSymbolFlag_ = 0;
  int32_t runCount_ = 0;
  int32_t runInit_ = 0;
  uint8_t symbolMask_[256] = {};
  uint16_t binProb_[128][64] = {};
  PpmSee seeCtx_[25][16] = {};
  PpmSee seeDummy_ = {};
};

}  // namespace tev
