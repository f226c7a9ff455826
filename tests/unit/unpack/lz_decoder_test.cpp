#include "unpack/lz_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "unpack/lz_stream_writer.h"
#include "unpack/packed_source.h"

namespace tev {
namespace {

using testing::FlatTables;
using testing::kDistCount;
using testing::kLengthBase;
using testing::kLengthBits;
using testing::kLowCount;
using testing::kMainCount;
using testing::kRepCount;
using testing::kShortBase;
using testing::LzStreamWriter;
using testing::OutputModel;
using testing::TableLengths;

constexpr uint32_t kWindow = LzDecoder::kWindowSize;
constexpr uint32_t kRing = LzDecoder::kRingSize;

using Session = testing::DecoderSession;

std::vector<uint8_t> UnpackOne(const std::vector<uint8_t>& packed, uint64_t destSize) {
  return Session().Unpack(packed, destSize);
}

void Literals(LzStreamWriter& w, OutputModel& m, size_t count, std::mt19937& rng) {
  for (size_t i = 0; i < count; i++) {
    uint8_t b = static_cast<uint8_t>(rng());
    w.Main(b);
    m.Literal(b);
  }
}

void Literals(LzStreamWriter& w, OutputModel& m, const char* text) {
  for (const char* c = text; *c; c++) {
    w.Main(static_cast<uint8_t>(*c));
    m.Literal(static_cast<uint8_t>(*c));
  }
}

std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

TEST(LzDecoderTest, EveryLengthSlot) {
  std::mt19937 rng(1);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, 8, rng);
  for (int slot = 0; slot < 28; slot++) {
    for (uint32_t extra : {0u, (1u << kLengthBits[slot]) - 1}) {
      w.MatchSlots(slot, extra, 3, 0, -1);  // distance slot 3: distance 4
      m.Copy(kLengthBase[slot] + 3 + extra, 4);
    }
  }
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), m.bytes.size()), m.bytes);
}

// Distances shorter than a copy chunk repeat a pattern: every such period
// and the first longer ones, with lengths short of, at and well past the
// bytes copied one at a time, each after a literal that changes the pattern.
TEST(LzDecoderTest, ShortPeriodsRepeatTheirPattern) {
  std::mt19937 rng(9);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, 20, rng);
  const struct {
    int slot;
    uint32_t extra;
  } lengths[] = {{0, 0}, {12, 1}, {12, 2}, {13, 3}, {27, 31}};  // 3, 20, 21, 26, 258 bytes
  for (uint32_t distance = 1; distance <= 17; distance++) {
    for (const auto& l : lengths) {
      Literals(w, m, 1, rng);
      w.MatchAt(l.slot, l.extra, distance);
      m.Copy(kLengthBase[l.slot] + 3 + l.extra, distance);
    }
  }
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), m.bytes.size()), m.bytes);
}

// A match no longer than its distance is copied with each round's chunks
// loaded before any is stored; one byte longer, it reads bytes it writes
// itself. Both, at distances about a chunk (16 bytes) and a round (64).
TEST(LzDecoderTest, MatchesUpToTheirDistanceAndOneByteBeyond) {
  std::mt19937 rng(10);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, 200, rng);
  for (uint32_t distance : {3u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 129u}) {
    for (uint32_t length : {distance - 1, distance, distance + 1}) {
      if (length < 3) continue;
      Literals(w, m, 1, rng);
      w.Match(length, distance);
      m.Copy(length, distance);
    }
  }
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), m.bytes.size()), m.bytes);
}

TEST(LzDecoderTest, EveryDistanceSlotAndBothLengthBonuses) {
  std::mt19937 rng(2);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, kWindow, rng);
  for (int slot = 0; slot < 60; slot++) {
    testing::DistSlot d = testing::DistanceSlot(slot);
    for (uint32_t extra : {0u, (1u << d.bits) - 1}) {
      uint32_t distance = d.base + 1 + extra;
      if (slot > 9) {
        w.MatchSlots(0, 0, slot, extra >> 4, extra & 15);
      } else {
        w.MatchSlots(0, 0, slot, extra, -1);
      }
      m.Copy(3 + (distance >= 0x2000) + (distance >= 0x40000), distance);
    }
  }
  EXPECT_EQ(testing::DistanceSlot(59).base + (1u << 18), kWindow);
  const struct {
    uint32_t distance;
    uint32_t length;  // coded as 3
  } bonuses[] = {{8191, 3}, {8192, 4}, {262143, 4}, {262144, 5}, {kWindow, 5}};
  for (const auto& b : bonuses) {
    w.MatchAt(0, 0, b.distance);
    m.Copy(b.length, b.distance);
  }
  w.EndOfBlock("00");
  std::vector<uint8_t> out = UnpackOne(w.Bytes(), m.bytes.size());
  ASSERT_EQ(out.size(), m.bytes.size());
  EXPECT_TRUE(out == m.bytes);
}

