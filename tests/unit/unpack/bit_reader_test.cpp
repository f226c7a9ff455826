/*
 * Tests BitReader, which reads bits most significant first and keeps its place as pos bytes plus
 * bit bits. Peeks, reads, skips and alignment are checked against BitAt over seeded random bytes.
 * Load keeps at most kBufferSize bytes and yields zeros past them, with Overrun reporting the
 * overread. Refill and TakeByte draw from a testing::PackedSource. Also covered are BitCursor
 * copies taken with Cursor(), whose peeks must reach the end of a refilled word, and the four
 * forms ReadVarNumber decodes.
 */
#include "unpack/bit_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unpack/packed_source.h"

namespace tev {
namespace {

// Bit i of the string, most significant first.
int BitAt(const std::vector<uint8_t>& bytes, size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

// A fixed seed makes failures reproducible; 64 bytes give 512 bits, far more than the steps below
// use.
std::vector<uint8_t> RandomBytes(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(64);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

TEST(BitReaderTest, PeekSkipAndAlignFollowTheBitPosition) {
  const std::vector<uint8_t> bytes = RandomBytes(7);
  BitReader reader;
  reader.Load(bytes.data(), static_cast<int>(bytes.size()));
  size_t at = 0;
  // The steps include zero, whole bytes and odd counts. They total 83 bits, plus 13 five-bit
  // reads, so the last 16-bit peek ends near bit 164, well inside the data.
  const int steps[] = {0, 1, 3, 7, 8, 16, 5, 0, 13, 2, 9, 15, 4};
  for (int step : steps) {
    reader.SkipBits(step);
    at += step;
    // The reader's bit offset is pos * 8 + bit; it must match the running count after every skip
    // and read.
    ASSERT_EQ(reader.pos * 8 + reader.bit, static_cast<int>(at));
    uint32_t expected = 0;
    for (int i = 0; i < 16; i++) expected = expected << 1 | BitAt(bytes, at + i);
    EXPECT_EQ(reader.PeekBits16(), expected) << "at bit " << at;
    // A 5-bit read returns the top 5 of the 16 peeked bits, so it must equal expected >> 11.
    EXPECT_EQ(reader.ReadBits(5), expected >> 11);
    at += 5;
  }
  reader.AlignToByte();
  EXPECT_EQ(reader.bit, 0);
  int pos = reader.pos;
  reader.AlignToByte();  // already aligned: nothing skipped
  EXPECT_EQ(reader.pos, pos);
}

// After a refill the whole word is the stream's, whatever was held before:
// peeks reach its last bit, as the LZ decoder's longest steps need.
TEST(BitReaderTest, CursorPeeksReachTheWordsEndAfterARefill) {
  const std::vector<uint8_t> bytes = RandomBytes(5);
  BitReader reader;
  reader.Load(bytes.data(), static_cast<int>(bytes.size()));
  auto bitsAt = [&](size_t at, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) v = v << 1 | BitAt(bytes, at + i);
    return v;
  };
  // Every start offset within one refill is tried. Each copy of the cursor is skipped, refilled,
  // then skipped again up to kWordBits - 16, so the 16-bit peek touches the word's last bit.
  for (uint32_t start = 0; start < BitCursor::kRefillBits; start++) {
    BitCursor refilled = reader.Cursor();
    refilled.SkipBits(start);
    refilled.Refill();
    for (uint32_t skip = 0; skip <= BitCursor::kWordBits - 16; skip++) {
      BitCursor in = refilled;
      in.SkipBits(skip);
      ASSERT_EQ(in.PeekBits16(), bitsAt(start + skip, 16)) << start << " " << skip;
      // The tail of a 15-bit code and its extra bits: 31 bits peeked.
      if (skip + 31 > BitCursor::kWordBits) continue;
      // PeekTail(15 + tail, tail) returns the tail bits that follow the first 15; a tail of 0 must
      // give 0.
      for (uint32_t tail : {0u, 1u, 5u, 14u, 16u})
        ASSERT_EQ(in.PeekTail(15 + tail, tail), bitsAt(start + skip + 15, tail)) << start << " " << skip << " " << tail;
    }
  }
}

TEST(BitReaderTest, LoadedReaderReadsZerosPastItsEndAndTellsTheOverrun) {
  BitReader reader;
  const uint8_t stale[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The 0xFF bytes from the earlier load must not show through after the shorter second Load.
  reader.Load(stale, 4);
  const uint8_t bytes[2] = {0xAB, 0xCD};
  reader.Load(bytes, 2);
  EXPECT_EQ(reader.ReadBits(12), 0xABCu);
  EXPECT_FALSE(reader.Overrun());
  // 0xABCD holds 16 bits. After 12 are read, only the 4 bits of D remain, so the 8-bit read is D
  // followed by four zeros.
  EXPECT_EQ(reader.ReadBits(8), 0xD0u);  // four real bits, then zeros
  EXPECT_TRUE(reader.Overrun());
  // 1.6 million bits past the end still read as zeros.
  for (int i = 0; i < 100000; i++) EXPECT_EQ(reader.ReadBits(16), 0u);  // never beyond the buffer
  EXPECT_EQ(reader.TakeByte(), 0);
}

// The 100 bytes beyond kBufferSize are dropped. The last kept byte is 0x5A, so a 16-bit read
// starting there gives 0x5A00 and sets Overrun.
TEST(BitReaderTest, LoadKeepsAtMostTheBufferSize) {
  std::vector<uint8_t> bytes(BitReader::kBufferSize + 100, 0x5A);
  BitReader reader;
  reader.Load(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(reader.fillEnd, BitReader::kBufferSize);
  reader.SkipBits((BitReader::kBufferSize - 1) * 8);
  EXPECT_EQ(reader.ReadBits(16), 0x5A00u);
  EXPECT_TRUE(reader.Overrun());
}

struct VarNumberCase {
  std::vector<std::pair<uint32_t, int>> bits;  // value, count
  uint32_t expected;
  int taken;
};

// As the cases show, the two-bit prefix selects the form: 00 means 4 more bits, 01 means 8, 10
// means 16 and 11 means 32. Under 01, four zero bits followed by a byte give that byte with the
// upper 24 bits set, 14 bits in all.
TEST(BitReaderTest, ReadVarNumberForms) {
  const VarNumberCase cases[] = {
      {{{0b00, 2}, {0xF, 4}}, 15, 6},
      {{{0b00, 2}, {0x0, 4}}, 0, 6},
      {{{0b01, 2}, {0x10, 8}}, 16, 10},
      {{{0b01, 2}, {0xFF, 8}}, 255, 10},
      {{{0b01, 2}, {0x0, 4}, {0xFF, 8}}, 0xFFFFFFFFu, 14},  // -1
      {{{0b01, 2}, {0x0, 4}, {0x00, 8}}, 0xFFFFFF00u, 14},  // -256
      {{{0b10, 2}, {0xBEEF, 16}}, 0xBEEF, 18},
      {{{0b11, 2}, {0x1234, 16}, {0x5678, 16}}, 0x12345678u, 34},
  };
  for (const VarNumberCase& c : cases) {
    std::vector<uint8_t> bytes(8);
    int at = 0;
    for (auto [value, count] : c.bits)
      for (int i = count - 1; i >= 0; i--, at++)
        if ((value >> i) & 1) bytes[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
    // Ones after the number: a form that reads too far shows.
    for (; at < 64; at++) bytes[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
    BitReader reader;
    reader.Load(bytes.data(), 8);
    EXPECT_EQ(ReadVarNumber(reader), c.expected);
    // The bit count taken must match the form exactly.
    EXPECT_EQ(reader.pos * 8 + reader.bit, c.taken) << c.expected;
  }
}

TEST(BitReaderTest, RefillAppendsOrMovesTheUnreadBytesToTheFront) {
  std::vector<uint8_t> packed(70000);
  // i * 7 + i / 251 keeps the bytes from repeating every 256 bytes, so a byte taken from the wrong
  // offset would show.
  for (size_t i = 0; i < packed.size(); i++) packed[i] = static_cast<uint8_t>(i * 7 + i / 251);
  testing::PackedSource source(0);
  source.Feed(packed);
  BitReader reader(&source.io);
  ASSERT_TRUE(reader.Refill());
  ASSERT_EQ(reader.fillEnd, BitReader::kBufferSize);
  // After a full first refill, fillLimit lies 30 bytes short of the buffer's end.
  EXPECT_EQ(reader.fillLimit, BitReader::kBufferSize - 30);

  // Up to half the buffer read: nothing moves, nothing fits after the end.
  reader.pos = BitReader::kBufferSize / 2;
  ASSERT_TRUE(reader.Refill());
  EXPECT_EQ(reader.pos, BitReader::kBufferSize / 2);
  EXPECT_EQ(reader.fillEnd, BitReader::kBufferSize);

  // Past half: 100 unread bytes move to the front, then 32,656 more are read.
  reader.pos = BitReader::kBufferSize / 2 + 1;
  reader.fillEnd = reader.pos + 100;
  uint8_t expectedFirst = reader.buffer[reader.pos];
  ASSERT_TRUE(reader.Refill());
  EXPECT_EQ(reader.pos, 0);
  EXPECT_EQ(reader.buffer[0], expectedFirst);
  // 100 unread bytes moved to the front, plus the 32,656 bytes this refill reads.
  EXPECT_EQ(reader.fillEnd, 100 + 32656);
  // The new bytes continue the stream exactly where the first fill stopped, at offset kBufferSize.
  EXPECT_EQ(reader.buffer[100], packed[BitReader::kBufferSize]);

  // Consumed beyond the valid bytes: no refill.
  reader.pos = reader.fillEnd + 1;
  EXPECT_FALSE(reader.Refill());
}

TEST(BitReaderTest, TakeByteRefillsNearTheEndAndGivesZeroOnceExhausted) {
  std::vector<uint8_t> packed(BitReader::kBufferSize + 20);
  // The values i % 253 + 1 are never zero, so a zero from TakeByte can only mean the data is
  // exhausted.
  for (size_t i = 0; i < packed.size(); i++) packed[i] = static_cast<uint8_t>(i % 253 + 1);
  testing::PackedSource source(0);
  source.Feed(packed);
  BitReader reader(&source.io);
  ASSERT_TRUE(reader.Refill());
  for (size_t i = 0; i < packed.size(); i++) ASSERT_EQ(reader.TakeByte(), packed[i]) << i;
  EXPECT_EQ(reader.TakeByte(), 0);
  EXPECT_EQ(reader.TakeByte(), 0);
  EXPECT_FALSE(reader.Refill());  // the overrun ends the caller's loop
}

}  // namespace
}  // namespace tev
