// Chooses the tokens for the data: greedy or lazy matching driven by symbol
// costs for the fast levels, a shortest-path parse over costs for the best.
#pragma once
#include <stdint.h>

#include <vector>

#include "pack/lz_block_writer.h"
#include "pack/lz_tokens.h"
#include "pack/match_finder.h"
#include "pack/tree_match_finder.h"

namespace tev {

struct LzParseLevel {
  int searchDepth;      // positions one search visits at most
  uint32_t niceLength;  // a match this long is taken without looking further
  bool lazy;            // a match waits while the next position offers a better one
  bool optimal;
  int optimalPasses;    // parses per block: from 2, a trial parse prices the next, and each further
                        // parse is priced by the one before
};

// Where a parse runs in the encoder's buffer: [pos, parseEnd) are the
// positions a token may start at, matches may reach dataEnd, and distances
// may reach back to historyStart.
struct LzParseRange {
  const uint8_t* buf;
  int32_t historyStart;
  int32_t pos;
  int32_t parseEnd;
  int32_t dataEnd;
};

class LzParser {
 public:
  // Allocates the finder; nothing is history yet.
  void Init(const LzParseLevel& level);
  void Slide(int32_t shift);
  // Appends tokens from range.pos up to at least range.parseEnd and returns
  // the position after the last one; state follows the tokens.
  int32_t Parse(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                std::vector<LzToken>& tokens);

 private:
  struct Candidate {
    LzToken token;
    int32_t saving;  // bits saved against coding the bytes as literals
  };
  struct Node {
    uint32_t cost;
    int32_t from;
    LzToken token;
    // When set, the arrival is this match, one literal, then token: a
    // repeat of the match's distance. The literal's position keeps its own
    // cheapest arrival, which may not leave that distance to repeat.
    bool afterMatch;
    LzToken match;
    LzRepState state;
  };

  int32_t ParseLazy(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                    std::vector<LzToken>& tokens);
  int32_t ParseOptimal(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                       std::vector<LzToken>& tokens);
  int32_t OptimalChunk(const LzParseRange& range, int32_t pos, const LzPrices& prices,
                       LzRepState& state, std::vector<LzToken>& tokens);
  Candidate BestAt(const LzParseRange& range, int32_t pos, const LzPrices& prices,
                   const LzRepState& state);
  // The matches at pos for the shortest-path parse, searched once and
  // kept: a second parse of a block looks at the same positions again.
  const LzMatch* FindAt(const LzParseRange& range, int32_t pos, uint32_t maxLength, int& count);
  // The lazy parse revisits only the position it searched last.
  const LzMatch* FindAtOnce(const LzParseRange& range, int32_t pos, uint32_t maxLength, int& count);
  void PassOverMatch(const LzParseRange& range, int32_t pos, uint32_t length);
  void DropStoredBefore(int32_t pos);
  void InsertUpTo(const LzParseRange& range, int32_t end);
  void PrefetchAhead(const LzParseRange& range, int32_t pos) const;
  void PriceLengths(const LzPrices& prices);

  LzParseLevel level_{};
  MatchFinder chainFinder_;  // the fast levels
  TreeMatchFinder treeFinder_;  // the shortest-path levels
  int32_t insertedUpTo_ = 0;  // every position below this is in the finder or passed over
  int32_t lastSearched_ = -1;  // the fast levels: the position found_ holds the matches of
  int lastCount_ = 0;
  // Stored match lists of the positions storeBase_ onwards, in order:
  // position storeBase_ + k owns stored_[storeIndex_[k] .. storeIndex_[k + 1]).
  int32_t storeBase_ = 0;
  std::vector<uint32_t> storeIndex_;
  std::vector<LzMatch> stored_;
  LzMatch found_[MatchFinder::kMaxMatchesPerPosition];
  std::vector<int32_t> literalCost_;  // prefix sums of literal prices over a block
  std::vector<Node> nodes_;
  // The block's prices by length: of a new distance's length part for each
  // distance bonus, and of each recent distance's match as a whole.
  uint32_t matchLengthPrice_[3][kMaxMatch + 1];
  uint32_t repMatchPrice_[4][kMaxRepMatch + 1];
};

}  // namespace tev