TEST(LzDecoderTest, LowDistanceSymbol16RepeatsTheLowBitsForSixteenDistances) {
  std::mt19937 rng(3);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, 5000, rng);
  w.MatchSlots(0, 0, 10, 0, 5);  // slot 10: 33 + low bits
  m.Copy(3, 38);
  w.MatchSlots(0, 0, 12, 1, 16);  // slot 12: 65 + 16 + repeated 5
  m.Copy(3, 86);
  for (int i = 0; i < 15; i++) {
    w.MatchSlots(0, 0, 11, 0, -1);  // 49 + 5, nothing read
    m.Copy(3, 54);
    if (i == 7) {
      w.MatchSlots(1, 0, 5, 1, -1);  // slot 5 has no low-bits part: 8
      m.Copy(4, 8);
    }
  }
  w.MatchSlots(0, 0, 11, 0, 9);  // the repeat is over: read again
  m.Copy(3, 58);
  w.MatchSlots(0, 0, 11, 0, 16);  // repeats 9
  m.Copy(3, 58);
  // A new block starts the low bits afresh at 0.
  w.EndOfBlock("1");
  w.BlockStart(FlatTables(), true);
  w.MatchSlots(0, 0, 11, 0, 16);
  m.Copy(3, 49);
  w.MatchSlots(0, 0, 11, 0, -1);
  m.Copy(3, 49);
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), m.bytes.size()), m.bytes);
}

TEST(LzDecoderTest, RepeatedDistancesShortMatchesAndSymbol258) {
  std::mt19937 rng(4);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, 20000, rng);
  for (uint32_t distance : {100u, 200u, 300u}) {
    w.MatchAt(0, 0, distance);
    m.Copy(3, distance);
  }
  w.MatchAt(0, 0, 9000);
  m.Copy(4, 9000);  // recent: 9000 300 200 100
  w.Main(258);
  m.Copy(4, 9000);  // the last match again; the distances stay
  w.Main(261);
  w.RepLen(0);
  m.Copy(2, 200);  // recent: 200 9000 300 100
  w.Main(262);
  w.RepLen(27);
  w.Extra(31, 5);
  m.Copy(257, 100);  // recent: 100 200 9000 300
  w.Main(259);
  w.RepLen(8);
  w.Extra(1, 1);
  m.Copy(11, 100);
  w.Main(260);
  w.RepLen(3);
  m.Copy(5, 200);  // recent: 200 100 9000 300
  w.Main(261);
  w.RepLen(0);
  m.Copy(2, 9000);  // no bonus for a repeated distance; recent: 9000 200 100 300
  w.Main(262);
  w.RepLen(1);
  m.Copy(3, 300);  // recent: 300 9000 200 100
  w.Main(258);
  m.Copy(3, 300);
  for (int slot = 0; slot < 8; slot++) {
    for (uint32_t extra : {0u, (1u << testing::kShortBits[slot]) - 1}) {
      w.Main(263 + slot);
      w.Extra(extra, testing::kShortBits[slot]);
      m.Copy(2, testing::kShortBase[slot] + 1 + extra);
    }
  }
  w.Main(258);
  m.Copy(2, 256);
  w.Main(262);  // short matches pushed their distances: 256 193 192 129
  w.RepLen(0);
  m.Copy(2, 129);
  for (int slot = 0; slot < 28; slot++) {
    uint32_t extra = (1u << kLengthBits[slot]) - 1;
    w.Main(259);
    w.RepLen(slot);
    w.Extra(extra, kLengthBits[slot]);
    m.Copy(kLengthBase[slot] + 2 + extra, 129);
  }
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), m.bytes.size()), m.bytes);
}

