// Methods 0x31..0x35: the compressor at levels 1..5 behind the archive
// writer's packer interface: LZ, at the best level LZ or PPMd chosen per
// stretch of data, or PPMd alone when asked for. Outside a solid archive a file that does not
// shrink goes in stored: its packed bytes are held back until the file ends
// (up to a limit), and the smaller form is written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/entry_packer.h"
#include "pack/mixed_encoder.h"

namespace tev {

class LzPacker final : public EntryPacker {
 public:
  // The level's own choice of coders, with filters where they apply.
  LzPacker(int level, bool solidArchive);
  // With filters, x86 code and tables are filtered before LZ compression
  // (stretches PPMd codes are not: see MixedEncoder).
  LzPacker(int level, bool solidArchive, PpmUse ppm, const PpmSettings& settings, bool filters);

  uint8_t Method() const override;
  uint8_t FinishedMethod() const override;
  uint16_t DictionaryFlags() const override;
  uint64_t MaxPackedSize(uint64_t size) const override;
  void Begin(bool solid) override;
  void Pack(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override;
  void Finish(std::vector<uint8_t>& out) override;
  bool Failed() const override { return encoder_.Failed(); }

 private:
  int level_;
  bool solidArchive_;
  MixedEncoder encoder_;
  bool holding_ = false;         // the file may still go in stored
  bool stored_ = false;          // the file just finished went in stored
  std::vector<uint8_t> raw_;     // the file's bytes while holding
  std::vector<uint8_t> packed_;  // its packed bytes while holding
};

}  // namespace tev
