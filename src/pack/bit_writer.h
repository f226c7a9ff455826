// Bit output for packed streams: bits go out most significant first, the
// first bit of the stream being bit 7 of the first byte.
#pragma once
#include <stdint.h>

#include <vector>

namespace tev {

class BitWriter {
 public:
  // Appends the low n bits of value (n <= 24), highest first. Bits gather
  // in a word and go out four bytes at a time.
  void WriteBits(uint32_t value, int n) {
    acc_ = (acc_ << n) | (value & ((1u << n) - 1));
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      const uint32_t word = uint32_t(acc_ >> count_);
      const uint8_t out[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
      bytes_.insert(bytes_.end(), out, out + 4);
    }
  }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    if (count_ % 8 != 0) WriteBits(0, 8 - count_ % 8);
  }
  // Moves the completed bytes to the end of out; a partial last byte stays.
  void TakeBytes(std::vector<uint8_t>& out) {
    for (; count_ >= 8; count_ -= 8) bytes_.push_back(uint8_t(acc_ >> (count_ - 8)));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    bytes_.clear();
  }
  void Clear() {
    bytes_.clear();
    acc_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;  // only the low count_ bits are pending, fewer than 32
  int count_ = 0;
};

}  // namespace tev
