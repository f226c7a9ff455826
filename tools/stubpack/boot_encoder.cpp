/*
 * Packs a byte buffer into literal and match tokens coded bit by bit with an adaptive binary range
 * coder over a BootModel. FindMatches first lists candidate earlier copies for every position from
 * exact two-byte chains. Parse picks the cheapest token path under bit prices taken from the
 * model, and EncodeTokens codes that path while adapting the model from its initial values.
 * BootEncode runs parse and coding kParsePasses times, each pricing with the model the previous
 * coding left, and keeps the smallest output; BootApplyCallTransform is a separate in-place byte
 * rewrite.
 */
#include "boot_encoder.h"

#include <algorithm>
#include <limits>

#include "boot/boot_codec.h"

namespace tev {
namespace {

// Caps a single match at 65,536 bytes.
constexpr uint32_t kMaxMatch = 1 << 16;
// Matches at least this long are taken whole: it keeps long runs linear.
constexpr uint32_t kTakeWholeLength = 128;
// Bounds how far back along a key's chain each position searches.
constexpr unsigned kChainDepth = 2048;
constexpr int kParsePasses = 3;

class RangeEncoder {
 public:
  void Encode(unsigned bit, BootProb* prob) {
    // The range is split in proportion to the chance of zero out of 2^16: with range 0xFFFFFFFF
    // and chance 0x8000 the bound is 0xFFFF * 0x8000 = 0x7FFF8000, about half; a zero keeps the
    // lower part, a one moves low past it.
    const uint32_t bound = (range_ >> 16) * BootChanceOfZero(*prob);
    if (bit == 0) {
      range_ = bound;
    } else {
      low_ += bound;
      range_ -= bound;
    }
    BootAdapt(prob, bit);
    if (low_ >> 32) {
      // The carry runs back through the bytes already out; it never passes
      // the first, since the coded interval stays below 1.
      for (size_t i = out_.size(); i-- > 0;) {
        if (++out_[i] != 0) break;
      }
      // The carry has been added into the bytes already written, so only the low 32 bits remain.
      low_ &= 0xFFFFFFFF;
    }
    // Shifts the top byte of low out while the range is below kBootRangeTop, keeping enough range
    // for the 16-bit split above.
    while (range_ < kBootRangeTop) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ = (low_ << 8) & 0xFFFFFFFF;
      range_ <<= 8;
    }
  }

  std::vector<uint8_t> Finish() {
    // Four bytes flush all 32 bits of low, fixing the final interval.
    for (int i = 0; i < 4; ++i, low_ = (low_ << 8) & 0xFFFFFFFF) out_.push_back(static_cast<uint8_t>(low_ >> 24));
    return std::move(out_);
  }

