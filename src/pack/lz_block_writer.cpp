/*
 * Turns LZ tokens into the bit stream of LZ blocks. Each block is coded with four canonical
 * Huffman tables (main, distance slot, low distance bits, repeat length) held back to back in one
 * length array. WriteBlock counts the tokens' symbols, builds fresh tables, and then either keeps
 * the current tables or ends the block and writes a header of new ones; WriteTokens then emits the
 * codes and raw extra bits. Writer state carries across blocks of a file and, for solid files,
 * across files. Calls run StartFile, then WriteBlock as often as needed, then EndFile, with
 * EndForOtherBlock whenever the LZ block must be closed early. SplitPoints chooses where blocks
 * end by estimated cost, and LzPrices supplies bit prices.
 */
#include "pack/lz_block_writer.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "pack/huffman_encoder.h"

namespace tev {

namespace {

// These are the start offsets of the distance, low-bits and repeat-length tables in one array of
// kTableLengths entries; the main table starts at 0.
constexpr int kDistOffset = kMainSymbols;
constexpr int kLowDistOffset = kDistOffset + kDistSymbols;
constexpr int kRepLenOffset = kLowDistOffset + kLowDistSymbols;

// Table lengths are sent as symbols of a 20-symbol code: deltas 0..15 and
// runs (16/17 repeat the previous length, 18/19 give zeros).
struct LengthCode {
  uint8_t symbol;
  // Raw bits sent after the symbol: 3 for short runs, 7 for long runs, 0 for deltas.
  uint8_t extraBits;
  uint8_t extra;
};

// The longest run one symbol covers: 11 plus the largest 7-bit extra, 127.
constexpr int kMaxRun = 138;

// Walks the lengths from left to right. A run of at least 3 zeros, or of at least 3 lengths equal
// to the one before, becomes one run symbol: runs of 3..10 take 18 or 16 with run - 3 in 3 bits,
// and runs of 11..138 take 19 or 17 with run - 11 in 7 bits, so 12 zeros give symbol 19 with extra
// 1. Any other length becomes its difference from base modulo 16: length 5 over base 9 gives 12.
void PlanLengthCodes(const uint8_t* lengths, const uint8_t* base, std::vector<LengthCode>& codes) {
  codes.clear();
  int i = 0;
  while (i < kTableLengths) {
    bool zero = lengths[i] == 0;
    // For a repeat the run starts at i, so the earlier equal length, already sent, is not counted
    // in it.
    if (zero || (i > 0 && lengths[i] == lengths[i - 1])) {
      uint8_t value = zero ? 0 : lengths[i - 1];
      int run = 0;
      while (i + run < kTableLengths && run < kMaxRun && lengths[i + run] == value) run++;
      if (run >= 3) {
        uint8_t shortSym = zero ? 18 : 16;
        if (run <= 10)
          codes.push_back({shortSym, 3, uint8_t(run - 3)});
        else
          codes.push_back({uint8_t(shortSym + 1), 7, uint8_t(run - 11)});
        i += run;
        continue;
      }
    }
    codes.push_back({uint8_t((lengths[i] - base[i]) & 15), 0, 0});
    i++;
  }
}

struct HeaderPlan {
  std::vector<LengthCode> codes;
  uint8_t codeLengths[kLengthsSymbols];
  // Estimated header size in bits.
  uint64_t bits;
};

void PlanHeader(const uint8_t* lengths, const uint8_t* base, HeaderPlan& plan) {
  PlanLengthCodes(lengths, base, plan.codes);
  uint32_t counts[kLengthsSymbols] = {};
  for (const LengthCode& c : plan.codes) counts[c.symbol]++;
  BuildCodeLengths(counts, kLengthsSymbols, kMaxCodeLength, plan.codeLengths);
  plan.bits = 2 + 4 * kLengthsSymbols;  // close enough for choosing between bases
  for (const LengthCode& c : plan.codes) plan.bits += plan.codeLengths[c.symbol] + c.extraBits;
}

// Each of the 20 lengths takes 4 bits, with 15 as an escape: 15 then 0 means length 15, and 15
// then n means n + 2 zeros. Runs are capped at 17 so n stays within 1..15; for example, 5 zeros
// are written as 15, 3.
void WriteCodeLengths(const uint8_t* lengths, BitWriter& out) {
  int i = 0;
  while (i < kLengthsSymbols) {
    if (lengths[i] == 0) {
      int run = 0;
      while (i + run < kLengthsSymbols && run < 17 && lengths[i + run] == 0) run++;
      if (run >= 3) {
        out.WriteBits(15, 4);
        out.WriteBits(run - 2, 4);
        i += run;
        continue;
      }
    }
    out.WriteBits(lengths[i], 4);
    if (lengths[i] == 15) out.WriteBits(0, 4);
    i++;
  }
}

// Each table gets its own code, with every length at most kMaxCodeLength.
void BuildTableLengths(const uint32_t* counts, uint8_t* lengths) {
  BuildCodeLengths(counts, kMainSymbols, kMaxCodeLength, lengths);
  BuildCodeLengths(counts + kDistOffset, kDistSymbols, kMaxCodeLength, lengths + kDistOffset);
  BuildCodeLengths(counts + kLowDistOffset, kLowDistSymbols, kMaxCodeLength,
                   lengths + kLowDistOffset);
  BuildCodeLengths(counts + kRepLenOffset, kRepLenSymbols, kMaxCodeLength,
                   lengths + kRepLenOffset);
}

// Length 0 means the symbol has no code, so it is priced at the fallback instead.
uint8_t PriceOr(uint8_t length, uint8_t fallback) { return length ? length : fallback; }

// Counts the token's symbols except a far match's low-bits symbol, which
// depends on the matches around it; gives that match's low bits, or -1.
int CountSymbols(const LzToken& t, uint32_t* counts) {
  switch (t.kind) {
    // A literal's byte value is carried in length and serves directly as its main symbol.
    case LzTokenKind::Literal: counts[t.length]++; break;
    case LzTokenKind::LastMatch: counts[kSymLastMatch]++; break;
    case LzTokenKind::FilterRecord: counts[kSymFilterRecord]++; break;
    case LzTokenKind::ShortMatch: counts[kSymShortMatch + ShortDistSlot(t.distance - 1)]++; break;
    case LzTokenKind::RepMatch:
      counts[kSymRepMatch + t.repIndex]++;
      counts[kRepLenOffset + LengthSlot(t.length - 2)]++;
      break;
    case LzTokenKind::Match: {
      uint32_t code = t.distance - 1;
      int slot = DistSlot(code);
      counts[kSymMatch + LengthSlot(t.length - LengthBonus(t.distance) - kMinMatch)]++;
      counts[kDistOffset + slot]++;
      // Distance slots above 9 send their low 4 bits through the low-bits table rather than as raw
      // bits, matching WriteTokens.
      if (slot > 9) return int(code & 15);
      break;
    }
  }
  return -1;
}

// The bytes a block spans at most (longer ones seldom pay and cost time to
// weigh), and what a table set costs beyond its symbols (about what headers
// take).
constexpr uint32_t kMaxSplitBlock = 65536;
constexpr double kTableSetBits = 1200;

// c * log2(c), tabled for the counts blocks usually have.
double CountBits(uint32_t c) {
  static const std::vector<float> table = [] {
    std::vector<float> t(1 << 16);
    // t[0] stays 0, the limit of c * log2(c) at 0, so symbols with no count add nothing.
    for (size_t i = 1; i < t.size(); i++) t[i] = float(double(i) * std::log2(double(i)));
    return t;
  }();
  return c < table.size() ? table[c] : double(c) * std::log2(double(c));
}

struct SymbolCount {
  uint16_t symbol;
  uint8_t table;
  uint32_t count;
};

// Gives the table index 0..3 of a symbol in the joined array by counting the table offsets it has
// reached.
uint8_t TableOf(int symbol) {
  return uint8_t((symbol >= kDistOffset) + (symbol >= kLowDistOffset) + (symbol >= kRepLenOffset));
}

}  // namespace

struct LzBlockWriter::Plan {
  uint32_t counts[kTableLengths];
  std::vector<int8_t> lowSymbols;  // per far match: the low-bits symbol, or -1 for none
  // The last low bits sent; if the tables are kept, the next block's repeat check starts from this
  // value.
  int endLowBits;
};

// Prices used before any table exists: literals are priced from a Huffman code built over the
// bytes themselves, with unused bytes at 12 bits, and the other symbols take fixed guesses.
void LzPrices::Estimate(const uint8_t* data, size_t size) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  uint8_t lengths[256];
  BuildCodeLengths(counts, 256, kMaxCodeLength, lengths);
  for (int i = 0; i < 256; i++) main[i] = PriceOr(lengths[i], 12);
  main[256] = 12;
  main[257] = 15;
  main[kSymLastMatch] = 9;
  main[kSymRepMatch] = 6;
  for (int i = 1; i < 4; i++) main[kSymRepMatch + i] = 8;
  for (int i = 0; i < 8; i++) main[kSymShortMatch + i] = 9;
  for (int i = 0; i < 28; i++) main[kSymMatch + i] = uint8_t(7 + i / 6);
  for (int i = 0; i < kDistSymbols; i++) dist[i] = 6;
  for (int i = 0; i < kLowDistSymbols; i++) lowDist[i] = 4;
  for (int i = 0; i < kRepLenSymbols; i++) repLen[i] = uint8_t(2 + i / 5);
}

