#include "unpack/huff_decode_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unpack/lz_stream_writer.h"

namespace tev {
namespace {

struct Decoded {
  uint32_t symbol;
  int length;
};

// The reference search: the shortest length whose limit lies above the
// peek, with out-of-range indexes clamped to entry 0.
Decoded LinearRule(const HuffDecodeTable& table, uint32_t peek) {
  uint32_t v = peek & 0xFFFE;
  int length = 1;
  while (length < 15 && v >= table.limit[length]) length++;
  uint32_t index = table.firstIndex[length] + ((v - table.limit[length - 1]) >> (16 - length));
  if (index >= table.symbolCount) index = 0;
  return {table.symbols[index], length};
}

Decoded DecodeAt(const HuffDecodeTable& table, uint32_t peek) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(peek >> 8), static_cast<uint8_t>(peek)};
  static BitReader reader;
  reader.Load(bytes, 2);
  uint32_t symbol = DecodeSymbol(reader, table);
  return {symbol, reader.pos * 8 + reader.bit};
}

struct TableCase {
  std::string name;
  std::vector<uint8_t> lengths;
};

std::vector<TableCase> TableCases() {
  std::vector<TableCase> cases;
  // Complete: lengths 1..14 once each, then 15 twice.
  std::vector<uint8_t> staircase(40, 0);
  for (int i = 0; i < 14; i++) staircase[i * 2 + 1] = static_cast<uint8_t>(i + 1);
  staircase[30] = staircase[33] = 15;
  cases.push_back({"complete staircase", staircase});
  // Complete and flat: 256 symbols of 8 bits.
  cases.push_back({"complete flat", std::vector<uint8_t>(256, 8)});
  // Incomplete: a few short codes and long gaps.
  std::vector<uint8_t> sparse(299, 0);
  sparse[3] = 2, sparse[100] = 4, sparse[298] = 11, sparse[7] = 13;
  cases.push_back({"incomplete", sparse});
  // Over-full: more codes than the lengths allow.
  std::vector<uint8_t> crowded(299, 3);
  crowded[5] = 1, crowded[9] = 12;
  cases.push_back({"over-full", crowded});
  std::vector<uint8_t> single(20, 0);
  single[7] = 1;
  cases.push_back({"single symbol", single});
  cases.push_back({"all zero", std::vector<uint8_t>(60, 0)});
  // Bytes above 15 count modulo 16: 17 is 1, 34 is 2, 16 is none.
  cases.push_back({"lengths above 15", {17, 34, 16, 34, 0x2F, 0x1F}});
  // Mixed long codes around the lookup width, at main-table size.
  std::vector<uint8_t> mixed(299);
  for (int i = 0; i < 299; i++) mixed[i] = static_cast<uint8_t>(i % 7 == 0 ? 15 : i % 5 == 0 ? 11 : i % 3 == 0 ? 10 : 9);
  cases.push_back({"long codes", mixed});
  return cases;
}

TEST(HuffDecodeTableTest, LookupEqualsTheLinearRuleForEveryPeek) {
  for (const TableCase& c : TableCases()) {
    HuffDecodeTable table;
    BuildDecodeTable(c.lengths.data(), static_cast<int>(c.lengths.size()), table);
    for (uint32_t peek = 0; peek < 0x10000; peek++) {
      Decoded want = LinearRule(table, peek);
      Decoded got = DecodeAt(table, peek);
      ASSERT_EQ(got.symbol, want.symbol) << c.name << " peek " << peek;
      ASSERT_EQ(got.length, want.length) << c.name << " peek " << peek;
    }
  }
}

TEST(HuffDecodeTableTest, CanonicalCodesDecodeToTheirSymbols) {
  for (const TableCase& c : TableCases()) {
    if (c.name.rfind("complete", 0) != 0 && c.name != "incomplete") continue;
    int n = static_cast<int>(c.lengths.size());
    HuffDecodeTable table;
    BuildDecodeTable(c.lengths.data(), n, table);
    testing::CanonicalCode code(c.lengths.data(), n);
    for (int s = 0; s < n; s++) {
      if (c.lengths[s] == 0) continue;
      testing::BitWriter w;
      code.Put(w, s);
      w.Put(0x5555, 16);  // whatever follows must not matter
      BitReader reader;
      reader.Load(w.Bytes().data(), static_cast<int>(w.Bytes().size()));
      EXPECT_EQ(DecodeSymbol(reader, table), static_cast<uint32_t>(s)) << c.name;
      EXPECT_EQ(reader.pos * 8 + reader.bit, c.lengths[s]) << c.name << " symbol " << s;
    }
  }
}

TEST(HuffDecodeTableTest, DegenerateTables) {
  HuffDecodeTable table;
  const uint8_t zeros[5] = {};
  BuildDecodeTable(zeros, 5, table);
  EXPECT_EQ(table.symbolCount, 5u);
  for (int l = 0; l < 16; l++) EXPECT_EQ(table.limit[l], 0u);
  EXPECT_EQ(DecodeAt(table, 0x1234).symbol, 0u);
  EXPECT_EQ(DecodeAt(table, 0x1234).length, 15);

  // Only symbol 3 of 5 has a code (one bit, 0).
  const uint8_t single[5] = {0, 0, 0, 1, 0};
  BuildDecodeTable(single, 5, table);
  EXPECT_EQ(DecodeAt(table, 0x7FFF).symbol, 3u);
  EXPECT_EQ(DecodeAt(table, 0x7FFF).length, 1);
  // A code word starting with 1 takes 15 bits and yields a cleared entry
  // or, when its index reaches n, entry 0, which is the one symbol.
  EXPECT_EQ(DecodeAt(table, 0x8000).length, 15);
  EXPECT_EQ(DecodeAt(table, 0x8000).symbol, 0u);
  EXPECT_EQ(DecodeAt(table, 0x8000 + 4 * 2).symbol, 3u);
}

}  // namespace
}  // namespace tev
