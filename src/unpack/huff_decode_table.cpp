#include "unpack/huff_decode_table.h"

#include "base/memory.h"

namespace tev {

namespace {

// The reference rule: the shortest length whose limit lies above v.
int CodeLength(const HuffDecodeTable& table, uint32_t v) {
  int length = 1;
  while (length < 15 && v >= table.limit[length]) length++;
  return length;
}

}  // namespace

void BuildDecodeTable(const uint8_t* lengths, int n, HuffDecodeTable& table) {
  uint32_t count[16] = {};
  MemSet(table.symbols, 0, sizeof(table.symbols));
  for (int i = 0; i < n; i++) count[lengths[i] & 15]++;
  count[0] = 0;
  table.limit[0] = 0;
  table.firstIndex[0] = 0;
  uint32_t acc = 0;
  uint32_t next[16];
  next[0] = 0;
  for (int length = 1; length < 16; length++) {
    acc = 2 * (acc + count[length]);
    uint32_t limit = acc << (15 - length);
    table.limit[length] = limit < 0xFFFF ? limit : 0xFFFF;
    table.firstIndex[length] = table.firstIndex[length - 1] + count[length - 1];
    next[length] = table.firstIndex[length];
  }
  for (int i = 0; i < n; i++) {
    int length = lengths[i] & 15;
    if (length) table.symbols[next[length]++] = i;
  }
  table.symbolCount = n;

  // Limits are even multiples of 2^(15-L), so every limit up to
  // kQuickBits falls on a prefix boundary: a prefix resolves at one length
  // for all its peeks, or only beyond kQuickBits.
  static_assert(HuffDecodeTable::kMaxSymbols <= (1 << (16 - HuffDecodeTable::kQuickSymbolShift)) &&
                    HuffDecodeTable::kQuickBits < (1 << HuffDecodeTable::kQuickSymbolShift),
                "quick entries hold a symbol and a length");
  const int shift = 16 - HuffDecodeTable::kQuickBits;
  for (uint32_t prefix = 0; prefix < (1u << HuffDecodeTable::kQuickBits); prefix++) {
    uint32_t v = prefix << shift;
    int length = CodeLength(table, v);
    if (length > HuffDecodeTable::kQuickBits) {
      table.quick[prefix] = 0;
      continue;
    }
    uint32_t index = table.firstIndex[length] + ((v - table.limit[length - 1]) >> (16 - length));
    uint32_t symbol = table.symbols[index < table.symbolCount ? index : 0];
    table.quick[prefix] = static_cast<uint16_t>(symbol << HuffDecodeTable::kQuickSymbolShift | length);
  }
}

}  // namespace tev
