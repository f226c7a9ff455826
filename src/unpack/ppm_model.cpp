/*
 * Runs the PPMd model that PPMd blocks are decoded with. StartPpmBlock reads a block's flags,
 * builds a fresh model of the requested order and heap size when asked, and primes the range
 * decoder; DecodeBytes then draws symbols through CodeSymbol. Contexts and states are offsets into
 * heap_, with 0 meaning none. A state's successor is either a context or, while at or below
 * alloc_.textPos, a position in the text area where the bytes that followed were stored;
 * UpdateModel and CreateSuccessors turn such positions into contexts. Running out of heap restarts
 * the model, and a decoding error sets curCtx_ to 0, which makes the next continuing block fail.
 */
#include "unpack/ppm_model.h"

#include "base/memory.h"
#include "unpack/bit_reader.h"
#include "unpack/ppm_model_coding.h"

namespace tev {

namespace {

// Initial escape values of single-state contexts, by the low three bits of
// the probability's column.
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

inline void SwapStates(PpmState* a, PpmState* b) {
  PpmState t = *a;
  *a = *b;
  *b = t;
}

}  // namespace

// Four bytes fill the code register, most significant first, against a full range and a low of
// zero.
void PpmRangeDecoder::Start(BitReader* input) {
  input_ = input;
  low_ = 0;
  range_ = 0xFFFFFFFF;
  code_ = 0;
  for (int i = 0; i < 4; i++) code_ = code_ << 8 | input->TakeByte();
}

bool PpmModel::StartPpmBlock(BitReader& input, int32_t* escByte) {
  uint32_t flags = input.TakeByte();
  bool newModel = (flags & 0x20) != 0;
  uint32_t megabytes = 0;
  if (newModel) {
    // The byte holds the heap size less one, so 0 to 255 give 1 to 256 megabytes.
    megabytes = input.TakeByte() + 1u;
  } else if (alloc_.AllocatedSize() == 0) {
    // A block that continues the model needs one left by an earlier block.
    return false;
  }
  // Bit 0x40 brings a new escape byte, which is stored through escByte and so stays in effect for
  // later blocks.
  if (flags & 0x40) *escByte = input.TakeByte();
  decoder_.Start(&input);
  if (newModel) {
    int order = static_cast<int>(flags & 0x1F) + 1;
    // Orders above 16 are spread out: low bits 0x1F give 32, which becomes 16 + 16 * 3 = 64.
    if (order > 16) order = 16 + (order - 16) * 3;
    // Order 1 (low bits 0) is refused: the heap is freed and curCtx_ cleared, so later continuing
    // blocks fail too.
    if (order == 1) {
      alloc_.StopAllocator();
      heap_ = nullptr;
      curCtx_ = 0;
      return false;
    }
    StartAllocator(megabytes);
    StartModel(order);
  }
  // This is also false when an earlier decoding error left curCtx_ at 0.
  return curCtx_ != 0;
}

int PpmModel::DecodeBytes(uint8_t* window, uint32_t& pos, uint32_t mask, uint32_t count, int stop) {
  uint32_t p = pos;
  int symbol;
  for (;;) {
    symbol = CodeSymbol(decoder_);
    // The stop symbol and an error end the run without being stored. Otherwise the run ends after
    // count bytes or once the decoder has passed its refill point. The return value is the stop
    // symbol, the error value or the last byte stored.
    if (symbol < 0 || symbol == stop) break;
    window[p] = static_cast<uint8_t>(symbol);
    p = (p + 1) & mask;
    if (--count == 0 || decoder_.PastRefillPoint()) break;
  }
  pos = p;
  // After an error the model can't be used until a block builds a new one.
  if (symbol < 0) curCtx_ = 0;
  return symbol;
}

int PpmModel::DecodeByte() {
  uint8_t byte;
  uint32_t pos = 0;
  // A mask of 0 keeps every write on the single byte, and no byte equals -1, so the count of 1 or
  // an error ends the run.
  return DecodeBytes(&byte, pos, 0, 1, -1);
}

void PpmModel::StartModel(int order) {
  heap_ = alloc_.Heap();
  maskStamp_ = 1;
  maxOrder_ = order;
  RestartModel();
  seeDummy_.shift = 7;
}

void PpmModel::RestartModel() {
  MemSet(symbolMask_, 0, sizeof(symbolMask_));
  alloc_.ResetAllocator();
  // Example: order 6 gives -7, and any order from 12 up gives -13.
  runInit_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  curCtx_ = topCtx_ = alloc_.AllocOneUnit();
  PpmContext* root = Ctx(curCtx_);
  root->suffix = 0;
  root->stateCount = 256;
  root->freqSum = 257;
  // 128 units hold 256 states, two states per unit, matching the (count + 1) / 2 unit counts used
  // elsewhere.
  root->states = alloc_.AllocUnits(128);
  hitState_ = root->states;
  PpmState* s = States(root);
  for (int i = 0; i < 256; i++) s[i] = PpmState{static_cast<uint8_t>(i), 1, 0};
  orderDrop_ = maxOrder_;
  runCount_ = runInit_;
  lastHit_ = 0;
  for (int i = 0; i < 128; i++) {
    for (int k = 0; k < 8; k++) {
      // Each value goes to the eight columns whose low three bits are k, and rows fall with i: row
      // 0 subtracts half of kInitBinEsc[k].
      uint16_t value = static_cast<uint16_t>(ppm::kBinScale - kInitBinEsc[k] / (i + 2));
      for (int m = 0; m < 64; m += 8) binProb_[i][k + m] = value;
    }
  }
  for (int i = 0; i < 25; i++) {
    // Example: row 0 starts at 80 and row 24 at 1040.
    for (int k = 0; k < 16; k++) seeCtx_[i][k] = PpmSee{static_cast<uint16_t>((5 * i + 10) << 3), 3, 4};
  }
}

// Out of memory while updating: start over; the mask is cleared once the
// byte is done.
void PpmModel::RestartFromUpdate() {
  RestartModel();
  maskStamp_ = 0;
}

// A state after the first was found: it moves ahead of its predecessor once
// more frequent.
void PpmModel::FoundLater(PpmContext* ctx, PpmState* s) {
  hitState_ = Ref(s);
  s->freq = static_cast<uint8_t>(s->freq + 4);
  ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + 4);
  // The hit state moves at most one place per hit.
  if (s[0].freq > s[-1].freq) {
    SwapStates(&s[0], &s[-1]);
    hitState_ = Ref(--s);
    if (s->freq > ppm::kMaxFreq) Rescale(ctx);
  }
}