 private:
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  std::vector<uint8_t> out_;
};

// BitCount(1) is 0 and BitCount(5) is 2; BitCount(0) is also 0, so 0 and 1 cannot be told apart.
unsigned BitCount(uint32_t value) {  // bits below the leading one
  unsigned bits = 0;
  while (value >> (bits + 1)) ++bits;
  return bits;
}

// Codes the bit count in unary, then the bits below the leading one in a tree keyed by count and
// prefix; 5 (101) gives 1, 1, 0, then 0 under prefix 1 and 1 under prefix 2. Values must be at
// least 1.
void EncodeNumber(RangeEncoder& rc, BootProb* probs, uint32_t value) {
  const unsigned bits = BitCount(value);
  for (unsigned i = 0; i < bits; ++i) rc.Encode(1, &probs[BootNumberUnarySlot(i)]);
  // At the largest bit count the closing zero is implied and left out.
  if (bits < kBootNumberMaxBits) rc.Encode(0, &probs[BootNumberUnarySlot(bits)]);
  uint32_t soFar = 1;
  for (unsigned left = bits; left > 0; --left) {
    const unsigned bit = (value >> (left - 1)) & 1;
    rc.Encode(bit, &probs[BootNumberBitSlot(bits, soFar)]);
    soFar = soFar * 2 + bit;
  }
}

struct Token {
  uint32_t length;  // 0 for a literal
  uint32_t distance;
  bool repeat;
};

void InitModel(BootModel* model) {
  // Fills the whole model as one run of uint16_t, so every probability starts at kBootProbInit.
  std::fill_n(reinterpret_cast<uint16_t*>(model), sizeof(BootModel) / sizeof(uint16_t), kBootProbInit);
}

// Codes the tokens with the adaptive model; `model` ends as the coder left it.
std::vector<uint8_t> EncodeTokens(const std::vector<uint8_t>& data, const std::vector<Token>& tokens, BootModel* model) {
  InitModel(model);
  RangeEncoder rc;
  // The recent token kinds as bits, 0 for a literal and 1 for a match, cut to kBootStates - 1.
  unsigned state = 0;
  size_t pos = 0;
  uint32_t distance = 0;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      rc.Encode(0, &model->isMatch[state]);
      BootProb* literal = model->literal[BootLiteralContext(data.data(), pos, state, distance)];
      unsigned symbol = 1;
      for (int bit = 7; bit >= 0; --bit) {
        const unsigned b = (data[pos] >> bit) & 1;
        rc.Encode(b, &literal[symbol]);
        symbol = symbol * 2 + b;
      }
      ++pos;
      state = (state << 1) & (kBootStates - 1);
      continue;
    }
    rc.Encode(1, &model->isMatch[state]);
    // Offset so the shortest match length codes as 1.
    EncodeNumber(rc, model->length, t.length - kBootMinMatch + 1);
    rc.Encode(t.repeat ? 1 : 0, &model->isRepeat[state]);
    // A repeat codes no distance: it reuses the previous match's.
    if (!t.repeat) EncodeNumber(rc, model->distance[BootDistanceTable(t.length)], t.distance);
    pos += t.length;
    distance = t.distance;
    state = ((state << 1) | 1) & (kBootStates - 1);
  }
  return rc.Finish();
}

// Costs in 1/256 bit, in integers: the parse, and so the packed stub, come
// out the same whatever the host's floating point.
using Cost = uint64_t;

// -log2(chance / 2^16) for a chance in [1, 2^16): the integer part from the
// leading bit, the fraction bit by bit by squaring.
Cost Bits(uint32_t chance) {
  unsigned exponent = 0;
  while (chance >> (exponent + 1)) ++exponent;
  // chance 0x8000 gives exponent 15 and a mantissa of exactly 1, so 256 (one bit); chance 0x4000
  // gives 512.
  uint64_t mantissa = static_cast<uint64_t>(chance) << (30 - exponent);  // [1, 2) in Q30
  uint32_t fraction = 0;
  for (int bit = 7; bit >= 0; --bit) {
    // Squaring doubles the logarithm; a square of 2 or more means the next fraction bit is 1 and
    // is halved back into [1, 2). The square stays below 2^62.
    mantissa = (mantissa * mantissa) >> 30;
    if (mantissa >= (uint64_t{2} << 30)) {
      mantissa >>= 1;
      fraction |= 1u << bit;
    }
  }
  return (16 - exponent) * 256 - fraction;
}

// Bit costs under a frozen model, for the parse.
class Prices {
 public:
  // Literal costs are precomputed per context and byte; the other prices read the referenced model
  // at call time, so it must stay unchanged while the parse runs.
  explicit Prices(const BootModel& model) : model_(model) {
    for (unsigned c = 0; c < kBootLiteralContexts; ++c) {
      for (unsigned byte = 0; byte < 256; ++byte) {
        Cost cost = 0;
        unsigned symbol = 1;
        for (int bit = 7; bit >= 0; --bit) {
          const unsigned b = (byte >> bit) & 1;
          cost += Bit(b, model.literal[c][symbol]);
          symbol = symbol * 2 + b;
        }
        literal_[c][byte] = cost;
      }
    }
  }

  static Cost Bit(unsigned bit, const BootProb& prob) {
    const uint32_t zero = BootChanceOfZero(prob);
    // A one is priced by the complement of the chance of zero.
    return Bits(bit ? 0x10000 - zero : zero);
  }
  Cost Literal(unsigned context, uint8_t byte) const { return literal_[context][byte]; }
  Cost IsMatch(unsigned state, unsigned bit) const { return Bit(bit, model_.isMatch[state]); }
  Cost IsRepeat(unsigned state, unsigned bit) const { return Bit(bit, model_.isRepeat[state]); }
  Cost Length(uint32_t length) const { return Number(model_.length, length - kBootMinMatch + 1); }
  Cost Distance(uint32_t length, uint32_t distance) const {
    return Number(model_.distance[BootDistanceTable(length)], distance);
  }

