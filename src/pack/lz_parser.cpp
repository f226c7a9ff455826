#include "pack/lz_parser.h"

#include <algorithm>

namespace tev {

namespace {

constexpr int32_t kOptimalChunk = 4096;  // positions one shortest-path search spans at most
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kFullyInsertedMatch = 64;  // the fast levels insert all of a match shorter than this
constexpr int32_t kInsertedEnds = 16;
// How far ahead of the position it works at the fast levels' finder starts
// loading rows: far enough for a row to arrive from memory in time.
constexpr int32_t kPrefetchDistance = 8;
// A distance of each bonus class: none, one, two.
constexpr uint32_t kBonusDistance[3] = {1, 0x2000, 0x40000};

LzToken MakeToken(LzTokenKind kind, uint32_t length, uint32_t distance, int repIndex = 0) {
  return LzToken{kind, uint8_t(repIndex), uint16_t(length), distance};
}

}  // namespace

void LzParser::Init(const LzParseLevel& level) {
  level_ = level;
  if (level.optimal)
    treeFinder_.Init(level.searchDepth, level.niceLength);
  else
    chainFinder_.Init(level.searchDepth, level.niceLength);
  // A match, a literal and a repeat may start at the chunk's last position.
  nodes_.resize(kOptimalChunk + kMaxMatch + 1 + kMaxRepMatch + 1);
  insertedUpTo_ = 0;
  lastSearched_ = -1;
  storeBase_ = 0;
  storeIndex_.assign(1, 0);
  stored_.clear();
}

void LzParser::Slide(int32_t shift) {
  if (level_.optimal)
    treeFinder_.Slide(shift);
  else
    chainFinder_.Slide(shift);
  insertedUpTo_ -= shift;
  lastSearched_ -= shift;
  storeBase_ -= shift;
}

void LzParser::InsertUpTo(const LzParseRange& range, int32_t end) {
  for (; insertedUpTo_ < end; insertedUpTo_++) {
    if (level_.optimal) {
      treeFinder_.Insert(range.buf, insertedUpTo_,
                         uint32_t(std::min<int32_t>(range.dataEnd - insertedUpTo_, kMaxMatch)),
                         range.historyStart);
    } else {
      PrefetchAhead(range, insertedUpTo_);
      chainFinder_.Insert(range.buf, insertedUpTo_);
    }
  }
}

void LzParser::PrefetchAhead(const LzParseRange& range, int32_t pos) const {
  if (pos + kPrefetchDistance < range.dataEnd) chainFinder_.Prefetch(range.buf, pos + kPrefetchDistance);
}

// Inside a long match the finder learns only its ends: the middle mostly
// repeats what the history already holds.
void LzParser::PassOverMatch(const LzParseRange& range, int32_t pos, uint32_t length) {
  if (length < kFullyInsertedMatch) return;
  InsertUpTo(range, pos + kInsertedEnds);
  insertedUpTo_ = std::max(insertedUpTo_, pos + int32_t(length) - kInsertedEnds);
}

void LzParser::DropStoredBefore(int32_t pos) {
  int32_t stored = int32_t(storeIndex_.size()) - 1;
  int32_t drop = std::clamp(pos - storeBase_, 0, stored);
  if (drop == stored) {
    storeBase_ = pos;
    storeIndex_.assign(1, 0);
    stored_.clear();
    return;
  }
  uint32_t first = storeIndex_[drop];
  stored_.erase(stored_.begin(), stored_.begin() + first);
  storeIndex_.erase(storeIndex_.begin(), storeIndex_.begin() + drop);
  for (uint32_t& index : storeIndex_) index -= first;
  storeBase_ += drop;
}

const LzMatch* LzParser::FindAtOnce(const LzParseRange& range, int32_t pos, uint32_t maxLength,
                                    int& count) {
  if (pos != lastSearched_) {
    InsertUpTo(range, pos);
    lastCount_ = 0;
    if (insertedUpTo_ == pos) {
      PrefetchAhead(range, pos);
      lastCount_ = chainFinder_.FindMatches(range.buf, pos, maxLength, range.historyStart, found_);
      insertedUpTo_ = pos + 1;
    }
    lastSearched_ = pos;
  }
  count = lastCount_;
  return found_;
}

const LzMatch* LzParser::FindAt(const LzParseRange& range, int32_t pos, uint32_t maxLength,
                                int& count) {
  int32_t k = pos - storeBase_;
  if (k >= 0 && k + 1 < int32_t(storeIndex_.size())) {
    count = int(storeIndex_[k + 1] - storeIndex_[k]);
    return stored_.data() + storeIndex_[k];
  }
  InsertUpTo(range, pos);
  count = 0;
  if (insertedUpTo_ == pos) {
    count = treeFinder_.FindMatches(range.buf, pos, maxLength, range.historyStart, found_);
    insertedUpTo_ = pos + 1;
  }
  // A single parse never comes back to a position.
  if (level_.optimalPasses == 1) return found_;
  // Keep the lists contiguous: positions passed over get empty ones.
  if (storeIndex_.size() == 1) storeBase_ = pos;
  while (storeBase_ + int32_t(storeIndex_.size()) - 1 < pos) storeIndex_.push_back(uint32_t(stored_.size()));
  if (storeBase_ + int32_t(storeIndex_.size()) - 1 == pos) {
    stored_.insert(stored_.end(), found_, found_ + count);
    storeIndex_.push_back(uint32_t(stored_.size()));
  }
  return found_;
}

int32_t LzParser::Parse(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                        std::vector<LzToken>& tokens) {
  DropStoredBefore(range.pos);
  if (level_.optimal) {
    PriceLengths(prices);
    return ParseOptimal(range, prices, state, tokens);
  }
  literalCost_.resize(size_t(range.dataEnd - range.pos) + 1);
  literalCost_[0] = 0;
  for (int32_t i = range.pos; i < range.dataEnd; i++)
    literalCost_[i - range.pos + 1] = literalCost_[i - range.pos] + prices.main[range.buf[i]];
  return ParseLazy(range, prices, state, tokens);
}

// A new distance's price is its length part plus its distance part, so the
// length part is tabled here against a fixed distance of the same bonus and
// the distance part is found once per match.
void LzParser::PriceLengths(const LzPrices& prices) {
  for (int bonus = 0; bonus < 3; bonus++)
    for (uint32_t l = kMinMatch + bonus; l <= uint32_t(kMaxMatch - 2 + bonus); l++)
      matchLengthPrice_[bonus][l] = prices.MatchPrice(l, kBonusDistance[bonus]);
  for (int r = 0; r < 4; r++)
    for (uint32_t l = 2; l <= kMaxRepMatch; l++) repMatchPrice_[r][l] = prices.RepMatchPrice(r, l);
}

LzParser::Candidate LzParser::BestAt(const LzParseRange& range, int32_t pos,
                                     const LzPrices& prices, const LzRepState& state) {
  Candidate best{MakeToken(LzTokenKind::Literal, range.buf[pos], 0), 0};
  uint32_t maxLength = uint32_t(std::min<int32_t>(range.dataEnd - pos, kMaxMatch));
  if (maxLength < 2) return best;
  const uint8_t* cur = range.buf + pos;
  auto literals = [&](uint32_t length) {
    return int32_t(literalCost_[pos - range.pos + length] - literalCost_[pos - range.pos]);
  };
  auto consider = [&](const LzToken& token, uint32_t price) {
    int32_t saving = literals(token.length) - int32_t(price);
    if (saving > best.saving) best = {token, saving};
  };
  const uint32_t reach = uint32_t(pos - range.historyStart);
  for (int r = 0; r < 4; r++) {
    uint32_t d = state.recentDist[r];
    if (d == 0 || d > reach) continue;
    uint32_t len = CommonLength(cur, cur - d, std::min<uint32_t>(maxLength, kMaxRepMatch));
    if (len >= 2) consider(MakeToken(LzTokenKind::RepMatch, len, d, r), prices.RepMatchPrice(r, len));
  }
  if (state.lastLen != 0 && state.lastLen <= maxLength && state.lastDist <= reach &&
      CommonLength(cur, cur - state.lastDist, state.lastLen) == state.lastLen)
    consider(MakeToken(LzTokenKind::LastMatch, state.lastLen, state.lastDist),
             prices.main[kSymLastMatch]);
  int count;
  const LzMatch* found = FindAtOnce(range, pos, maxLength, count);
  for (int i = 0; i < count; i++) {
    const LzMatch& m = found[i];
    if (m.distance > reach) continue;
    if (m.length == 2)
      consider(MakeToken(LzTokenKind::ShortMatch, 2, m.distance), prices.ShortMatchPrice(m.distance));
    else
      consider(MakeToken(LzTokenKind::Match, m.length, m.distance),
               prices.MatchPrice(m.length, m.distance));
  }
  return best;
}

int32_t LzParser::ParseLazy(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                            std::vector<LzToken>& tokens) {
  int32_t pos = range.pos;
  // The best token at pos when a look ahead has already weighed it: a
  // literal leaves the match history as it was.
  Candidate ahead{};
  bool haveAhead = false;
  while (pos < range.parseEnd) {
    Candidate here = haveAhead ? ahead : BestAt(range, pos, prices, state);
    haveAhead = false;
    // A better token a little further on is worth a literal or two first.
    if (level_.lazy && here.token.kind != LzTokenKind::Literal && here.token.length < level_.niceLength &&
        pos + 1 < range.dataEnd) {
      ahead = BestAt(range, pos + 1, prices, state);
      haveAhead = ahead.saving > here.saving;
    }
    if (haveAhead || here.token.kind == LzTokenKind::Literal) {
      tokens.push_back(MakeToken(LzTokenKind::Literal, range.buf[pos], 0));
      pos++;
      continue;
    }
    tokens.push_back(here.token);
    state.Apply(here.token);
    PassOverMatch(range, pos, here.token.length);
    pos += here.token.length;
  }
  InsertUpTo(range, std::min(pos, range.dataEnd));
  return pos;
}

int32_t LzParser::ParseOptimal(const LzParseRange& range, const LzPrices& prices,
                               LzRepState& state, std::vector<LzToken>& tokens) {
  int32_t pos = range.pos;
  while (pos < range.parseEnd) pos = OptimalChunk(range, pos, prices, state, tokens);
  InsertUpTo(range, std::min(pos, range.dataEnd));
  return pos;
}

// One forward shortest-path search: every position keeps its cheapest
// arrival and the match history that arrival leaves. The search ends where
// no arrival reaches past the current position, at the chunk limit, or at a
// match long enough to take at once.
int32_t LzParser::OptimalChunk(const LzParseRange& range, int32_t start, const LzPrices& prices,
                               LzRepState& state, std::vector<LzToken>& tokens) {
  const int32_t limit = std::min(range.parseEnd - start, kOptimalChunk);
  int32_t reach = 0, end = -1;
  nodes_[0].cost = 0;
  nodes_[0].from = -1;
  nodes_[0].state = state;
  auto extend = [&](int32_t to) {
    for (; reach < to; reach++) nodes_[reach + 1].cost = kInfinite;
  };
  auto relax = [&](int32_t from, int32_t to, uint32_t cost, LzTokenKind kind, uint32_t length,
                   uint32_t distance, int repIndex) {
    Node& node = nodes_[to];
    if (cost < node.cost) {
      node.cost = cost;
      node.from = from;
      node.token = MakeToken(kind, length, distance, repIndex);
      node.afterMatch = false;
    }
  };
  // The match [pos, pos + length) at cost, then a literal and a repeat of
  // its distance as far as that goes.
  auto relaxAfterMatch = [&](int32_t from, const LzToken& match, uint32_t cost) {
    const int32_t literalAt = start + from + match.length;
    const int32_t repeatAt = literalAt + 1;
    const int32_t room = std::min<int32_t>(range.dataEnd - repeatAt, kMaxRepMatch);
    if (room < 2) return;
    const uint8_t* p = range.buf + repeatAt;
    uint32_t len = CommonLength(p, p - match.distance, uint32_t(room));
    if (len < 2) return;
    const int32_t to = from + match.length + 1 + int32_t(len);
    extend(to);
    cost += prices.main[range.buf[literalAt]] + repMatchPrice_[0][len];
    Node& node = nodes_[to];
    if (cost < node.cost) {
      node.cost = cost;
      node.from = from;
      node.token = MakeToken(LzTokenKind::RepMatch, len, match.distance, 0);
      node.afterMatch = true;
      node.match = match;
    }
  };
  for (int32_t i = 0;; i++) {
    if (i > 0) {
      Node& node = nodes_[i];
      node.state = nodes_[node.from].state;
      if (node.afterMatch) node.state.Apply(node.match);
      node.state.Apply(node.token);
      if (i == reach || i >= limit) {
        end = i;
        break;
      }
    }
    const int32_t pos = start + i;
    const uint8_t* cur = range.buf + pos;
    const uint32_t maxLength = uint32_t(std::min<int32_t>(range.dataEnd - pos, kMaxMatch));
    const LzRepState& s = nodes_[i].state;
    const uint32_t here = nodes_[i].cost;
    extend(i + 1);
    relax(i, i + 1, here + prices.main[*cur], LzTokenKind::Literal, *cur, 0, 0);
    if (maxLength < 2) continue;
    const uint32_t history = uint32_t(pos - range.historyStart);
    uint32_t longest = 0;
    for (int r = 0; r < 4; r++) {
      uint32_t d = s.recentDist[r];
      if (d == 0 || d > history) continue;
      uint32_t len = CommonLength(cur, cur - d, std::min<uint32_t>(maxLength, kMaxRepMatch));
      extend(i + int32_t(len));
      for (uint32_t l = 2; l <= len; l++)
        relax(i, i + int32_t(l), here + repMatchPrice_[r][l], LzTokenKind::RepMatch, l, d, r);
      if (len >= 2) relaxAfterMatch(i, MakeToken(LzTokenKind::RepMatch, len, d, r), here + repMatchPrice_[r][len]);
      longest = std::max(longest, len);
    }
    if (s.lastLen != 0 && s.lastLen <= maxLength && s.lastDist <= history &&
        CommonLength(cur, cur - s.lastDist, s.lastLen) == s.lastLen) {
      extend(i + int32_t(s.lastLen));
      relax(i, i + int32_t(s.lastLen), here + prices.main[kSymLastMatch], LzTokenKind::LastMatch,
            s.lastLen, s.lastDist, 0);
    }
    int count;
    const LzMatch* found = FindAt(range, pos, maxLength, count);
    if (count > 0 && found[0].distance <= kMaxShortDistance && found[0].distance <= history) {
      extend(i + 2);
      relax(i, i + 2, here + prices.ShortMatchPrice(found[0].distance), LzTokenKind::ShortMatch, 2,
            found[0].distance, 0);
    }
    uint32_t covered = 2;
    for (int k = 0; k < count; k++) {
      const LzMatch& m = found[k];
      if (m.distance > history) continue;
      const int bonus = LengthBonus(m.distance);
      const uint32_t* lengthPrice = matchLengthPrice_[bonus];
      const uint32_t shortest = kMinMatch + bonus;
      const uint32_t distancePrice =
          here + prices.MatchPrice(shortest, m.distance) - lengthPrice[shortest];
      extend(i + int32_t(m.length));
      for (uint32_t l = std::max(covered + 1, shortest); l <= m.length; l++)
        relax(i, i + int32_t(l), distancePrice + lengthPrice[l], LzTokenKind::Match, l, m.distance, 0);
      if (m.length > covered)
        relaxAfterMatch(i, MakeToken(LzTokenKind::Match, m.length, m.distance), distancePrice + lengthPrice[m.length]);
      covered = std::max(covered, m.length);
    }
    longest = std::max(longest, covered);
    if (longest >= level_.niceLength) {
      // Take the long match from here; the cheapest arrival at its end wins.
      end = i + int32_t(longest);
      break;
    }
  }
  // Walk back from the end, then replay the tokens forward.
  size_t first = tokens.size();
  for (int32_t i = end; i > 0; i = nodes_[i].from) {
    const Node& node = nodes_[i];
    tokens.push_back(node.token);
    if (node.afterMatch) {
      const int32_t literalAt = start + node.from + node.match.length;
      tokens.push_back(MakeToken(LzTokenKind::Literal, range.buf[literalAt], 0));
      tokens.push_back(node.match);
    }
  }
  std::reverse(tokens.begin() + first, tokens.end());
  for (size_t k = first; k < tokens.size(); k++) state.Apply(tokens[k]);
  return start + end;
}

}  // namespace tev
