// One symbol through the PPMd model, for the decoder and the encoder alike.
// A coder offers: Scale(scale) (false when a decoded count lies beyond it),
// Selects(cumulativeHigh, symbol) (whether the coded symbol is the one
// ending at `cumulativeHigh`, walking the states in order), ShiftSelects
// (both for a scale of 2^bits, as one step), Take(low, high) and Normalize().
#pragma once
#include <stdint.h>

#include "base/memory.h"
#include "unpack/ppm_model.h"

namespace tev {

namespace ppm {

constexpr uint32_t kMaxFreq = 124;
constexpr int kBinScaleBits = 14;
constexpr uint32_t kBinScale = 1u << kBinScaleBits;

// Initial escape frequencies of a context that grows from one state to two,
// by the escaped single-state probability / 1024.
constexpr uint8_t kInitEscFreq[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct Tables {
  uint8_t highByteFlag[256];      // 8 for symbols 64..255
  uint8_t countToBinColumn[256];  // by a suffix's state count - 1
  uint8_t countToSeeRow[256];     // by the number of candidate symbols - 1
};

constexpr Tables MakeTables() {
  Tables t{};
  for (int i = 0; i < 256; i++) {
    t.highByteFlag[i] = i < 0x40 ? 0 : 8;
    t.countToBinColumn[i] = i == 0 ? 0 : i == 1 ? 2 : i <= 10 ? 4 : 6;
  }
  int row = 3, left = 1;
  for (int i = 0; i < 256; i++) {
    if (i < 3) {
      t.countToSeeRow[i] = static_cast<uint8_t>(i);
      continue;
    }
    t.countToSeeRow[i] = static_cast<uint8_t>(row);
    if (--left == 0) left = ++row - 2;
  }
  return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables.countToSeeRow[3] == 3 && kTables.countToSeeRow[5] == 4 && kTables.countToSeeRow[6] == 5 &&
                  kTables.countToSeeRow[255] == 24,
              "see rows");

}  // namespace ppm

// Inlined into the decoder's loop over a run of bytes, which otherwise pays
// for the call's saved registers every byte.
template <class Coder>
__attribute__((always_inline)) inline int PpmModel::CodeSymbol(Coder& coder) {
  if (!IsContext(curCtx_)) return -1;
  PpmContext* ctx = Ctx(curCtx_);
  // An escape and the model's update both read the suffix.
  __builtin_prefetch(heap_ + ctx->suffix);
  SubRange range;
  if (ctx->stateCount != 1) {
    if (!HasStates(ctx) || !CodeFirst(coder, ctx, range)) return -1;
  } else {
    CodeBinary(coder, ctx, range);
  }
  coder.Take(range.low, range.high);
  while (!hitState_) {
    coder.Normalize();
    do {
      orderDrop_++;
      curCtx_ = ctx->suffix;
      if (!IsContext(curCtx_)) return -1;
      ctx = Ctx(curCtx_);
    } while (ctx->stateCount == maskedCount_);
    if (ctx->stateCount < maskedCount_ || !HasStates(ctx) || !CodeAfterEscape(coder, ctx, range)) return -1;
    coder.Take(range.low, range.high);
  }
  PpmState* hit = State(hitState_);
  int symbol = hit->symbol;
  if (orderDrop_ == 0 && hit->successor > alloc_.textPos) {
    curCtx_ = topCtx_ = hit->successor;
  } else {
    UpdateModel();
    if (maskStamp_ == 0) {
      MemSet(symbolMask_, 0, sizeof(symbolMask_));
      maskStamp_ = 1;
    }
  }
  coder.Normalize();
  return symbol;
}

template <class Coder>
inline void PpmModel::CodeBinary(Coder& coder, PpmContext* ctx, SubRange& range) {
  PpmState* s = OneState(ctx);
  // Most likely the next context: its load overlaps the decision.
  __builtin_prefetch(heap_ + s->successor);
  highSymbolFlag_ = ppm::kTables.highByteFlag[State(hitState_)->symbol];
  uint16_t& prob = binProb_[s->freq - 1][lastHit_ + ppm::kTables.countToBinColumn[Ctx(ctx->suffix)->stateCount - 1] +
                                         highSymbolFlag_ + 2 * ppm::kTables.highByteFlag[s->symbol] +
                                         ((runCount_ >> 26) & 0x20)];
  uint32_t p = prob;
  if (coder.ShiftSelects(ppm::kBinScaleBits, p, s->symbol)) {
    hitState_ = Ref(s);
    s->freq = static_cast<uint8_t>(s->freq + (s->freq < 128));
    range = {0, p};
    prob = static_cast<uint16_t>(p + 128 - ((p + 32) >> 7));
    lastHit_ = 1;
    runCount_++;
    return;
  }
  range = {p, ppm::kBinScale};
  p -= (p + 32) >> 7;
  prob = static_cast<uint16_t>(p);
  escInit_ = ppm::kInitEscFreq[p >> 10];
  maskedCount_ = 1;
  symbolMask_[s->symbol] = maskStamp_;
  lastHit_ = 0;
  hitState_ = 0;
}

template <class Coder>
inline bool PpmModel::CodeFirst(Coder& coder, PpmContext* ctx, SubRange& range) {
  uint32_t scale = ctx->freqSum;
  if (!coder.Scale(scale)) return false;
  PpmState* s = States(ctx);
  // The next context is most likely one of the two most frequent states'.
  __builtin_prefetch(heap_ + s[0].successor);
  __builtin_prefetch(heap_ + s[1].successor);
  uint32_t high = s->freq;
  if (coder.Selects(high, s->symbol)) {
    range = {0, high};
    lastHit_ = 2 * high > scale;
    runCount_ += lastHit_;
    hitState_ = Ref(s);
    s->freq = static_cast<uint8_t>(high + 4);
    ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + 4);
    if (high + 4 > ppm::kMaxFreq) Rescale(ctx);
    return true;
  }
  if (!hitState_) return false;
  lastHit_ = 0;
  for (int left = ctx->stateCount - 1; left > 0; left--) {
    s++;
    high += s->freq;
    if (coder.Selects(high, s->symbol)) {
      range = {high - s->freq, high};
      FoundLater(ctx, s);
      return true;
    }
  }
  highSymbolFlag_ = ppm::kTables.highByteFlag[State(hitState_)->symbol];
  range = {high, scale};
  for (PpmState* t = States(ctx); t <= s; t++) symbolMask_[t->symbol] = maskStamp_;
  maskedCount_ = ctx->stateCount;
  hitState_ = 0;
  return true;
}

template <class Coder>
inline bool PpmModel::CodeAfterEscape(Coder& coder, PpmContext* ctx, SubRange& range) {
  int count = ctx->stateCount;
  int candidates = count - static_cast<int>(maskedCount_);
  PpmSee* see;
  uint32_t escFreq;
  if (count != 256) {
    int row = ppm::kTables.countToSeeRow[candidates - 1];
    int column = (candidates < Ctx(ctx->suffix)->stateCount - count) + 2 * (ctx->freqSum < 11 * count) +
                 4 * (static_cast<int>(maskedCount_) > candidates) + highSymbolFlag_;
    see = &seeCtx_[row][column];
    escFreq = see->Mean();
  } else {
    see = &seeDummy_;
    escFreq = 1;
  }
  PpmState* found[256];
  uint32_t n = 0;
  uint32_t total = 0;
  PpmState* s = States(ctx);
  const PpmState* const end = s + count;
  const uint8_t stamp = maskStamp_;
  // Without a branch: whether a state is masked is close to random.
  for (; s != end; s++) {
    const uint32_t open = symbolMask_[s->symbol] != stamp;
    found[n] = s;
    total += s->freq * open;
    n += open;
  }
  uint32_t scale = escFreq + total;
  if (!coder.Scale(scale)) return false;
  uint32_t high = 0;
  for (uint32_t i = 0; i < n; i++) {
    s = found[i];
    high += s->freq;
    if (coder.Selects(high, s->symbol)) {
      range = {high - s->freq, high};
      see->Update();
      FoundAfterEscape(ctx, s);
      return true;
    }
  }
  range = {total, scale};
  for (uint32_t i = 0; i < n; i++) symbolMask_[found[i]->symbol] = stamp;
  see->summ = static_cast<uint16_t>(see->summ + scale);
  maskedCount_ = ctx->stateCount;
  return true;
}

}  // namespace tev