 private:
  static Cost Number(const BootProb* probs, uint32_t value) {
    const unsigned bits = BitCount(value);
    Cost cost = 0;
    for (unsigned i = 0; i < bits; ++i) cost += Bit(1, probs[BootNumberUnarySlot(i)]);
    if (bits < kBootNumberMaxBits) cost += Bit(0, probs[BootNumberUnarySlot(bits)]);
    uint32_t soFar = 1;
    for (unsigned left = bits; left > 0; --left) {
      const unsigned bit = (value >> (left - 1)) & 1;
      cost += Bit(bit, probs[BootNumberBitSlot(bits, soFar)]);
      soFar = soFar * 2 + bit;
    }
    return cost;
  }

  const BootModel& model_;
  Cost literal_[kBootLiteralContexts][256];
};

uint32_t MatchLength(const std::vector<uint8_t>& data, size_t pos, size_t from) {
  // from lies before pos and the copy may overlap it, so distance 1 repeats a run: in "aaaa", pos
  // 1 against 0 gives 3.
  const size_t limit = std::min<size_t>(data.size() - pos, kMaxMatch);
  size_t n = 0;
  while (n < limit && data[from + n] == data[pos + n]) ++n;
  return static_cast<uint32_t>(n);
}

struct Match {
  uint32_t length;
  uint32_t distance;
};

// For each position, the nearest match of each new best length: rising
// lengths at rising distances.
std::vector<std::vector<Match>> FindMatches(const std::vector<uint8_t>& data) {
  std::vector<std::vector<Match>> matches(data.size());
  // Heads are indexed by the exact two-byte key; previous links each position to the earlier one
  // with the same key.
  std::vector<int64_t> head(1 << 16, -1);
  std::vector<int64_t> previous(data.size(), -1);
  // Positions with fewer than kBootMinMatch bytes left get no candidates.
  for (size_t pos = 0; pos + kBootMinMatch <= data.size(); ++pos) {
    const unsigned key = data[pos] | data[pos + 1] << 8;
    // Inside a match taken whole the parse looks at nothing else: its
    // remainder is enough, and keeps runs from costing their square.
    if (pos > 0 && !matches[pos - 1].empty() && matches[pos - 1].back().length > kTakeWholeLength) {
      const Match& longest = matches[pos - 1].back();
      // If position 1000 took 300 bytes at distance 7, position 1001 gets 299 at distance 7.
      matches[pos].push_back({longest.length - 1, longest.distance});
      previous[pos] = head[key];
      head[key] = static_cast<int64_t>(pos);
      continue;
    }
    uint32_t best = kBootMinMatch - 1;
    unsigned depth = 0;
    for (int64_t from = head[key]; from >= 0 && depth < kChainDepth; from = previous[from], ++depth) {
      const uint32_t length = MatchLength(data, pos, static_cast<size_t>(from));
      // Only lengths beyond every nearer candidate are kept, which makes each list rise in both
      // length and distance.
      if (length > best) {
        best = length;
        matches[pos].push_back({length, static_cast<uint32_t>(pos - from)});
        // Nothing longer can be found, so the chain walk ends.
        if (length == data.size() - pos || length == kMaxMatch) break;
      }
    }
    previous[pos] = head[key];
    head[key] = static_cast<int64_t>(pos);
  }
  return matches;
}