// Prices taken from real table lengths; symbols with no code get the fallbacks given here.
void LzPrices::FromLengths(const uint8_t* lengths) {
  for (int i = 0; i < kMainSymbols; i++) main[i] = PriceOr(lengths[i], 14);
  for (int i = 0; i < kDistSymbols; i++) dist[i] = PriceOr(lengths[kDistOffset + i], 10);
  for (int i = 0; i < kLowDistSymbols; i++) lowDist[i] = PriceOr(lengths[kLowDistOffset + i], 7);
  for (int i = 0; i < kRepLenSymbols; i++) repLen[i] = PriceOr(lengths[kRepLenOffset + i], 8);
}

// All-zero lengths also leave the next header an empty delta base, so its deltas equal the
// lengths.
void LzBlockWriter::Reset() {
  memset(lengths_, 0, sizeof lengths_);
  memset(codes_, 0, sizeof codes_);
  haveTables_ = false;
  needHeader_ = true;
  prevLowBits_ = 0;
}

// A non-solid file drops the tables. A solid file keeps them and needs a header only if none has
// been written.
void LzBlockWriter::StartFile(bool solid) {
  if (!solid) Reset();
  needHeader_ = !haveTables_;
}

// Returns false until a header has been written, and again after EndForOtherBlock or a non-solid
// StartFile.
bool LzBlockWriter::CurrentPrices(LzPrices& prices) const {
  if (!haveTables_) return false;
  prices.FromLengths(lengths_);
  return true;
}

