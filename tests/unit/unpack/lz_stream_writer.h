// Assembles LZ streams bit by bit for the decoder tests, straight from the
// format's rules, and models the output they must decode to.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace tev::testing {

class BitWriter {
 public:
  // The low `count` bits of `value`, most significant first.
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (bitCount_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
      bitCount_++;
    }
  }
  void Align() { Put(0, (8 - bitCount_ % 8) % 8); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// Canonical codes: shorter codes first, equal lengths in symbol order.
class CanonicalCode {
 public:
  CanonicalCode() = default;
  CanonicalCode(const uint8_t* lengths, int n) : lengths_(lengths, lengths + n), codes_(n) {
    uint32_t code = 0;
    for (int length = 1; length <= 15; length++) {
      for (int s = 0; s < n; s++)
        if ((lengths[s] & 15) == length) codes_[s] = code++;
      code <<= 1;
    }
  }
  void Put(BitWriter& out, int symbol) const { out.Put(codes_.at(symbol), lengths_.at(symbol) & 15); }

 private:
  std::vector<uint8_t> lengths_;
  std::vector<uint32_t> codes_;
};

constexpr int kMainCount = 299, kDistCount = 60, kLowCount = 17, kRepCount = 28;
constexpr int kTableCount = kMainCount + kDistCount + kLowCount + kRepCount;
using TableLengths = std::array<uint8_t, kTableCount>;

// Every symbol coded, each table with one fixed length: symbol = code.
inline TableLengths FlatTables() {
  TableLengths t{};
  for (int i = 0; i < kTableCount; i++) t[i] = i < kMainCount ? 9 : i < kMainCount + kDistCount ? 6 : 5;
  return t;
}

// The format's slot tables, typed from its description.
constexpr uint32_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr int kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr int kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistSlot {
  uint32_t base;
  int bits;
};
inline DistSlot DistanceSlot(int slot) {
  const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  uint32_t base = 0;
  int s = 0;
  for (int bits = 0; bits < 19; bits++)
    for (int k = 0; k < counts[bits]; k++, s++) {
      if (s == slot) return {base, bits};
      base += 1u << bits;
    }
  return {0, -1};
}

class LzStreamWriter {
 public:
  BitWriter bits;

  // Block header with an LZ table set. The lengths code gives its 20
  // symbols 5 bits each; `keep` codes the lengths as deltas against the
  // previous set, else as absolute values.
  void BlockStart(const TableLengths& lengths, bool keep) {
    bits.Align();
    bits.Put(0, 1);
    bits.Put(keep ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) bits.Put(5, 4);
    for (int i = 0; i < kTableCount; i++) bits.Put((lengths[i] - (keep ? prev_[i] : 0)) & 15, 5);
    Use(lengths);
  }
  // Block header whose table lengths are written by the caller with the
  // lengths code `codeLengths` (20 entries, 15 written as 15 0).
  CanonicalCode BlockStartRaw(const std::array<uint8_t, 20>& codeLengths, bool keep) {
    bits.Align();
    bits.Put(0, 1);
    bits.Put(keep ? 1 : 0, 1);
    for (uint8_t l : codeLengths) {
      bits.Put(l, 4);
      if (l == 15) bits.Put(0, 4);
    }
    return CanonicalCode(codeLengths.data(), 20);
  }
  // The tables the following symbols use.
  void Use(const TableLengths& lengths) {
    prev_ = lengths;
    main_ = CanonicalCode(lengths.data(), kMainCount);
    dist_ = CanonicalCode(lengths.data() + kMainCount, kDistCount);
    low_ = CanonicalCode(lengths.data() + kMainCount + kDistCount, kLowCount);
    rep_ = CanonicalCode(lengths.data() + kMainCount + kDistCount + kLowCount, kRepCount);
  }

  void Main(int symbol) { main_.Put(bits, symbol); }
  void Dist(int slot) { dist_.Put(bits, slot); }
  void Low(int symbol) { low_.Put(bits, symbol); }
  void RepLen(int slot) { rep_.Put(bits, slot); }
  void Extra(uint32_t value, int count) { bits.Put(value, count); }

  // A match by length slot and distance slot with their extra bits; for
  // slots above 9 `distExtra` holds the upper bits and `low` the symbol of
  // the low four bits (16: repeat; -1: nothing, a repeat is running).
  void MatchSlots(int lengthSlot, uint32_t lengthExtra, int distSlot, uint32_t distExtra, int low) {
    Main(271 + lengthSlot);
    Extra(lengthExtra, kLengthBits[lengthSlot]);
    Dist(distSlot);
    DistSlot d = DistanceSlot(distSlot);
    if (distSlot > 9) {
      Extra(distExtra, d.bits - 4);
      if (low >= 0) Low(low);
    } else {
      Extra(distExtra, d.bits);
    }
  }
  // A match by length slot at a distance, the distance slot found here.
  void MatchAt(int lengthSlot, uint32_t lengthExtra, uint32_t distance) {
    int distSlot = 59;
    while (DistanceSlot(distSlot).base + 1 > distance) distSlot--;
    uint32_t extra = distance - 1 - DistanceSlot(distSlot).base;
    if (distSlot > 9) {
      MatchSlots(lengthSlot, lengthExtra, distSlot, extra >> 4, extra & 15);
    } else {
      MatchSlots(lengthSlot, lengthExtra, distSlot, extra, -1);
    }
  }
  // A match that copies `length` bytes (3..260) from `distance`, counting
  // the length bonus of distances from 8,192 (one) and 262,144 (two).
  void Match(uint32_t length, uint32_t distance) {
    length -= (distance >= 0x2000) + (distance >= 0x40000);
    int lengthSlot = 27;
    while (kLengthBase[lengthSlot] + 3 > length) lengthSlot--;
    MatchAt(lengthSlot, length - 3 - kLengthBase[lengthSlot], distance);
  }
  // End of block: "1" new tables follow in this file; "00" the file ends
  // and the tables stay; "01" the file ends and new tables come next file.
  void EndOfBlock(const char* form) {
    Main(256);
    for (const char* c = form; *c; c++) bits.Put(*c == '1', 1);
  }

  std::vector<uint8_t> Bytes() const { return bits.Bytes(); }

 private:
  TableLengths prev_{};
  CanonicalCode main_, dist_, low_, rep_;
};

// What a stream must decode to, built by the plain rules.
struct OutputModel {
  std::vector<uint8_t> bytes;
  void Literal(uint8_t b) { bytes.push_back(b); }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) bytes.push_back(bytes[bytes.size() - distance]);
  }
};

}  // namespace tev::testing