// The cheapest token sequence under `prices`, each position reached by its
// cheapest path, whose last distance and state it keeps.
std::vector<Token> Parse(const std::vector<uint8_t>& data, const std::vector<std::vector<Match>>& matches,
                         const Prices& prices) {
  struct Node {
    Cost cost = std::numeric_limits<Cost>::max();
    size_t from = 0;
    Token token{};
    uint32_t lastDistance = 0;
    unsigned state = 0;
  };
  const size_t n = data.size();
  std::vector<Node> nodes(n + 1);
  nodes[0].cost = 0;
  auto relax = [&](size_t from, size_t to, Cost cost, Token token, uint32_t lastDistance, unsigned state) {
    // Strict comparison keeps the first of equal costs: the literal, then repeats, then new
    // matches.
    if (cost < nodes[to].cost) nodes[to] = Node{cost, from, token, lastDistance, state};
  };
  for (size_t pos = 0; pos < n; ++pos) {
    // The reference stays valid: relax only writes later nodes and the vector never grows.
    const Node& here = nodes[pos];
    const Cost cost = here.cost;
    const unsigned state = here.state;
    const unsigned literalState = (state << 1) & (kBootStates - 1);
    const unsigned matchState = ((state << 1) | 1) & (kBootStates - 1);
    relax(pos, pos + 1, cost + prices.IsMatch(state, 0) + prices.Literal(BootLiteralContext(data.data(), pos, state, here.lastDistance), data[pos]),
          Token{0, 0, false}, here.lastDistance, literalState);

    const Cost matchCost = cost + prices.IsMatch(state, 1);
    const uint32_t lastDistance = here.lastDistance;
    // A repeat needs an earlier match whose source lies inside the data.
    if (lastDistance != 0 && lastDistance <= pos) {
      const uint32_t repeatLength = MatchLength(data, pos, pos - lastDistance);
      const uint32_t first = repeatLength >= kTakeWholeLength ? repeatLength : kBootMinMatch;
      const Cost repeatCost = matchCost + prices.IsRepeat(state, 1);
      for (uint32_t length = first; length <= repeatLength; ++length) {
        relax(pos, pos + length, repeatCost + prices.Length(length), Token{length, lastDistance, true},
              lastDistance, matchState);
      }
    }
    const std::vector<Match>& found = matches[pos];
    if (found.empty()) continue;
    const Cost newCost = matchCost + prices.IsRepeat(state, 0);
    // Lengths run upward across the list, each priced with the nearest distance reaching it: with
    // 4 at distance 2 and 9 at distance 40, lengths up to 4 use 2 and 5 to 9 use 40. A take-whole
    // longest is the only length tried.
    uint32_t length = found.back().length >= kTakeWholeLength ? found.back().length : kBootMinMatch;
    for (const Match& m : found) {
      for (; length <= m.length; ++length) {
        relax(pos, pos + length, newCost + prices.Length(length) + prices.Distance(length, m.distance),
              Token{length, m.distance, false}, m.distance, matchState);
      }
    }
  }
  std::vector<Token> tokens;
  // The literal edge reaches every position, so each node has a path back to 0; empty data gives
  // no tokens.
  for (size_t pos = n; pos > 0; pos = nodes[pos].from) tokens.push_back(nodes[pos].token);
  std::reverse(tokens.begin(), tokens.end());
  return tokens;
}

}  // namespace

std::vector<uint8_t> BootEncode(const std::vector<uint8_t>& data) {
  const std::vector<std::vector<Match>> matches = FindMatches(data);
  // Each pass prices the parse with the statistics the previous one ended
  // with; the smallest result wins.
  BootModel model;
  InitModel(&model);
  std::vector<uint8_t> best;
  for (int pass = 0; pass < kParsePasses; ++pass) {
    const Prices prices(model);
    const std::vector<Token> tokens = Parse(data, matches, prices);
    // EncodeTokens resets the model and adapts it, after the prices holding it are no longer used.
    std::vector<uint8_t> packed = EncodeTokens(data, tokens, &model);
    // Equal sizes keep the earlier pass.
    if (pass == 0 || packed.size() < best.size()) best = std::move(packed);
  }
  return best;
}

void BootApplyCallTransform(uint8_t* code, size_t size) {
  // A 0xE8 byte at i = 10 followed by 0x00000010 gets 15 added, giving 0x0000001F; sums wrap at
  // 2^32.
  for (size_t i = 0; i + 5 <= size; ++i) {
    if (code[i] != 0xE8) continue;
    uint8_t* field = code + i + 1;
    uint32_t value = field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24;
    value += static_cast<uint32_t>(i + 5);
    for (int k = 0; k < 4; ++k, value >>= 8) field[k] = static_cast<uint8_t>(value);
    // The rewritten field is skipped, so its bytes never start another rewrite.
    i += 4;
  }
}

}  // namespace tev
