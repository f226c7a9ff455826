#include "pack/match_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string.h>
#include <vector>

#include "pack/lz_tokens.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kSlack = 16;

bool Codable(uint32_t length, uint32_t distance) {
  if (length == 2) return distance <= kMaxShortDistance;
  return length >= kMinMatch + uint32_t(LengthBonus(distance)) &&
         length <= kMaxMatch - 2 + uint32_t(LengthBonus(distance));
}

// The longest codable match of pos against the positions from floor on.
uint32_t LongestMatch(const Bytes& b, int32_t pos, uint32_t maxLength, int32_t floor) {
  uint32_t longest = 0;
  for (int32_t c = std::max(floor, pos - int32_t(kLzMaxDistance)); c < pos; c++) {
    uint32_t d = uint32_t(pos - c);
    for (uint32_t length = CommonLength(&b[pos], &b[c], maxLength); length > longest; length--)
      if (Codable(length, d)) {
        longest = length;
        break;
      }
  }
  return longest;
}

// Random bytes with copies of earlier stretches from near and far (beyond
// both distance bonuses), so no 4-byte string recurs often enough to fill
// a row.
Bytes Fixture(size_t size) {
  std::mt19937 rng(11);
  Bytes b;
  while (b.size() < size) {
    if (b.size() > 300000 && rng() % 3 == 0) {
      size_t length = 3 + rng() % 300;
      size_t from = rng() % 2 ? b.size() - 1 - rng() % 5000 - length : rng() % (b.size() - length);
      for (size_t i = 0; i < length; i++) b.push_back(b[from + i]);
    } else {
      for (int i = 0; i < 300; i++) b.push_back(uint8_t(rng()));
    }
  }
  b.resize(size + kSlack, 0);
  return b;
}

// Every listed match is real, codable and longer than the one before; the
// longest of four bytes or more is found whenever one exists. The buffer
// slides once on the way, and a new stream starts.
TEST(MatchFinder, ListsRealMatchesAndFindsTheLongest) {
  const int32_t size = 420000, slideAt = 350000, shift = 50000, floorAt = 400000;
  Bytes b = Fixture(size);
  MatchFinder finder;
  finder.Init(64, kMaxMatch);
  LzMatch out[MatchFinder::kMaxMatchesPerPosition];
  int32_t offset = 0;  // how far the buffer has slid
  int longMatches = 0;
  for (int32_t pos = 0; pos < size; pos++) {
    if (pos == slideAt) {
      memmove(b.data(), b.data() + shift, b.size() - shift);
      finder.Slide(shift);
      offset = shift;
    }
    const int32_t at = pos - offset;
    const int32_t floor = (pos >= floorAt ? floorAt : 0) - offset;
    const uint32_t maxLength = uint32_t(std::min<int32_t>(size - pos, kMaxMatch));
    if (pos % 3 == 1 && pos < 300000) {
      finder.Insert(b.data(), at);
      continue;
    }
    const int count = finder.FindMatches(b.data(), at, maxLength, std::max(floor, 0), out);
    if (pos % 101 != 0) continue;
    uint32_t previous = 0;
    for (int k = 0; k < count; k++) {
      SCOPED_TRACE(testing::Message() << "at " << pos << ", entry " << k);
      EXPECT_GT(out[k].length, previous);
      EXPECT_TRUE(Codable(out[k].length, out[k].distance));
      ASSERT_LE(out[k].distance, uint32_t(at - std::max(floor, 0)));
      EXPECT_GE(CommonLength(&b[at], &b[at - out[k].distance], out[k].length), out[k].length);
      previous = out[k].length;
    }
    uint32_t longest = LongestMatch(b, at, maxLength, std::max(floor, 0));
    if (longest >= 4) {
      EXPECT_EQ(previous, longest) << "at " << pos;
      longMatches++;
    }
  }
  EXPECT_GT(longMatches, 150);
}

// A match of four or five bytes whose sixth byte differs is found beside
// the six-byte one, and a nearer short match does not hide a longer one
// further back.
TEST(MatchFinder, FindsMatchesOfFourAndFiveBytes) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, const char*>> history;  // position, bytes planted there
    const char* current;
    LzMatch longest;
  };
  const int32_t at = 20000;
  const Case cases[] = {
      {"four bytes", {{1000, "WXYZ#"}}, "WXYZ!", {4, at - 1000}},
      {"five bytes", {{2000, "VWXYZ#"}}, "VWXYZ!", {5, at - 2000}},
      {"five near, nine far", {{3000, "ABCDEFGHI#"}, {15000, "ABCDE#"}}, "ABCDEFGHI!", {9, at - 3000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    Bytes b(at + 64 + kSlack);
    for (uint8_t& x : b) x = uint8_t('a' + rng() % 26);  // no capitals: no chance matches of the plants
    for (const auto& [pos, bytes] : c.history) memcpy(&b[pos], bytes, strlen(bytes));
    memcpy(&b[at], c.current, strlen(c.current));
    MatchFinder finder;
    finder.Init(24, 48);
    for (int32_t pos = 0; pos < at; pos++) finder.Insert(b.data(), pos);
    LzMatch out[MatchFinder::kMaxMatchesPerPosition];
    const int count = finder.FindMatches(b.data(), at, 64, 0, out);
    ASSERT_GT(count, 0);
    EXPECT_EQ(out[count - 1].length, c.longest.length);
    EXPECT_EQ(out[count - 1].distance, c.longest.distance);
  }
}

}  // namespace
}  // namespace tev