// Prices a token run as if it got fresh tables of its own, with the low-bits repeat starting from
// 0.
void LzBlockWriter::PriceTokens(const LzToken* tokens, size_t count, LzPrices& prices) const {
  Plan plan;
  PlanLowDist(tokens, count, 0, plan);
  uint8_t lengths[kTableLengths];
  BuildTableLengths(plan.counts, lengths);
  prices.FromLengths(lengths);
}

void LzBlockWriter::PlanLowDist(const LzToken* tokens, size_t count, int startLowBits,
                                Plan& plan) const {
  memset(plan.counts, 0, sizeof plan.counts);
  // End of block is counted once, because every block ends with it, so it always gets a code.
  plan.counts[kSymEndOfBlock] = 1;
  std::vector<uint8_t> lows;
  for (size_t i = 0; i < count; i++) {
    int low = CountSymbols(tokens[i], plan.counts);
    if (low >= 0) lows.push_back(uint8_t(low));
  }
  // The repeat symbol binds the next 15 far matches to the same low bits,
  // so it is used only where that holds within this block.
  plan.lowSymbols.assign(lows.size(), -1);
  int prev = startLowBits, repeat = 0;
  // For example, with prev 5 and the next kLowDistRepeatCount low bits all 5, the first of them
  // gets the repeat symbol and the rest stay -1, which writes nothing for them. A run that would
  // cross the block's end is sent value by value. A repeat leaves prev unchanged.
  for (size_t j = 0; j < lows.size(); j++) {
    if (repeat > 0) {
      repeat--;
      continue;
    }
    bool run = j + kLowDistRepeatCount <= lows.size();
    for (size_t k = j; run && k < j + kLowDistRepeatCount; k++) run = lows[k] == prev;
    if (run) {
      plan.lowSymbols[j] = kSymLowDistRepeat;
      repeat = kLowDistRepeatCount - 1;
    } else {
      plan.lowSymbols[j] = int8_t(lows[j]);
      prev = lows[j];
    }
    plan.counts[kLowDistOffset + plan.lowSymbols[j]]++;
  }
  // WriteBlock stores this as prevLowBits_ for the next block.
  plan.endLowBits = prev;
}