TEST(LzDecoderTest, Symbol258BeforeAnyMatchDoesNothing) {
  LzStreamWriter w;
  w.BlockStart(FlatTables(), false);
  w.Main('a');
  w.Main(258);
  w.Main('b');
  w.Main(263);  // short distance 1, length 2
  w.Extra(0, 2);
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), 100), Bytes("abbb"));
}

// A literal may be taken together with the symbol after it, which counts
// only when that symbol is a literal too: runs of every length up to two
// queued chunks of literals and one more, each ended by every kind of
// symbol, and the block's end after a literal.
TEST(LzDecoderTest, LiteralRunsOfEveryLengthEndedByEachKindOfSymbol) {
  std::mt19937 rng(12);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, 300, rng);
  for (uint32_t run = 1; run <= 33; run++) {
    SCOPED_TRACE(run);
    uint32_t distance = 100 + run;
    Literals(w, m, run, rng);
    w.MatchAt(0, 0, distance);
    m.Copy(3, distance);
    Literals(w, m, run, rng);
    w.Main(263);  // distance 1, length 2
    w.Extra(0, 2);
    m.Copy(2, 1);
    Literals(w, m, run, rng);
    w.Main(260);  // the distance before the last, length 2
    w.RepLen(0);
    m.Copy(2, distance);
    Literals(w, m, run, rng);
    w.Main(258);
    m.Copy(2, distance);
  }
  Literals(w, m, 3, rng);
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), m.bytes.size()), m.bytes);
}

TEST(LzDecoderTest, EndOfBlockForms) {
  TableLengths other = FlatTables();
  other['x'] = 1;  // one short code; the rest of the main table 10 bits
  for (int s = 0; s < testing::kMainCount; s++)
    if (s != 'x') other[s] = 10;

  // "1": new tables at once, the file goes on.
  {
    LzStreamWriter w;
    OutputModel m;
    w.BlockStart(FlatTables(), false);
    Literals(w, m, "abc");
    w.EndOfBlock("1");
    w.BlockStart(other, true);
    Literals(w, m, "xyx");
    w.EndOfBlock("00");
    EXPECT_EQ(UnpackOne(w.Bytes(), 100), m.bytes);
  }
  // "00": the file ends; the next solid file goes on with the same tables,
  // window and distances, without a block header.
  {
    Session session;
    LzStreamWriter w;
    w.BlockStart(other, false);
    w.Main('h'), w.Main('e'), w.Main('l'), w.Main('l'), w.Main('o');
    w.MatchAt(0, 0, 3);
    w.EndOfBlock("00");
    EXPECT_EQ(session.Unpack(w.Bytes(), 100), Bytes("hellollo"));
    LzStreamWriter next;
    next.Use(other);
    next.Main('x');
    next.Main(258);  // length 3 at distance 3: "lox"
    next.MatchAt(2, 0, 10);
    next.EndOfBlock("00");
    EXPECT_EQ(session.Unpack(next.Bytes(), 100, true), Bytes("xloxlloll"));
    // Not solid: the state is gone and a block header must come.
    EXPECT_EQ(session.Unpack(next.Bytes(), 100, false), Bytes(""));
  }
  // "01": the file ends and the next solid file starts with new tables,
  // coded against the last ones.
  {
    Session session;
    LzStreamWriter w;
    w.BlockStart(other, false);
    w.Main('x');
    w.EndOfBlock("01");
    EXPECT_EQ(session.Unpack(w.Bytes(), 100), Bytes("x"));
    LzStreamWriter next;
    next.Use(other);
    next.BlockStart(FlatTables(), true);
    next.Main('y');
    next.Main(263);
    next.Extra(1, 2);  // distance 2
    next.EndOfBlock("00");
    EXPECT_EQ(session.Unpack(next.Bytes(), 100, true), Bytes("yxy"));
  }
}

