// Filter records as the LZ decoder takes them, then a solid file of
// literals whose write-out runs the regions they queued.
// Input: records one after the other, each a first byte, a length byte n
// and n bytes of content (the last one cut where the input ends).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/lz_stream_writer.h"
#include "unpack/packed_source.h"

namespace {

// A file that sets up tables, and a solid one of 4096 varied literals.
std::vector<uint8_t> Stream(bool withTables) {
  tev::testing::LzStreamWriter w;
  if (withTables) {
    w.BlockStart(tev::testing::FlatTables(), false);
    for (int i = 0; i < 64; i++) w.Main('A');
  } else {
    w.Use(tev::testing::FlatTables());
    for (int i = 0; i < 4096; i++) w.Main((i * 7) & 0xFF);
  }
  w.EndOfBlock("00");
  return w.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> first = Stream(true), literals = Stream(false);
  static tev::testing::PackedSource source(0);  // output decoded and dropped
  static tev::LzDecoder* decoder = new tev::LzDecoder(&source.io);
  decoder->Init();
  source.Feed(first);
  decoder->destSize = 64;
  decoder->Unpack(29, false);
  size_t pos = 0;
  while (pos + 2 <= size) {
    uint32_t head = data[pos];
    size_t n = data[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    decoder->AddFilterRecord(head, data + pos, uint32_t(n));
    pos += n;
  }
  source.Feed(literals);
  decoder->destSize = 1 << 20;
  decoder->Unpack(29, true);
  return 0;
}
