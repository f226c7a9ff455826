// Chooses the tokens for the data: greedy or lazy matching driven by symbol
// costs for the fast levels, a shortest-path parse over costs for the best.
#pragma once
#include <stdint.h>

#include <vector>

#include "pack/lz_block_writer.h"
#include "pack/lz_tokens.h"
#include "pack/match_finder.h"

namespace tev {

struct LzParseLevel {
  int chainDepth;
  uint32_t niceLength;  // a match this long is taken without looking further
  int lookahead;        // lazy evaluation: positions tried after a match (0 = greedy)
  bool optimal;
  int optimalPasses;    // parses per block, each priced by the one before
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
  void Init(const LzParseLevel& level);
  void Reset();
  void Slide(int32_t shift);
  // Appends tokens from range.pos up to at least range.parseEnd and returns
  // the position after the last one; state follows the tokens.
  int32_t Parse(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                std::vector<LzToken>& tokens);

  // For re-parsing a block: the finder's heads and position, saved and put back.
  void Save();
  void Restore();

 private:
  struct Candidate {
    LzToken token;
    int32_t saving;  // bits saved against coding the bytes as literals
  };
  struct Node {
    uint32_t cost;
    int32_t from;
    LzToken token;
    LzRepState state;
  };
  static constexpr int kMatchCacheSlots = 4;  // positions whose matches a lazy parse revisits

  int32_t ParseLazy(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                    std::vector<LzToken>& tokens);
  int32_t ParseOptimal(const LzParseRange& range, const LzPrices& prices, LzRepState& state,
                       std::vector<LzToken>& tokens);
  int32_t OptimalChunk(const LzParseRange& range, int32_t pos, const LzPrices& prices,
                       LzRepState& state, std::vector<LzToken>& tokens);
  Candidate BestAt(const LzParseRange& range, int32_t pos, const LzPrices& prices,
                   const LzRepState& state);
  int FindAt(const LzParseRange& range, int32_t pos, uint32_t maxLength);
  void InsertUpTo(const uint8_t* buf, int32_t end);

  LzParseLevel level_{};
  MatchFinder finder_;
  int32_t insertedUpTo_ = 0;  // every position below this is in the finder
  std::vector<LzMatch> matches_;  // kMatchCacheSlots lists, by position modulo the slots
  int32_t cachedPos_[kMatchCacheSlots] = {};
  int cachedCount_[kMatchCacheSlots] = {};
  std::vector<int32_t> literalCost_;  // prefix sums of literal prices over a block
  std::vector<Node> nodes_;
  MatchFinder saved_;
  int32_t savedInsertedUpTo_ = 0;
};

}  // namespace tev
