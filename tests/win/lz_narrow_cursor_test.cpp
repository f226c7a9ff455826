// The LZ decoder's refills where the bit cursor's word is 32 bits wide: steps
// whose codes and extra bits nearly use up a word, one after the other.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/lz_stream_writer.h"
#include "unpack/packed_source.h"

namespace tev {
namespace {

using testing::kDistCount;
using testing::kLengthBase;
using testing::kLowCount;
using testing::kMainCount;
using testing::kRepCount;
using testing::kShortBase;
using testing::LzStreamWriter;
using testing::OutputModel;
using testing::TableLengths;

constexpr int kFirstFarSlot = 34;  // distances from 131,073, 16 bits: 12 upper and 4 low

// Short codes for the literals below 255, the near distance slots and the
// shorter repeat lengths; 15 bits for everything else. The long main codes
// are eight ones and seven bits of (symbol - 255), so one read with missing
// bits, which come in as zeros, decodes as something else.
TableLengths LongCodeTables() {
  TableLengths t{};
  for (int i = 0; i < kMainCount; i++) t[i] = i < 255 ? 8 : 15;
  for (int i = 0; i < kDistCount; i++) t[kMainCount + i] = i < kFirstFarSlot ? 6 : 15;
  for (int i = 0; i < kLowCount; i++) t[kMainCount + kDistCount + i] = 5;
  for (int i = 0; i < kRepCount; i++) t[kMainCount + kDistCount + kLowCount + i] = i < 24 ? 5 : 15;
  return t;
}

TEST(LzNarrowCursorTest, LongCodesBackToBack) {
  std::mt19937 rng(11);
  LzStreamWriter w;
  OutputModel m;
  w.BlockStart(LongCodeTables(), false);
  for (int i = 0; i < 200000; i++) {
    uint8_t b = static_cast<uint8_t>(rng() % 255);
    w.Main(b);
    m.Literal(b);
  }
  uint32_t lastDistance = 0;
  // A far match: 15-bit main code, 5 length bits, 15-bit distance code and
  // 12 upper distance bits, then the low bits' code.
  auto farMatch = [&](int lengthSlot) {
    uint32_t upper = rng() % 4096, low = rng() % 16;
    w.MatchSlots(lengthSlot, 31, kFirstFarSlot, upper, static_cast<int>(low));
    lastDistance = testing::DistanceSlot(kFirstFarSlot).base + 1 + (upper << 4) + low;
    m.Copy(kLengthBase[lengthSlot] + 3 + 31 + 1, lastDistance);  // one more from 8,192 on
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
    farMatch(27 - round % 3);
    w.Main(255);
    m.Literal(255);
    shortMatch();
    repeatMatch(24 + round % 4);
    shortMatch();
    farMatch(25 + round % 3);
    repeatMatch(27 - round % 4);
  }
  w.EndOfBlock("00");
  EXPECT_TRUE(testing::DecoderSession().Unpack(w.Bytes(), m.bytes.size()) == m.bytes);
}

}  // namespace
}  // namespace tev
