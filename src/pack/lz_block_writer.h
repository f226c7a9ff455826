// Turns the parser's tokens into the bit stream: per block it builds the
// four code tables (or keeps the ones in force when that is cheaper), writes
// their lengths delta-coded against the previous set, then the symbols.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/bit_writer.h"
#include "pack/lz_tokens.h"

namespace tev {

// Bit costs of the symbols under a table set, for the parsers.
struct LzPrices {
  uint8_t main[kMainSymbols];
  uint8_t dist[kDistSymbols];
  uint8_t lowDist[kLowDistSymbols];
  uint8_t repLen[kRepLenSymbols];

  // A first guess before any table exists; literals follow the byte counts
  // of the data about to be parsed.
  void Estimate(const uint8_t* data, size_t size);
  // Costs of a table set; symbols without a code cost as if rare.
  void FromLengths(const uint8_t* lengths);

  // Inline: the parsers ask for prices at nearly every position.
  uint32_t MatchPrice(uint32_t length, uint32_t distance) const;
  uint32_t RepMatchPrice(int repIndex, uint32_t length) const;
  uint32_t ShortMatchPrice(uint32_t distance) const;
};

inline uint32_t LzPrices::MatchPrice(uint32_t length, uint32_t distance) const {
  uint32_t code = distance - 1;
  int slot = DistSlot(code);
  int bits = DistSlotBits(slot);
  int lengthSlot = LengthSlot(length - LengthBonus(distance) - kMinMatch);
  uint32_t price = main[kSymMatch + lengthSlot] + kLengthBits[lengthSlot] + dist[slot];
  return slot > 9 ? price + bits - 4 + lowDist[code & 15] : price + bits;
}

inline uint32_t LzPrices::RepMatchPrice(int repIndex, uint32_t length) const {
  int slot = LengthSlot(length - 2);
  return main[kSymRepMatch + repIndex] + repLen[slot] + kLengthBits[slot];
}

inline uint32_t LzPrices::ShortMatchPrice(uint32_t distance) const {
  int slot = ShortDistSlot(distance - 1);
  return main[kSymShortMatch + slot] + kShortDistBits[slot];
}

class LzBlockWriter {
 public:
  // Forgets all tables: the next block starts a non-solid stream.
  void Reset();
  // A new file's stream begins; with solid, the tables in force carry over.
  void StartFile(bool solid);
  // `records` holds the filter records the tokens refer to.
  void WriteBlock(const std::vector<LzToken>& tokens, BitWriter& out,
                  const std::vector<std::vector<uint8_t>>& records = {});
  // Ends the file's data, keeping the tables for a solid successor, and pads to a byte.
  void EndFile(BitWriter& out);
  // Ends the tables' block for a block of the other kind (PPMd) and pads to
  // a byte; the next LZ block brings a table set.
  void EndForOtherBlock(BitWriter& out);
  // Costs under the tables last written, or false before any.
  bool CurrentPrices(LzPrices& prices) const;
  // Costs under the tables these tokens would get.
  void PriceTokens(const LzToken* tokens, size_t count, LzPrices& prices) const;
  // Where the tokens are best cut into blocks of their own tables: the end of each block by token index,
  // the last being the number of tokens. Cuts fall at token boundaries
  // near multiples of step bytes (a finer step finds better cuts in more
  // time); a cut is made where the statistics change enough that new tables
  // pay for their header.
  static constexpr uint32_t kSplitStep = 8192;
  static std::vector<size_t> SplitPoints(const std::vector<LzToken>& tokens, uint32_t step = kSplitStep);

 private:
  struct Plan;
  void PlanLowDist(const LzToken* tokens, size_t count, int startLowBits, Plan& plan) const;
  void WriteHeader(const uint8_t* lengths, BitWriter& out);
  void WriteTokens(const std::vector<LzToken>& tokens, const Plan& plan, BitWriter& out,
                   const std::vector<std::vector<uint8_t>>& records) const;

  uint8_t lengths_[kTableLengths] = {};  // the set in force, also the delta base
  uint16_t codes_[kTableLengths] = {};
  bool haveTables_ = false;   // the decoder holds lengths_ and may reuse them
  bool needHeader_ = true;    // the decoder reads a table set before any symbol
  int prevLowBits_ = 0;
};

}  // namespace tev
