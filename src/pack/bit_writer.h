// Bit output for packed streams: bits go out most significant first, the
// first bit of the stream being bit 7 of the first byte.
#pragma once
#include <stdint.h>

#include <vector>

namespace tev {

class BitWriter {
 public:
  // Appends the low n bits of value (n <= 24), highest first.
  void WriteBits(uint32_t value, int n) {
    acc_ = (acc_ << n) | (value & ((1u << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      bytes_.push_back(uint8_t(acc_ >> count_));
    }
  }
  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    if (count_ > 0) WriteBits(0, 8 - count_);
  }
  // Moves the completed bytes to the end of out; a partial last byte stays.
  void TakeBytes(std::vector<uint8_t>& out) {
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
  uint32_t acc_ = 0;  // only the low count_ bits are pending
  int count_ = 0;
};

}  // namespace tev
