#include "pack/lz_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tev {
namespace {

// A record comes again with one byte changed, and an older copy shares its
// start up to and including the changed byte. Reaching the byte after the
// change through the older copy is cheapest, but only the match with the
// record, the changed byte as a literal and a repeat of the record's
// distance code the rest cheaply.
TEST(LzParserTest, RepeatsAMatchDistanceAcrossOneChangedByte) {
  constexpr int32_t kOlder = 0, kRecordAt = 2000, kAgain = 12000, kRecord = 300, kChanged = 60;
  std::mt19937 rng(7);
  std::vector<uint8_t> data(kAgain + kRecord + 2000 + 16);
  for (uint8_t& b : data) b = uint8_t(rng());
  for (int32_t i = 0; i < kRecord; i++) data[kAgain + i] = data[kRecordAt + i];
  data[kAgain + kChanged] = uint8_t(data[kRecordAt + kChanged] ^ 0x5A);
  for (int32_t i = 0; i <= kChanged; i++) data[kOlder + i] = data[kAgain + i];
  const int32_t dataEnd = int32_t(data.size()) - 16;

  LzParser parser;
  parser.Init({16, 96, 0, true, 1});
  LzPrices prices;
  prices.Estimate(data.data(), size_t(dataEnd));
  LzRepState state{};
  std::vector<LzToken> tokens;
  parser.Parse({data.data(), 0, 0, dataEnd, dataEnd}, prices, state, tokens);

  const uint32_t distance = kAgain - kRecordAt;
  int32_t pos = 0;
  bool found = false;
  for (size_t i = 0; i + 2 < tokens.size(); i++) {
    if (pos == kAgain) {
      EXPECT_EQ(tokens[i].kind, LzTokenKind::Match);
      EXPECT_EQ(tokens[i].distance, distance);
      EXPECT_EQ(tokens[i].length, kChanged);
      EXPECT_EQ(tokens[i + 1].kind, LzTokenKind::Literal);
      EXPECT_EQ(tokens[i + 2].kind, LzTokenKind::RepMatch);
      EXPECT_EQ(tokens[i + 2].repIndex, 0);
      EXPECT_EQ(tokens[i + 2].distance, distance);
      EXPECT_EQ(tokens[i + 2].length, kRecord - kChanged - 1);
      found = true;
    }
    pos += int32_t(TokenBytes(tokens[i]));
  }
  EXPECT_TRUE(found) << "no token starts where the record comes again";
}

}  // namespace
}  // namespace tev
