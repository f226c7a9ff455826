#include "pack/tree_match_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/lz_tokens.h"

namespace tev {

// Found by argument lookup, so they live beside LzMatch.
static bool operator==(const LzMatch& a, const LzMatch& b) {
  return a.length == b.length && a.distance == b.distance;
}

static void PrintTo(const LzMatch& m, std::ostream* os) {
  *os << "{" << m.length << ", " << m.distance << "}";
}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kNice = 258;  // at least every cap used below, so no search stops early
constexpr int kUnlimitedDepth = 1 << 20;
constexpr size_t kSlack = 16;

bool Codable(uint32_t length, uint32_t distance) {
  if (length == 2) return distance <= kMaxShortDistance;
  return length >= kMinMatch + uint32_t(LengthBonus(distance)) &&
         length <= kMaxMatch - 2 + uint32_t(LengthBonus(distance));
}

// For each length from 2 to maxLength, the nearest recorded position at or
// above floor that matches that far at a distance the length can be coded
// at; runs of lengths sharing a distance become one entry.
std::vector<LzMatch> BruteForce(const Bytes& b, int32_t pos, uint32_t maxLength, int32_t floor,
                                const std::vector<bool>& recorded) {
  std::vector<uint32_t> nearest(maxLength + 1, 0);
  for (int32_t c = pos - 1; c >= floor; c--) {
    if (!recorded[c]) continue;
    uint32_t d = uint32_t(pos - c);
    uint32_t common = CommonLength(&b[pos], &b[c], maxLength);
    for (uint32_t length = 2; length <= common; length++)
      if (nearest[length] == 0 && Codable(length, d)) nearest[length] = d;
  }
  std::vector<LzMatch> out;
  for (uint32_t length = 2; length <= maxLength; length++) {
    uint32_t d = nearest[length];
    if (d == 0) continue;
    if (!out.empty() && out.back().distance == d)
      out.back().length = length;
    else
      out.push_back({length, d});
  }
  return out;
}

// Three letters, so matches of every length are common, with copies of
// earlier stretches and long runs; the last 32nd copies the start.
Bytes Fixture(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < size) {
    switch (rng() % 5) {
      case 0:
        if (b.size() > 1000) {
          size_t length = 5 + rng() % 600;
          size_t from = rng() % (b.size() - length);
          for (size_t i = 0; i < length; i++) b.push_back(b[from + i]);
        }
        break;
      case 1: b.insert(b.end(), 200 + rng() % 400, uint8_t('a' + rng() % 3)); break;
      default:
        for (int i = 0; i < 200; i++) b.push_back(uint8_t('a' + rng() % 3));
    }
  }
  b.resize(size);
  std::copy(b.begin() + 500, b.begin() + 500 + size / 32, b.end() - size / 32);
  b.resize(size + kSlack, 0);
  return b;
}

struct Scenario {
  const char* name;
  size_t size;
  int32_t floorAt;     // positions from here start a new stream
  int32_t denseFrom;   // every position in [denseFrom, denseTo) is checked
  int32_t denseTo;
  int32_t sampleFrom;  // and every sampleStep-th one from sampleFrom on
  int32_t sampleStep;
  uint32_t farDistance;  // some listed match reaches at least this far
};

TEST(TreeMatchFinder, ListsTheNearestMatchOfEveryLengthLikeABruteForceSearch) {
  const Scenario kScenarios[] = {
      {"far distances", 272000, 0, 0, 2500, 264000, 199, 0x40000},
      {"new stream", 24000, 12000, 11000, 14500, 0, 997, 0x2000},
  };
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    const Bytes b = Fixture(s.size, 7);
    const int32_t size = int32_t(s.size);
    TreeMatchFinder finder;
    finder.Init(kUnlimitedDepth, kNice);
    std::vector<bool> recorded(s.size, false);
    LzMatch out[MatchFinder::kMaxMatchesPerPosition];
    int checked = 0;
    uint32_t farthest = 0;
    for (int32_t pos = 0; pos < size; pos++) {
      const int32_t floor = pos >= s.floorAt ? s.floorAt : 0;
      uint32_t maxLength = uint32_t(std::min<int32_t>(size - pos, kNice));
      // Some searches are capped short; such a position stays out of the tree.
      if (pos % 7 == 0) maxLength = std::min<uint32_t>(maxLength, 2 + (pos / 7) % 40);
      if (pos % 11 == 3) {
        finder.Insert(b.data(), pos, maxLength, floor);
      } else {
        bool check = (pos >= s.denseFrom && pos < s.denseTo) ||
                     (pos >= s.sampleFrom && pos % s.sampleStep == 0);
        int count = finder.FindMatches(b.data(), pos, maxLength, floor, out);
        if (check) {
          ASSERT_EQ(std::vector<LzMatch>(out, out + count), BruteForce(b, pos, maxLength, floor, recorded))
              << "at " << pos << ", maxLength " << maxLength;
          checked++;
          for (int k = 0; k < count; k++) farthest = std::max(farthest, out[k].distance);
        }
      }
      recorded[pos] = maxLength >= kNice;
    }
    EXPECT_GT(checked, 2000);
    EXPECT_GE(farthest, s.farDistance);
  }
}

TEST(TreeMatchFinder, ExtendsANiceMatchToTheLongestTheDistanceAllows) {
  // Random bytes, then a copy of them from 9,000 back: a bonus distance.
  std::mt19937 rng(3);
  Bytes b(20000 + kSlack, 0);
  for (int i = 0; i < 9000; i++) b[i] = uint8_t(rng());
  for (int i = 9000; i < 20000; i++) b[i] = b[i - 9000];
  TreeMatchFinder finder;
  finder.Init(16, 32);
  LzMatch out[MatchFinder::kMaxMatchesPerPosition];
  int count = 0;
  for (int32_t pos = 0; pos <= 9000; pos++) count = finder.FindMatches(b.data(), pos, kMaxMatch, 0, out);
  ASSERT_GT(count, 0);
  EXPECT_EQ(out[count - 1], (LzMatch{kMaxMatch - 1, 9000}));
  count = finder.FindMatches(b.data(), 9001, 100, 0, out);
  ASSERT_GT(count, 0);
  EXPECT_EQ(out[count - 1], (LzMatch{100, 9000}));
}

}  // namespace
}  // namespace tev