// Code lengths coded as deltas against the previous set, with all four run
// codes, then an absolute set again.
TEST(LzDecoderTest, TableDeltasAndRuns) {
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, "flat");
  w.EndOfBlock("1");

  std::array<uint8_t, 20> codeLengths;
  codeLengths.fill(5);
  testing::CanonicalCode lengthsCode = w.BlockStartRaw(codeLengths, true);
  auto code = [&](int symbol, uint32_t extra = 0, int extraBits = 0) {
    lengthsCode.Put(w.bits, symbol);
    w.Extra(extra, extraBits);
  };
  TableLengths next = FlatTables();
  code(1);  // 9 + 1
  next[0] = 10;
  code(16, 5, 3);  // 8 more of the same
  code(17, 100, 7);  // 111 more
  for (int i = 1; i < 120; i++) next[i] = 10;
  code(18, 7, 3);  // 10 zeros
  code(19, 115, 7);  // 126 zeros
  for (int i = 120; i < 256; i++) next[i] = 0;
  for (int i = 256; i < 376; i++) code(i == 300 ? 14 : 0);  // distance slot 1: 6 + 14 = 4 (mod 16)
  next[300] = 4;
  code(19, 127, 7);  // 138 zeros, cut at the end of the set
  for (int i = 376; i < testing::kTableCount; i++) next[i] = 0;
  w.Use(next);
  for (uint8_t c : {0, 7, 119, 64}) {
    w.Main(c);
    m.Literal(c);
  }
  w.MatchSlots(0, 0, 1, 0, -1);
  m.Copy(3, 2);
  w.EndOfBlock("1");
  // Bit 14 clear: absolute lengths even with a previous set in force.
  w.BlockStart(FlatTables(), false);
  Literals(w, m, "abs");
  w.EndOfBlock("00");
  EXPECT_EQ(UnpackOne(w.Bytes(), 100), m.bytes);
}

// A prefix of `fill` bytes built from a random seed with long matches.
void FillTo(LzStreamWriter& w, OutputModel& m, size_t fill, std::mt19937& rng) {
  Literals(w, m, 1000, rng);
  while (m.bytes.size() + 258 + 3 <= fill) {
    w.Match(258, 1000);
    m.Copy(258, 1000);
  }
  while (m.bytes.size() < fill) {
    uint32_t length = std::min<size_t>(fill - m.bytes.size(), 258);
    if (length < 3) {
      Literals(w, m, length, rng);
      break;
    }
    w.Match(length, 1000);
    m.Copy(length, 1000);
  }
}

TEST(LzDecoderTest, MatchesAcrossTheRingEnd) {
  std::mt19937 rng(5);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  FillTo(w, m, kRing - 3, rng);
  w.Match(10, 7);  // the destination wraps
  m.Copy(10, 7);
  w.Match(20, 20);  // the source wraps
  m.Copy(20, 20);
  w.Match(17, kWindow - 5);  // far back
  m.Copy(17, kWindow - 5);
  // As far back as a match reaches: the bytes just past the last match.
  w.Match(260, kWindow);
  m.Copy(260, kWindow);
  Literals(w, m, 5, rng);
  w.EndOfBlock("00");
  std::vector<uint8_t> out = UnpackOne(w.Bytes(), m.bytes.size());
  ASSERT_EQ(out.size(), m.bytes.size());
  EXPECT_TRUE(out == m.bytes);
}

// Literal runs are written in chunks of several literals: runs that end
// just before, at and after the ring's end, each followed by matches that
// read the run's last bytes back at once (a chunk written late or past the
// run would show), and by a run longer than a chunk.
TEST(LzDecoderTest, LiteralRunsAndNearMatchesAcrossTheRingEnd) {
  for (uint32_t before : {1u, 5u, 15u, 16u, 17u, 40u}) {
    SCOPED_TRACE(before);
    std::mt19937 rng(before);
    LzStreamWriter w;
    OutputModel m;
    w.BlockStart(FlatTables(), false);
    FillTo(w, m, kRing - before, rng);
    for (uint32_t distance : {1u, 3u, 9u, 17u}) {
      Literals(w, m, 7, rng);
      w.Match(4, distance);
      m.Copy(4, distance);
    }
    Literals(w, m, 37, rng);
    w.Match(40, 2);
    m.Copy(40, 2);
    w.EndOfBlock("00");
    std::vector<uint8_t> out = UnpackOne(w.Bytes(), m.bytes.size());
    ASSERT_EQ(out.size(), m.bytes.size());
    EXPECT_TRUE(out == m.bytes);
  }
}