// Cuts the tokens into steps that close once step bytes are reached, so a step may overrun by part
// of a token and the last step may be short. It then finds the cheapest grouping of consecutive
// steps into blocks of at most kMaxSplitBlock / step steps; with step 4096 that is 16. Returns the
// token index where each block ends, in ascending order, with tokens.size() last; with no tokens
// it returns {0}.
std::vector<size_t> LzBlockWriter::SplitPoints(const std::vector<LzToken>& tokens, uint32_t step) {
  std::vector<size_t> bounds{0};  // the token index where each step begins
  uint32_t bytes = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    bytes += TokenBytes(tokens[i]);
    if (bytes >= step) {
      bounds.push_back(i + 1);
      bytes = 0;
    }
  }
  // Adds the end of a last, partial step.
  if (bounds.back() != tokens.size()) bounds.push_back(tokens.size());
  const size_t steps = bounds.size() - 1;
  const size_t maxSteps = kMaxSplitBlock / step;
  // Each step's counts, sparse: a step leaves many symbols unused.
  std::vector<SymbolCount> counts;
  std::vector<size_t> stepFrom{0};
  uint32_t stepCounts[kTableLengths];
  for (size_t k = 0; k < steps; k++) {
    memset(stepCounts, 0, sizeof stepCounts);
    for (size_t i = bounds[k]; i < bounds[k + 1]; i++) CountSymbols(tokens[i], stepCounts);
    for (int symbol = 0; symbol < kTableLengths; symbol++)
      if (stepCounts[symbol]) counts.push_back({uint16_t(symbol), TableOf(symbol), stepCounts[symbol]});
    // Entries stepFrom[k] up to stepFrom[k + 1] in counts belong to step k.
    stepFrom.push_back(counts.size());
  }
  // Shortest path over the steps: cheapest[j] codes steps [0, j), its last
  // block starting at step blockFrom[j]. A block's ideal size is
  // sum of total * log2(total) per table less sum of count * log2(count),
  // kept up to date as steps join it.
  std::vector<double> cheapest(steps + 1, HUGE_VAL);
  std::vector<size_t> blockFrom(steps + 1, 0);
  cheapest[0] = 0;
  uint32_t merged[kTableLengths];
  for (size_t i = 0; i < steps; i++) {
    memset(merged, 0, sizeof merged);
    uint32_t totals[4] = {};
    double symbolBits = 0;
    // Growing the block from step i one step at a time updates symbolBits using only the symbols
    // the new step uses.
    for (size_t j = i + 1; j <= std::min(steps, i + maxSteps); j++) {
      for (size_t k = stepFrom[j - 1]; k < stepFrom[j]; k++) {
        const SymbolCount& c = counts[k];
        symbolBits -= CountBits(merged[c.symbol]);
        merged[c.symbol] += c.count;
        symbolBits += CountBits(merged[c.symbol]);
        totals[c.table] += c.count;
      }
      // Estimated cost of the blocks before step i plus this block: its table-set cost, plus total
      // * log2(total) summed over the tables, minus the symbol term.
      double bits = cheapest[i] + kTableSetBits - symbolBits;
      for (uint32_t total : totals) bits += CountBits(total);
      // Only a strictly cheaper cost replaces the best, so on ties the earliest start, which gives
      // the longer last block, is kept.
      if (bits < cheapest[j]) {
        cheapest[j] = bits;
        blockFrom[j] = i;
      }
    }
  }
  std::vector<size_t> ends;
  // Walks back from the last step along each block's start, collecting the block ends.
  for (size_t j = steps; j > 0; j = blockFrom[j]) ends.push_back(bounds[j]);
  if (ends.empty()) ends.push_back(0);
  std::reverse(ends.begin(), ends.end());
  return ends;
}

