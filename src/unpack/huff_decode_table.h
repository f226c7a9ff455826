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
  // Per symbol, the count of extra bits that follow its code in the stream,
  // or none; the decoder's own table, not part of the code.
  const uint8_t* extraBits;
  // Per kQuickBits-bit prefix, when all peeks with that prefix resolve at
  // one length up to kQuickBits: the bits to skip (low bits, usable as a
  // shift count as it is), the symbol's extra bits and the symbol; else 0.
  // One load serves all three. A wide cursor holds a code's extra bits as
  // well, and skips them with the code: the step's chain of shifts is then
  // one shift shorter. A narrow one skips the code alone.
  static constexpr int kQuickExtraShift = 8;
  static constexpr int kQuickSymbolShift = 16;
  uint32_t quick[1 << kQuickBits];
};

// `extraBits` (optional) gives the extra bits that follow each symbol's code.
void BuildDecodeTable(const uint8_t* lengths, int n, HuffDecodeTable& table,
                      const uint8_t* extraBits = nullptr);

// A symbol with its code length and the count of extra bits after it, in
// the quick entries' layout, so that a quick hit needs no repacking.
struct DecodedSymbol {
  uint32_t entry;

  uint32_t Symbol() const { return entry >> HuffDecodeTable::kQuickSymbolShift; }
  // The bits to skip: the code's, and on a wide cursor its extra bits too.
  uint32_t Length() const { return entry & 0x3F; }
  uint32_t ExtraBits() const { return (entry >> HuffDecodeTable::kQuickExtraShift) & 0x3F; }
};

// The value of a symbol's extra bits once its Length() bits are skipped;
// `at` is the cursor as it was at the symbol. A wide cursor has skipped the
// extra bits with the code and takes them from `at`; a narrow one reads them.
inline uint32_t ExtraValue(const BitCursor& at, BitCursor& in, DecodedSymbol decoded) {
  if constexpr (BitCursor::kWide) return at.PeekTail(decoded.Length(), decoded.ExtraBits());
  return in.ReadBits(decoded.ExtraBits());
}

// Skips a symbol and returns the value of its extra bits.
inline uint32_t TakeSymbol(BitCursor& in, DecodedSymbol decoded) {
  uint32_t value = 0;
  if constexpr (BitCursor::kWide) value = in.PeekTail(decoded.Length(), decoded.ExtraBits());
  in.SkipBits(decoded.Length());
  if constexpr (!BitCursor::kWide) value = in.ReadBits(decoded.ExtraBits());
  return value;
}

// The entry, in the quick entries' layout, of the code of `length` bits that
// starts the peek v; an index past the table's symbols gives its first one.
inline uint32_t EntryAtLength(const HuffDecodeTable& table, uint32_t v, uint32_t length) {
  uint32_t index = table.firstIndex[length] + ((v - table.limit[length - 1]) >> (16 - length));
  uint32_t symbol = table.symbols[index < table.symbolCount ? index : 0];
  uint32_t extra = table.extraBits ? table.extraBits[symbol] : 0;
  if constexpr (BitCursor::kWide) length += extra;
  return symbol << HuffDecodeTable::kQuickSymbolShift | extra << HuffDecodeTable::kQuickExtraShift | length;
}

// The symbol whose code starts the 16 peeked bits v.
inline DecodedSymbol LookUpSymbol(uint32_t v, const HuffDecodeTable& table) {
  if (uint32_t entry = table.quick[v >> (16 - HuffDecodeTable::kQuickBits)]) return {entry};
  v &= 0xFFFE;
  uint32_t length = HuffDecodeTable::kQuickBits + 1;
  while (length < 15 && v >= table.limit[length]) length++;
  return {EntryAtLength(table, v, length)};
}

// `Reader`: a BitReader or a BitCursor holding at least 16 bits.
template <typename Reader>
inline uint32_t DecodeSymbol(Reader& reader, const HuffDecodeTable& table) {
  DecodedSymbol decoded = LookUpSymbol(reader.PeekBits16(), table);
  reader.SkipBits(decoded.Length());
  return decoded.Symbol();
}

}  // namespace tev
