// The LZ decoder over arbitrary packed data, entry sizes and solid runs.
// Input: byte 0 low two bits = entries - 1, bits 2..4 = solid flags of
// entries 2..4 (the first never is), bit 7 = version 36 rather than 29;
// bytes 1..3 = the unpacked size given for each entry; the rest is split
// evenly into the entries' packed data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/packed_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int entries = (data[0] & 3) + 1;
  const int version = (data[0] & 0x80) ? 36 : 29;
  const uint64_t destSize = data[1] | data[2] << 8 | data[3] << 16;
  data += 4;
  size -= 4;

  // A decoder of its own for each run: a PPMd model left by an earlier run
  // would steer this one's decoding.
  static tev::testing::PackedSource source(0);  // no room: output is decoded and dropped
  tev::LzDecoder decoder(&source.io);
  decoder.Init();
  size_t part = size / entries;
  for (int i = 0; i < entries; i++) {
    size_t length = i == entries - 1 ? size - part * i : part;
    source.Feed(std::vector<uint8_t>(data + part * i, data + part * i + length));
    decoder.destSize = destSize;
    bool solid = i > 0 && ((data[-4] >> (1 + i)) & 1);
    decoder.Unpack(version, solid);
  }
  return 0;
}