// Fresh tables come from a plan whose low bits start at 0, as any block with a new header does.
void LzBlockWriter::WriteBlock(const std::vector<LzToken>& tokens, BitWriter& out,
                               const std::vector<std::vector<uint8_t>>& records) {
  Plan fresh;
  PlanLowDist(tokens.data(), tokens.size(), 0, fresh);
  uint8_t lengths[kTableLengths];
  BuildTableLengths(fresh.counts, lengths);

  if (!needHeader_) {
    Plan kept;
    PlanLowDist(tokens.data(), tokens.size(), prevLowBits_, kept);
    uint64_t keptBits = 0, freshBits = 0;
    bool usable = true;
    for (int i = 0; i < kTableLengths; i++) {
      // The kept tables are usable only if every symbol this block needs has a code in them.
      if (kept.counts[i] != 0 && lengths_[i] == 0) usable = false;
      keptBits += uint64_t(kept.counts[i]) * lengths_[i];
      freshBits += uint64_t(fresh.counts[i]) * lengths[i];
    }
    HeaderPlan header;
    PlanHeader(lengths, lengths_, header);
    // The fresh side also pays for its header (estimated with the current lengths as delta base),
    // the end-of-block symbol and the flag bit that switching needs; ties keep the current tables.
    freshBits += header.bits + lengths_[kSymEndOfBlock] + 1;
    if (usable && keptBits <= freshBits) {
      WriteTokens(tokens, kept, out, records);
      prevLowBits_ = kept.endLowBits;
      return;
    }
    // New tables within the file: end of block, then "tables follow".
    out.WriteBits(codes_[kSymEndOfBlock], lengths_[kSymEndOfBlock]);
    out.WriteBits(1, 1);
  }
  // Reached at a file start without tables, after EndForOtherBlock, or when fresh tables cost
  // less; WriteHeader installs lengths_ and codes_ before the tokens use them.
  WriteHeader(lengths, out);
  WriteTokens(tokens, fresh, out, records);
  prevLowBits_ = fresh.endLowBits;
}

// Plans the header both as deltas from the current lengths and as plain lengths, then writes
// whichever is estimated smaller, choosing deltas on a tie.
void LzBlockWriter::WriteHeader(const uint8_t* lengths, BitWriter& out) {
  static const uint8_t kNoBase[kTableLengths] = {};
  HeaderPlan delta, absolute;
  PlanHeader(lengths, lengths_, delta);
  PlanHeader(lengths, kNoBase, absolute);
  bool useDelta = delta.bits <= absolute.bits;
  const HeaderPlan& plan = useDelta ? delta : absolute;

  out.AlignToByte();
  out.WriteBits(useDelta ? 1 : 0, 2);  // an LZ block; whether lengths are deltas
  WriteCodeLengths(plan.codeLengths, out);
  uint16_t codes[kLengthsSymbols];
  AssignCodes(plan.codeLengths, kLengthsSymbols, codes);
  for (const LengthCode& c : plan.codes) {
    out.WriteBits(codes[c.symbol], plan.codeLengths[c.symbol]);
    if (c.extraBits) out.WriteBits(c.extra, c.extraBits);
  }
  // The new lengths become both the tables for the coming tokens and the base for the next
  // header's deltas.
  memcpy(lengths_, lengths, kTableLengths);
  AssignCodes(lengths_, kMainSymbols, codes_);
  AssignCodes(lengths_ + kDistOffset, kDistSymbols, codes_ + kDistOffset);
  AssignCodes(lengths_ + kLowDistOffset, kLowDistSymbols, codes_ + kLowDistOffset);
  AssignCodes(lengths_ + kRepLenOffset, kRepLenSymbols, codes_ + kRepLenOffset);
  haveTables_ = true;
  needHeader_ = false;
}

