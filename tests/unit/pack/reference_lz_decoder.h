// A plain, slow decoder of the LZ stream written straight from the format's
// rules, kept apart from the encoder's code so the two cannot share a
// misreading. It stands in until the product's decoder is available.
#pragma once
#include <stdint.h>

#include <vector>

namespace tev::testing {

// The window, the recent distances and the kept tables live in the object between Decode calls,
// which is what lets a solid file copy from the previous file's output.
class ReferenceLzDecoder {
 public:
  ReferenceLzDecoder() : window_(kWindow, 0) {}

  // Decodes one file's stream; false when it ends without an end-of-file mark.
  bool Decode(const std::vector<uint8_t>& packed, bool solid, std::vector<uint8_t>& out) {
    in_ = &packed;
    bitPos_ = 0;
    out.clear();
    // A non-solid file resets distances, previous lengths and tables, but it does not clear the
    // window.
    if (!solid) {
      for (auto& d : recent_) d = 0;
      lastDist_ = lastLen_ = 0;
      for (auto& l : prevLengths_) l = 0;
      haveTables_ = false;
    }
    // A solid file reads new tables only if the previous file ended without keeping its tables.
    if ((!solid || !haveTables_) && !ReadTables()) return false;
    // Bits returns zeros past the end of the input, so a truncated stream runs out here and
    // returns false instead of reading out of range.
    while (bitPos_ <= packed.size() * 8) {
      int s = DecodeTable(0);
      if (s < 256) {
        Put(uint8_t(s), out);
      } else if (s == 256) {
        if (Bits(1)) {
          if (!ReadTables()) return false;
          continue;
        }
        haveTables_ = Bits(1) == 0;
        return true;
      } else if (s == 258) {
        if (lastLen_) Copy(lastLen_, lastDist_, out);
      } else if (s < 263) {
        int n = s - 259;
        uint32_t d = recent_[n];
        for (int i = n; i > 0; i--) recent_[i] = recent_[i - 1];
        recent_[0] = d;
        int r = DecodeTable(376);
        uint32_t len = kLenBase[r] + 2 + Bits(kLenBits[r]);
        lastDist_ = d;
        lastLen_ = len;
        Copy(len, d, out);
      } else if (s < 271) {
        int k = s - 263;
        uint32_t d = kShortBase[k] + 1 + Bits(kShortBits[k]);
        Push(d, 2);
        Copy(2, d, out);
      } else if (s >= 271) {
        int k = s - 271;
        // For example, k = 9 gives base 10 plus 3 plus one bit, so the length is 13 or 14, before
        // any lengthening for long distances.
        uint32_t len = kLenBase[k] + 3 + Bits(kLenBits[k]);
        int slot = DecodeTable(299);
        uint32_t base = 0;
        int bits = 0;
        SlotOf(slot, base, bits);
        uint32_t d = base + 1;
        // Above slot 9, the top bits - 4 extra bits are read raw and the low 4 come from the table
        // at 359. Its symbol 16 reuses the previous low value for this match and the next 15.
        if (slot > 9) {
          d += Bits(bits - 4) << 4;
          if (lowRepeat_ > 0) {
            lowRepeat_--;
            d += prevLow_;
          } else {
            int x = DecodeTable(359);
            if (x == 16) {
              lowRepeat_ = 15;
              d += prevLow_;
            } else {
              d += x;
              prevLow_ = x;
            }
          }
        } else {
          d += Bits(bits);
        }
        // Far matches are one byte longer from distance 0x2000 and two bytes longer from 0x40000.
        if (d >= 0x2000) len++;
        if (d >= 0x40000) len++;
        Push(d, len);
        Copy(len, d, out);
      } else {
        return false;  // filters are not part of these streams
      }
    }
    return false;
  }

 private:
  static constexpr uint32_t kWindow = 0x400000;
  static constexpr int kLenBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                       24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
  static constexpr int kLenBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                       2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  static constexpr int kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  static constexpr int kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

  // Slots are laid out by extra-bit count: four with 0 bits, two each for 1 to 15 bits, fourteen
  // with 16 bits and twelve with 18. The base of a slot is the sum of the sizes of all slots
  // before it. For example, slot 4 has base 4 and 1 bit, giving distance 5 or 6.
  static void SlotOf(int slot, uint32_t& base, int& bits) {
    static const int kCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t running = 0;
    int n = 0;
    for (int b = 0; b < 19; b++)
      for (int i = 0; i < kCounts[b]; i++, n++) {
        if (n == slot) {
          base = running;
          bits = b;
          return;
        }
        running += 1u << b;
      }
  }