void PpmModel::FoundAfterEscape(PpmContext* ctx, PpmState* s) {
  // The successor context is likely to be read next; the prefetch only hints the cache.
  __builtin_prefetch(heap_ + s->successor);
  hitState_ = Ref(s);
  s->freq = static_cast<uint8_t>(s->freq + 4);
  ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + 4);
  if (s->freq > ppm::kMaxFreq) Rescale(ctx);
  maskStamp_++;
  runCount_ = runInit_;
}

// Halves the frequencies, keeping the states sorted by falling frequency,
// and drops the states that reach 0.
void PpmModel::Rescale(PpmContext* ctx) {
  int oldCount = ctx->stateCount;
  PpmState* stats = States(ctx);
  PpmState* p = State(hitState_);
  // The hit state is bubbled to the front first, so it takes the +4 and the halving as the first
  // state.
  for (; p != stats; p--) SwapStates(&p[0], &p[-1]);
  stats->freq = static_cast<uint8_t>(stats->freq + 4);
  ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + 4);
  // escFreq starts as every other state's frequency plus the escape share; subtracting each later
  // state's old frequency leaves the escape share.
  int escFreq = ctx->freqSum - p->freq;
  // Halving rounds up except at the highest order (orderDrop_ 0): a frequency of 5 becomes 3, or 2
  // at that order.
  int adder = orderDrop_ != 0;
  p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
  int sum = p->freq;
  for (int i = oldCount - 1; i > 0; i--) {
    escFreq -= (++p)->freq;
    p->freq = static_cast<uint8_t>((p->freq + adder) >> 1);
    sum += p->freq;
    // This is an insertion step: the halved state moves back past smaller predecessors, so the
    // frequencies stay in falling order.
    if (p[0].freq > p[-1].freq) {
      PpmState moving = *p;
      PpmState* to = p;
      do {
        to[0] = to[-1];
      } while (--to != stats && moving.freq > to[-1].freq);
      *to = moving;
    }
  }
  ctx->freqSum = static_cast<uint16_t>(sum);
  // After the sort the zeros sit at the end; each dropped state adds 1 back to escFreq.
  if (p->freq == 0) {
    int zeros = 0;
    do {
      zeros++;
    } while ((--p)->freq == 0);
    escFreq += zeros;
    ctx->stateCount = static_cast<uint16_t>(ctx->stateCount - zeros);
    // With one state left the array is freed and the state is stored inline. Its frequency halves,
    // rounding up, as often as escFreq halves while above 1: 20 with escFreq 5 ends as 5.
    if (ctx->stateCount == 1) {
      PpmState only = *stats;
      do {
        only.freq = static_cast<uint8_t>(only.freq - (only.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      alloc_.ReleaseUnits(ctx->states, (oldCount + 1) / 2);
      *OneState(ctx) = only;
      hitState_ = Ref(OneState(ctx));
      return;
    }
  }
  // The escape share halves, rounding up, and joins the new total. The array shrinks only when the
  // unit count changes: going from 5 states to 4 keeps 3 units, while 5 to 3 shrinks to 2.
  escFreq -= escFreq >> 1;
  ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + escFreq);
  uint32_t oldUnits = (oldCount + 1) / 2, newUnits = (ctx->stateCount + 1u) / 2;
  if (oldUnits != newUnits) ctx->states = alloc_.ShrinkBlock(ctx->states, oldUnits, newUnits);
  hitState_ = ctx->states;
}

// Makes real contexts of the text positions that the found state and the
// states for its symbol down the suffix chain still point to. Outside skip
// mode the found state is the first to get one. `suffixState` is the state
// for the symbol in the first suffix, when already known. 0 when out of
// memory or when the chain does not lead to a usable base.
uint32_t PpmModel::CreateSuccessors(bool skip, uint32_t suffixState) {
  PpmState* found = State(hitState_);
  // upBranch is a text position: the stored bytes that followed this symbol.
  const uint32_t upBranch = found->successor;
  const uint8_t symbol = found->symbol;
  uint32_t pending[kMaxOrder];
  int n = 0;
  uint32_t c = curCtx_;
  if (!skip) pending[n++] = hitState_;
  if (skip || Ctx(c)->suffix) {
    uint32_t s = suffixState;
    // The walk collects suffix states that still point at the same text position. The first one
    // pointing elsewhere gives the real context to build on; reaching the root builds on the root.
    do {
      c = Ctx(c)->suffix;
      if (!s) {
        PpmContext* ctx = Ctx(c);
        if (ctx->stateCount != 1) {
          PpmState* t = States(ctx);
          while (t->symbol != symbol) t++;
          s = Ref(t);
        } else {
          s = Ref(OneState(ctx));
        }
      }
      uint32_t successor = State(s)->successor;
      if (successor != upBranch) {
        c = successor;
        break;
      }
      // Only kMaxOrder states can wait; a longer chain fails as if memory ran out.
      if (n == kMaxOrder) return 0;
      pending[n++] = s;
      s = 0;
    } while (Ctx(c)->suffix);
  }
  if (n == 0) return c;

  PpmState up{heap_[upBranch], 0, upBranch + 1};
  PpmContext* base = Ctx(c);
  if (base->stateCount != 1) {
    // A base at or below textPos is still a text position and can't be read as a context.
    if (c <= alloc_.textPos) return 0;
    PpmState* t = States(base);
    while (t->symbol != up.symbol) t++;
    uint32_t cf = t->freq - 1u;
    uint32_t s0 = base->freqSum - base->stateCount - cf;
    // Examples: cf 3 with s0 10 gives 2; cf 10 with s0 4 gives 1 + 31 / 8 = 4.
    up.freq = static_cast<uint8_t>(1 + (2 * cf <= s0 ? (5 * cf > s0) : (2 * cf + 3 * s0 - 1) / (2 * s0)));
  } else {
    up.freq = OneState(base)->freq;
  }
  // Contexts are built from the base outward: the state pushed last gets the first child, and each
  // child's suffix is the previous one.
  do {
    uint32_t child = alloc_.AllocOneUnit();
    if (!child) return 0;
    PpmContext* ctx = Ctx(child);
    ctx->stateCount = 1;
    *OneState(ctx) = up;
    ctx->suffix = c;
    State(pending[--n])->successor = child;
    c = child;
  } while (n != 0);
  return c;
}

// After a symbol: its state in the suffix gains, the contexts above the one
// it was found in learn it, and the longest usable context becomes current.
void PpmModel::UpdateModel() {
  PpmState* found = State(hitState_);
  const uint8_t fsSymbol = found->symbol;
  const uint32_t fsFreq = found->freq;
  uint32_t fsSuccessor = found->successor;
  uint32_t suffixState = 0;
  PpmContext* cur = Ctx(curCtx_);
  // Only a rarely seen symbol, below a quarter of kMaxFreq, boosts its state in the suffix. That
  // state is then handed to CreateSuccessors so the walk can skip a search.
  if (fsFreq < ppm::kMaxFreq / 4 && cur->suffix) {
    PpmContext* suffix = Ctx(cur->suffix);
    if (suffix->stateCount != 1) {
      PpmState* p = States(suffix);
      if (p->symbol != fsSymbol) {
        do {
          p++;
        } while (p->symbol != fsSymbol);
        if (p[0].freq >= p[-1].freq) {
          SwapStates(&p[0], &p[-1]);
          p--;
        }
      }
      if (p->freq < ppm::kMaxFreq - 9) {
        p->freq = static_cast<uint8_t>(p->freq + 2);
        suffix->freqSum = static_cast<uint16_t>(suffix->freqSum + 2);
      }
      suffixState = Ref(p);
    } else {
      PpmState* p = OneState(suffix);
      p->freq = static_cast<uint8_t>(p->freq + (p->freq < 32));
      suffixState = Ref(p);
    }
  }
  // At the highest order nothing is stored in the text area. Contexts are built in skip mode, and
  // the found state points at the result.
  if (orderDrop_ == 0) {
    uint32_t created = CreateSuccessors(true, suffixState);
    State(hitState_)->successor = created;
    curCtx_ = topCtx_ = created;
    if (!created) RestartFromUpdate();
    return;
  }
  // Otherwise the byte joins the text area. The position after it is what new states point to
  // until real contexts exist.
  heap_[alloc_.textPos++] = fsSymbol;
  uint32_t successor = alloc_.textPos;
  if (alloc_.textPos >= alloc_.textLimit) return RestartFromUpdate();
  if (fsSuccessor) {
    // A successor at or below textPos is still a text position, so real contexts are made now.
    if (fsSuccessor <= alloc_.textPos) {
      fsSuccessor = CreateSuccessors(false, suffixState);
      if (!fsSuccessor) return RestartFromUpdate();
    }
    // Once orderDrop_ reaches 0, new states point at the real context instead of the text.
    if (--orderDrop_ == 0) {
      successor = fsSuccessor;
      alloc_.textPos -= topCtx_ != curCtx_;
    }
  } else {
    // A state with no successor first points at the text, and the current context stays current.
    found->successor = successor;
    fsSuccessor = curCtx_;
  }

  // With one state, freqSum reads the inline symbol and frequency.
  const uint32_t ns = cur->stateCount;
  const uint32_t s0 = cur->freqSum - ns - (fsFreq - 1);
  // Each context from topCtx_ down to, but not including, curCtx_ escaped this symbol, and each
  // gets a new state for it.
  for (uint32_t c = topCtx_; c != curCtx_; c = Ctx(c)->suffix) {
    PpmContext* ctx = Ctx(c);
    uint32_t ns1 = ctx->stateCount;
    if (ns1 != 1) {
      // An even count fills whole two-state units, so one more unit is needed; ns1 / 2 is the
      // current number of units.
      if ((ns1 & 1) == 0) {
        uint32_t grown = alloc_.GrowUnits(ctx->states, ns1 >> 1);
        if (!grown) return RestartFromUpdate();
        ctx->states = grown;
      }
      // The total grows by 1 when this context has under half the current context's states. It
      // grows by 2 more when it has at most a quarter and its total is at most 8 per state.
      ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + (2 * ns1 < ns) +
                                           2 * ((4 * ns1 <= ns) & (ctx->freqSum <= 8 * ns1)));
    } else {
      uint32_t array = alloc_.AllocUnits(1);
      if (!array) return RestartFromUpdate();
      PpmState* p = State(array);
      *p = *OneState(ctx);
      ctx->states = array;
      // A single state moves into a one-unit array. Its frequency doubles when below kMaxFreq / 4
      // - 1; otherwise it is set to kMaxFreq - 4.
      p->freq = static_cast<uint8_t>(p->freq < ppm::kMaxFreq / 4 - 1 ? p->freq * 2 : ppm::kMaxFreq - 4);
      ctx->freqSum = static_cast<uint16_t>(p->freq + escInit_ + (ns > 3));
    }
    // Example: fsFreq 2, freqSum 10 and s0 20 give cf 64 and sf 30. Since 64 < 180, the new state
    // gets frequency 2 and the total grows by 3.
    uint32_t cf = 2 * fsFreq * (ctx->freqSum + 6u);
    uint32_t sf = s0 + ctx->freqSum;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      ctx->freqSum = static_cast<uint16_t>(ctx->freqSum + cf);
    }
    PpmState* added = States(ctx) + ns1;
    *added = PpmState{fsSymbol, static_cast<uint8_t>(cf), successor};
    ctx->stateCount = static_cast<uint16_t>(ns1 + 1);
  }
  // The next symbol is decoded from the context that follows the found symbol, or from the current
  // one when the found state had no successor.
  curCtx_ = topCtx_ = fsSuccessor;
}

}  // namespace tev