// With unwritten data filling all but 260 bytes of the ring, a 260-byte
// match would meet the unwritten data; it must be written out first.
TEST(LzDecoderTest, WritesOutBeforeALongMatchFillsTheWindow) {
  std::mt19937 rng(6);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  FillTo(w, m, kRing - 289, rng);
  w.Match(29, 1000);
  m.Copy(29, 1000);
  w.Match(260, 300000);
  m.Copy(260, 300000);
  Literals(w, m, 3, rng);
  w.EndOfBlock("00");
  std::vector<uint8_t> out = UnpackOne(w.Bytes(), m.bytes.size());
  ASSERT_EQ(out.size(), m.bytes.size());
  EXPECT_TRUE(out == m.bytes);
}

TEST(LzDecoderTest, OutputIsCutAtDestSize) {
  std::mt19937 rng(7);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(FlatTables(), false);
  Literals(w, m, 300, rng);
  w.EndOfBlock("00");
  for (uint64_t destSize : {0, 1, 10, 299, 300, 301, 5000}) {
    size_t expected = std::min<uint64_t>(destSize, 300);
    EXPECT_EQ(UnpackOne(w.Bytes(), destSize),
              std::vector<uint8_t>(m.bytes.begin(), m.bytes.begin() + expected))
        << destSize;
  }
  // More than the ring: the cut holds across flush points.
  LzStreamWriter big;
  OutputModel bigModel;
  big.BlockStart(FlatTables(), false);
  FillTo(big, bigModel, kRing + 5000, rng);
  big.EndOfBlock("00");
  for (uint64_t destSize : {4096u, kRing - 100, kRing + 4999}) {
    EXPECT_TRUE(UnpackOne(big.Bytes(), destSize) ==
                std::vector<uint8_t>(bigModel.bytes.begin(), bigModel.bytes.begin() + destSize))
        << destSize;
  }
}

TEST(LzDecoderTest, DamagedOrShortInputEndsTheFileEarly) {
  LzStreamWriter good;
  OutputModel m;
  good.BlockStart(FlatTables(), false);
  Literals(good, m, "some text, then a filter record");
  good.Main(257);
  Literals(good, m, " never seen");
  good.EndOfBlock("00");
  std::vector<uint8_t> packed = good.Bytes();
  const size_t kept = strlen("some text, then a filter record");

  Session session;
  // The filter record ends the file after what came before it.
  EXPECT_EQ(session.Unpack(packed, 100), std::vector<uint8_t>(m.bytes.begin(), m.bytes.begin() + kept));
  // Other versions are not decoded.
  EXPECT_EQ(session.Unpack(packed, 100, false, 20), Bytes(""));
  EXPECT_EQ(session.Unpack(packed, 100, false, 37), Bytes(""));
  // Tables cut short.
  EXPECT_EQ(session.Unpack(std::vector<uint8_t>(packed.begin(), packed.begin() + 40), 100), Bytes(""));
  EXPECT_EQ(session.Unpack({}, 100), Bytes(""));
  // A PPMd block header.
  std::vector<uint8_t> ppm = packed;
  ppm[0] |= 0x80;
  EXPECT_EQ(session.Unpack(ppm, 100), Bytes(""));

  // Data that ends without an end of block: what was decoded is written.
  LzStreamWriter cut;
  cut.BlockStart(FlatTables(), false);
  Literals(cut, m, "0123456789");
  std::vector<uint8_t> out = session.Unpack(cut.Bytes(), 100);
  ASSERT_GE(out.size(), 10u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10), Bytes("0123456789"));
  EXPECT_EQ(session.Unpack(cut.Bytes(), 10), Bytes("0123456789"));

  // A repeat code with no length before it.
  LzStreamWriter repeatFirst;
  std::array<uint8_t, 20> codeLengths;
  codeLengths.fill(5);
  testing::CanonicalCode lengthsCode = repeatFirst.BlockStartRaw(codeLengths, false);
  const TableLengths flat = FlatTables();
  for (int first : {-1, 16, 17}) {  // -1: a well-formed control
    LzStreamWriter bad = repeatFirst;
    if (first >= 0) {
      lengthsCode.Put(bad.bits, first);
      bad.Extra(0, first == 16 ? 3 : 7);
    }
    for (int i = 0; i < testing::kTableCount; i++) lengthsCode.Put(bad.bits, flat[i]);
    bad.Use(flat);
    bad.Main('a');
    bad.EndOfBlock("00");
    EXPECT_EQ(session.Unpack(bad.Bytes(), 100), Bytes(first < 0 ? "a" : "")) << first;
  }
}

