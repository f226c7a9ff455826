// Feeds byte strings to the decoders as entries' packed data and collects
// what they write out.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/packed_data_io.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"
#include "unpack/lz_decoder.h"

namespace tev::testing {

class PackedSource {
 public:
  // `outCapacity`: bytes the output can take in all; a write that does not
  // fit is dropped.
  explicit PackedSource(size_t outCapacity) : out_(outCapacity) {
    // Reading reports progress and checks for a stop: start from a running state.
    Fake().Reset();
    io.SetUnpackToMemory(out_.data(), static_cast<int32_t>(out_.size()));
  }
  // The next entry's packed data, read from a file as from an archive.
  void Feed(const std::vector<uint8_t>& packed) {
    archive_.Close();
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), packed.size());
    archive_.Open(path_.c_str(), nullptr);
    io.SetFiles(&archive_, nullptr);
    io.packedRead = 0;
    io.packedLeft = static_cast<int64_t>(packed.size());
  }
  size_t OutputSize() const { return io.memNext - out_.data(); }
  // Everything written since `from`.
  std::vector<uint8_t> Output(size_t from = 0) const {
    return std::vector<uint8_t>(out_.begin() + from, out_.begin() + OutputSize());
  }

  PackedDataIO io;

 private:
  TempDir dir_;
  std::string path_ = dir_ / "packed";
  ArchiveReader archive_;
  std::vector<uint8_t> out_;
};

// One decoder over a series of entries, as an extraction runs it.
class DecoderSession {
 public:
  explicit DecoderSession(size_t outCapacity = 3 * LzDecoder::kWindowSize)
      : source_(outCapacity), decoder_(&source_.io) {
    decoder_.Init();
  }

  // The entry's output (at most `destSize` bytes).
  std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, uint64_t destSize, bool solid = false,
                              int version = 29) {
    size_t before = source_.OutputSize();
    source_.Feed(packed);
    decoder_.destSize = destSize;
    decoder_.Unpack(version, solid);
    return source_.Output(before);
  }

 private:
  PackedSource source_;
  LzDecoder decoder_;
};

}  // namespace tev::testing