void LzBlockWriter::WriteTokens(const std::vector<LzToken>& tokens, const Plan& plan, BitWriter& out,
                                const std::vector<std::vector<uint8_t>>& records) const {
  // Each symbol is written with the code and length of the tables last set by WriteHeader.
  auto put = [&](int symbol) { out.WriteBits(codes_[symbol], lengths_[symbol]); };
  // This counts far matches, in token order, to stay aligned with plan.lowSymbols, which
  // PlanLowDist built from these same tokens.
  size_t far = 0;
  for (const LzToken& t : tokens) {
    switch (t.kind) {
      case LzTokenKind::Literal: put(t.length); break;
      case LzTokenKind::LastMatch: put(kSymLastMatch); break;
      case LzTokenKind::FilterRecord:
        put(kSymFilterRecord);
        // A filter record's distance indexes records; the record's bytes follow the symbol, 8 bits
        // each.
        for (uint8_t b : records[t.distance]) out.WriteBits(b, 8);
        break;
      case LzTokenKind::ShortMatch: {
        uint32_t code = t.distance - 1;
        int slot = ShortDistSlot(code);
        put(kSymShortMatch + slot);
        out.WriteBits(code - kShortDistBase[slot], kShortDistBits[slot]);
        break;
      }
      case LzTokenKind::RepMatch: {
        int slot = LengthSlot(t.length - 2);
        put(kSymRepMatch + t.repIndex);
        put(kRepLenOffset + slot);
        // Repeat lengths count from 2 and are coded with the repeat-length table.
        if (kLengthBits[slot]) out.WriteBits(t.length - 2 - kLengthBase[slot], kLengthBits[slot]);
        break;
      }
      case LzTokenKind::Match: {
        uint32_t value = t.length - LengthBonus(t.distance) - kMinMatch;
        int slot = LengthSlot(value);
        put(kSymMatch + slot);
        if (kLengthBits[slot]) out.WriteBits(value - kLengthBase[slot], kLengthBits[slot]);
        uint32_t code = t.distance - 1;
        int distSlot = DistSlot(code);
        int bits = DistSlotBits(distSlot);
        put(kDistOffset + distSlot);
        uint32_t extra = code - DistSlotBase(distSlot);
        // For far slots the extra bits above the low 4 go raw first, then the low 4 as a low-bits
        // symbol, or nothing when a repeat symbol already covers them.
        if (distSlot > 9) {
          if (bits > 4) out.WriteBits(extra >> 4, bits - 4);
          int low = plan.lowSymbols[far++];
          if (low >= 0) put(kLowDistOffset + low);
        } else if (bits > 0) {
          out.WriteBits(extra, bits);
        }
        break;
      }
    }
  }
}

void LzBlockWriter::EndFile(BitWriter& out) {
  // A file with no header yet gets an empty block, so the end-of-block symbol has a code; those
  // tables are then what a solid successor keeps.
  if (needHeader_) WriteBlock({}, out);
  out.WriteBits(codes_[kSymEndOfBlock], lengths_[kSymEndOfBlock]);
  out.WriteBits(0, 2);  // the file ends; the tables stay for a solid successor
  out.AlignToByte();
}

void LzBlockWriter::EndForOtherBlock(BitWriter& out) {
  // When a block is open, it is closed with a 1 flag; with no header written there is nothing to
  // close.
  if (!needHeader_) {
    out.WriteBits(codes_[kSymEndOfBlock], lengths_[kSymEndOfBlock]);
    out.WriteBits(1, 1);  // a new block follows in this file
  }
  // The decoder keeps the lengths as the next set's base but not as tables.
  haveTables_ = false;
  // Forces the next WriteBlock to write a header, whose deltas use the lengths_ still held here.
  needHeader_ = true;
  out.AlignToByte();
}

}  // namespace tev
