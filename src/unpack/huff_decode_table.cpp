#include "unpack/huff_decode_table.h"

#include "base/memory.h"

namespace tev {

void BuildDecodeTable(const uint8_t* lengths, int n, HuffDecodeTable& table, const uint8_t* extraBits) {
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
  table.extraBits = extraBits;

  // A peek v decodes at the least length L with v < limit[L]. Limits up to
  // kQuickBits are multiples of 2^(16-L), or the cap 0xFFFF above every
  // masked peek, so each prefix lies within one length's range: the ranges
  // of lengths 1..kQuickBits, in order, cover the prefixes below
  // limit[kQuickBits]; the rest resolve only at greater lengths. A range
  // starts at a multiple of 2^(17-L) and is made of whole codes, each
  // 2^(kQuickBits-L) prefixes long: one entry is worked out per code, which
  // matters as tables are rebuilt with every block.
  constexpr int kShift = 16 - HuffDecodeTable::kQuickBits;
  static_assert(HuffDecodeTable::kMaxSymbols < (1 << 16), "quick entries hold the symbol");
  uint32_t prefix = 0;
  for (uint32_t length = 1; length <= HuffDecodeTable::kQuickBits; length++) {
    uint32_t end = (table.limit[length] + (1u << kShift) - 1) >> kShift;
    uint32_t span = 1u << (HuffDecodeTable::kQuickBits - length);
    for (; prefix < end; prefix += span) {
      uint32_t entry = EntryAtLength(table, prefix << kShift, length);
      uint32_t* quick = table.quick + prefix;
      for (uint32_t i = 0; i < span; i++) quick[i] = entry;
    }
  }
  for (; prefix < (1u << HuffDecodeTable::kQuickBits); prefix++) table.quick[prefix] = 0;
}

}  // namespace tev