constexpr int kFirstFarSlot = 34;  // distances from 131,073, 16 bits: 12 upper and 4 low
constexpr int kFarthestSlot = 48;  // distances from 1,048,577, 18 bits: 14 upper and 4 low

// Short codes for the literals below 255, the near distance slots, the low
// distance symbols below 15 and the shorter repeat lengths; 15 bits for
// everything else. The long main codes are eight ones and seven bits of
// (symbol - 255), so one read with missing bits, which come in as zeros,
// decodes as something else.
TableLengths LongCodeTables() {
  TableLengths t{};
  for (int i = 0; i < kMainCount; i++) t[i] = i < 255 ? 8 : 15;
  for (int i = 0; i < kDistCount; i++) t[kMainCount + i] = i < kFirstFarSlot ? 6 : 15;
  for (int i = 0; i < kLowCount; i++) t[kMainCount + kDistCount + i] = i < 15 ? 5 : 15;
  for (int i = 0; i < kRepCount; i++) t[kMainCount + kDistCount + kLowCount + i] = i < 24 ? 5 : 15;
  return t;
}

// Where the bit cursor's word is 32 bits wide, refills come between the
// parts of a step; where it is 64 bits wide, the longest step takes all of
// a word. Steps whose codes and extra bits nearly use up a word, one after
// the other.
TEST(LzDecoderTest, LongCodesBackToBack) {
  std::mt19937 rng(11);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(LongCodeTables(), false);
  for (int i = 0; i < 200000; i++) {
    uint8_t b = static_cast<uint8_t>(rng() % 255);
    w.Main(b);
    m.Literal(b);
  }
  // Output enough for the farthest slot's distances, cheaply.
  while (m.bytes.size() <= (1u << 20) + (1u << 18)) {
    w.Match(259, 199999);
    m.Copy(259, 199999);
  }
  uint32_t lastDistance = 0;
  // A far match: 15-bit main code, 5 length bits, 15-bit distance code and
  // 12 or 14 upper distance bits, then the low bits' code (15 bits for 15).
  auto farMatch = [&](int lengthSlot, int distSlot, uint32_t low) {
    testing::DistSlot slot = testing::DistanceSlot(distSlot);
    uint32_t upper = rng() % (1u << (slot.bits - 4));
    w.MatchSlots(lengthSlot, 31, distSlot, upper, static_cast<int>(low));
    lastDistance = slot.base + 1 + (upper << 4) + low;
    // Distances from 8,192 add one to the length, from 262,144 two.
    m.Copy(kLengthBase[lengthSlot] + 3 + 31 + (lastDistance >= 0x40000 ? 2 : 1), lastDistance);
  };
  // Short match slot 7: 15-bit code and 6 distance bits.
  auto shortMatch = [&] {
    w.Main(270);
    w.Extra(63, 6);
    lastDistance = kShortBase[7] + 1 + 63;
    m.Copy(2, lastDistance);
  };
  // The last distance again: 15-bit main code, 15-bit length code, 5 length bits.
  auto repeatMatch = [&](int lengthSlot) {
    w.Main(259);
    w.RepLen(lengthSlot);
    w.Extra(31, 5);
    m.Copy(kLengthBase[lengthSlot] + 2 + 31, lastDistance);
  };
  // Each short or repeated match is followed by a step whose code ends in
  // ones. The 15-bit literal moves the next round by 7 bits, so that over
  // eight rounds the steps start at every bit of a byte.
  for (int round = 0; round < 40; round++) {
    farMatch(27 - round % 3, kFirstFarSlot, rng() % 16);
    w.Main(255);
    m.Literal(255);
    shortMatch();
    repeatMatch(24 + round % 4);
    shortMatch();
    farMatch(25 + round % 3, kFirstFarSlot, rng() % 16);
    repeatMatch(27 - round % 4);
    farMatch(25 + round % 3, kFarthestSlot, 15);
    shortMatch();
  }
  w.EndOfBlock("00");
  EXPECT_TRUE(testing::DecoderSession().Unpack(w.Bytes(), m.bytes.size()) == m.bytes);
}

}  // namespace
}  // namespace tev