  // Reads bits most significant first.
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++, bitPos_++) {
      size_t byte = bitPos_ >> 3;
      int bit = byte < in_->size() ? ((*in_)[byte] >> (7 - (bitPos_ & 7))) & 1 : 0;
      v = v << 1 | uint32_t(bit);
    }
    return v;
  }

  // Canonical code: per length, how many codes, and the symbols in order.
  struct Table {
    int count[16] = {};
    std::vector<int> symbols;
    void Build(const uint8_t* lengths, int size) {
      symbols.clear();
      for (int len = 0; len < 16; len++) count[len] = 0;
      for (int len = 1; len < 16; len++)
        for (int i = 0; i < size; i++)
          if (lengths[i] == len) {
            count[len]++;
            symbols.push_back(i);
          }
    }
  };

  // Picks one of the four tables by where its lengths start in the combined 404-entry list.
  int DecodeTable(int offset) {
    return DecodeWith(tables_[offset == 0 ? 0 : offset == 299 ? 1 : offset == 359 ? 2 : 3]);
  }

  // Bit by bit: a code of length len lies in [first, first + count[len]).
  int DecodeWith(const Table& table) {
    uint32_t code = 0, first = 0;
    int index = 0;
    for (int len = 1; len <= 15; len++) {
      code = code << 1 | Bits(1);
      if (code - first < uint32_t(table.count[len])) return table.symbols[index + int(code - first)];
      index += table.count[len];
      first = (first + uint32_t(table.count[len])) << 1;
    }
    return 0;
  }

  bool ReadTables() {
    // Tables always start on a byte boundary.
    bitPos_ = (bitPos_ + 7) & ~size_t(7);
    if (Bits(1)) return false;  // a PPMd block
    lowRepeat_ = 0;
    prevLow_ = 0;
    // When this bit is 1, the previous lengths are kept, and each new length is added to its
    // predecessor mod 16.
    if (!Bits(1))
      for (auto& l : prevLengths_) l = 0;
    uint8_t codeLengths[20] = {};
    // Twenty pre-code lengths of 4 bits each. A 15 followed by 0 is a real length of 15; a 15
    // followed by z greater than 0 means z + 2 zeros.
    for (int i = 0; i < 20;) {
      uint32_t l = Bits(4);
      if (l != 15) {
        codeLengths[i++] = uint8_t(l);
        continue;
      }
      uint32_t z = Bits(4);
      if (z == 0) {
        codeLengths[i++] = 15;
        continue;
      }
      for (uint32_t k = 0; k < z + 2 && i < 20; k++) codeLengths[i++] = 0;
    }
    Table lengthsCode;
    lengthsCode.Build(codeLengths, 20);
    uint8_t table[404];
    for (int i = 0; i < 404;) {
      int x = DecodeWith(lengthsCode);
      if (x < 16) {
        table[i] = uint8_t((x + prevLengths_[i]) & 15);
        i++;
        continue;
      }
      // Symbols 16 and 17 repeat the previous length; 18 and 19 write zeros. Symbols 16 and 18
      // count 3 to 10, while 17 and 19 count 11 to 138.
      uint32_t n = x == 16 || x == 18 ? 3 + Bits(3) : 11 + Bits(7);
      if (x < 18 && i == 0) return false;
      for (uint32_t k = 0; k < n && i < 404; k++, i++) table[i] = x < 18 ? table[i - 1] : 0;
    }
    // New tables are rejected if reading them ran past the input; the previous lengths then stay
    // as they were.
    if (bitPos_ > in_->size() * 8) return false;
    for (int i = 0; i < 404; i++) prevLengths_[i] = table[i];
    // The 404 lengths split into 299 main symbols, 60 distance slots, 17 low-distance symbols and
    // 28 length symbols.
    const int offsets[4] = {0, 299, 359, 376}, sizes[4] = {299, 60, 17, 28};
    for (int t = 0; t < 4; t++) tables_[t].Build(table + offsets[t], sizes[t]);
    haveTables_ = true;
    return true;
  }

  void Push(uint32_t d, uint32_t len) {
    for (int i = 3; i > 0; i--) recent_[i] = recent_[i - 1];
    recent_[0] = d;
    lastDist_ = d;
    lastLen_ = len;
  }

  void Put(uint8_t b, std::vector<uint8_t>& out) {
    window_[winPos_] = b;
    winPos_ = (winPos_ + 1) & (kWindow - 1);
    out.push_back(b);
  }

  void Copy(uint32_t len, uint32_t d, std::vector<uint8_t>& out) {
    // The copy runs byte by byte, so a distance shorter than the length repeats bytes just
    // written. For example, d = 1 repeats the last byte len times.
    for (uint32_t i = 0; i < len; i++) Put(window_[(winPos_ - d) & (kWindow - 1)], out);
  }

  const std::vector<uint8_t>* in_ = nullptr;
  size_t bitPos_ = 0;
  std::vector<uint8_t> window_;
  uint32_t winPos_ = 0;
  uint32_t recent_[4] = {};
  uint32_t lastDist_ = 0, lastLen_ = 0;
  uint8_t prevLengths_[404] = {};
  Table tables_[4];
  bool haveTables_ = false;
  int prevLow_ = 0, lowRepeat_ = 0;
};

}  // namespace tev::testing
