// Feeds byte strings to the decoders as entries' packed data and collects
// what they write out.
#pragma once
#include <cstdint>
#include <vector>

#include "extract/packed_data_io.h"

namespace tev::testing {

class PackedSource {
 public:
  // `outCapacity`: bytes the output can take in all; a write that does not
  // fit is dropped.
  explicit PackedSource(size_t outCapacity) : out_(outCapacity) {
    io.memNext = out_.data();
    io.memLeft = static_cast<int>(out_.size());
  }
  // The next entry's packed data.
  void Feed(const std::vector<uint8_t>& packed) {
    packed_ = packed;
    io.in = packed_.data();
    io.inLeft = static_cast<int>(packed_.size());
  }
  size_t OutputSize() const { return io.memNext - out_.data(); }
  // Everything written since `from`.
  std::vector<uint8_t> Output(size_t from = 0) const {
    return std::vector<uint8_t>(out_.begin() + from, out_.begin() + OutputSize());
  }

  PackedDataIO io;

 private:
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> out_;
};

}  // namespace tev::testing
