// The LZ decoder's PPMd path over arbitrary coded bytes behind a valid block
// header, as one file or as two solid ones.
// Input: byte 0 bits 0..4 = the header's order bits, bit 6 = an escape byte
// follows the header, bit 7 = two solid entries; byte 1 low two bits = the
// heap in MiB - 1 (kept small so runs stay quick); bytes 2..3 = where the
// second entry starts in the packed data (little-endian); the rest is the
// header's escape byte (when present) and the coded data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/packed_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  std::vector<uint8_t> packed = {static_cast<uint8_t>(0xA0 | (data[0] & 0x5F)), static_cast<uint8_t>(data[1] & 3)};
  packed.insert(packed.end(), data + 4, data + size);
  static tev::testing::PackedSource source(0);  // no room: output is decoded and dropped
  tev::LzDecoder decoder(&source.io);
  decoder.Init();
  const bool split = (data[0] & 0x80) != 0;
  const size_t first = split ? std::min<size_t>(data[2] | data[3] << 8, packed.size()) : packed.size();
  source.Feed(std::vector<uint8_t>(packed.begin(), packed.begin() + first));
  decoder.destSize = 1u << 20;
  decoder.Unpack(29, false);
  if (split) {
    source.Feed(std::vector<uint8_t>(packed.begin() + first, packed.end()));
    decoder.Unpack(29, true);
  }
  return 0;
}
