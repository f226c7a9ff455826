// The seam between the archive writer and the packing methods: one packer
// per archive turns each file's bytes into its packed data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/block_format.h"

namespace tev {

class EntryPacker {
 public:
  virtual ~EntryPacker() = default;

  // The method byte of the file blocks (0x30 stored, 0x31..0x35 packed).
  virtual uint8_t Method() const = 0;
  // The method of the file just finished, when a packer may fall back to storing.
  virtual uint8_t FinishedMethod() const { return Method(); }
  // The dictionary bits (mask 0x00E0, never all three) of the file blocks.
  virtual uint16_t DictionaryFlags() const = 0;
  // The most packed bytes `size` input bytes can give; decides whether a
  // header needs its high size fields before the data is packed.
  virtual uint64_t MaxPackedSize(uint64_t size) const = 0;

  // One file: Begin, any number of Pack calls, Finish. With `solid` the
  // packer goes on from the previous file's state.
  virtual void Begin(bool solid) = 0;
  virtual void Pack(const uint8_t* data, size_t size, std::vector<uint8_t>& out) = 0;
  virtual void Finish(std::vector<uint8_t>& out) = 0;
  // The data could not be coded: what was written is unusable.
  virtual bool Failed() const { return false; }
};

// Method 0x30: the data as it is.
class StorePacker final : public EntryPacker {
 public:
  uint8_t Method() const override { return kMethodStored; }
  uint16_t DictionaryFlags() const override { return 0; }
  uint64_t MaxPackedSize(uint64_t size) const override { return size; }
  void Begin(bool) override {}
  void Pack(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    out.insert(out.end(), data, data + size);
  }
  void Finish(std::vector<uint8_t>&) override {}
};

}  // namespace tev
