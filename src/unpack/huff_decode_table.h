// Canonical Huffman decoding from code lengths (0..15, only the low four bits
// of a length byte count). Sets that are not a valid prefix code still decode
// to some symbol, never out of range.
#pragma once
#include <stdint.h>

#include "unpack/bit_reader.h"

namespace tev {

struct HuffDecodeTable {
  static constexpr int kMaxSymbols = 299;
  // Codes up to this many bits are found with one lookup.
  static constexpr int kQuickBits = 10;

  uint32_t symbolCount;
  // limit[L]: left-aligned 16-bit value at which codes longer than L begin.
  uint32_t limit[16];
  uint32_t firstIndex[16];
  uint32_t symbols[kMaxSymbols];
  // Per kQuickBits-bit prefix: the symbol (shifted by kQuickSymbolShift) and
  // the code length when all peeks with that prefix resolve at that length
  // or shorter, else 0. One load serves both, and the length in the low bits
  // serves as a shift count as it is.
  static constexpr int kQuickSymbolShift = 6;
  uint16_t quick[1 << kQuickBits];
};

void BuildDecodeTable(const uint8_t* lengths, int n, HuffDecodeTable& table);

struct DecodedSymbol {
  uint32_t symbol;
  int length;
};

// The symbol whose code starts the 16 peeked bits v, and its code length.
inline DecodedSymbol LookUpSymbol(uint32_t v, const HuffDecodeTable& table) {
  if (uint32_t entry = table.quick[v >> (16 - HuffDecodeTable::kQuickBits)]) {
    return {entry >> HuffDecodeTable::kQuickSymbolShift,
            static_cast<int>(entry & ((1u << HuffDecodeTable::kQuickSymbolShift) - 1))};
  }
  v &= 0xFFFE;
  int length = HuffDecodeTable::kQuickBits + 1;
  while (length < 15 && v >= table.limit[length]) length++;
  uint32_t index = table.firstIndex[length] + ((v - table.limit[length - 1]) >> (16 - length));
  return {table.symbols[index < table.symbolCount ? index : 0], length};
}

// `Reader`: a BitReader or a BitCursor holding at least 16 bits.
template <typename Reader>
inline uint32_t DecodeSymbol(Reader& reader, const HuffDecodeTable& table) {
  DecodedSymbol decoded = LookUpSymbol(reader.PeekBits16(), table);
  reader.SkipBits(decoded.length);
  return decoded.symbol;
}

}  // namespace tev
