#include "pack/lz_packer.h"

#include <algorithm>

#include "archive/block_format.h"

namespace tev {

namespace {

// Beyond this a file that has shrunk so far is taken to go on shrinking, and
// its packed bytes flow out instead of piling up.
constexpr size_t kHoldLimit = 16u << 20;

}  // namespace

LzPacker::LzPacker(int level, bool solidArchive)
    : LzPacker(level, solidArchive, level >= kLzLevelBest ? PpmUse::kPerBlock : PpmUse::kNever, PpmSettings{},
               true) {}

LzPacker::LzPacker(int level, bool solidArchive, PpmUse ppm, const PpmSettings& settings, bool filters)
    : level_(std::clamp(level, kLzLevelFastest, kLzLevelBest)), solidArchive_(solidArchive) {
  encoder_.Init(level_, ppm, settings, filters);
}

uint8_t LzPacker::Method() const { return uint8_t(kMethodStored + level_); }

uint8_t LzPacker::FinishedMethod() const { return stored_ ? uint8_t(kMethodStored) : Method(); }

uint16_t LzPacker::DictionaryFlags() const { return kFileDictionary4096K; }

// Generous: incompressible data costs about eight bits a byte in a block's
// own tables, and table sets add well under a kilobyte per block.
uint64_t LzPacker::MaxPackedSize(uint64_t size) const { return size + size / 8 + size / 1024 + 4096; }

void LzPacker::Begin(bool solid) {
  // In a solid archive the decoder's window must see every file.
  holding_ = !solidArchive_;
  stored_ = false;
  raw_.clear();
  packed_.clear();
  encoder_.StartFile(solid);
}

void LzPacker::Pack(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  if (!holding_) {
    encoder_.Write(data, size, out);
    return;
  }
  raw_.insert(raw_.end(), data, data + size);
  encoder_.Write(data, size, packed_);
  if (raw_.size() > kHoldLimit && packed_.size() < raw_.size()) {
    holding_ = false;
    out.insert(out.end(), packed_.begin(), packed_.end());
    raw_ = {};
    packed_ = {};
  }
}

void LzPacker::Finish(std::vector<uint8_t>& out) {
  if (!holding_) {
    encoder_.FinishFile(out);
    return;
  }
  encoder_.FinishFile(packed_);
  stored_ = packed_.size() >= raw_.size();
  const std::vector<uint8_t>& chosen = stored_ ? raw_ : packed_;
  out.insert(out.end(), chosen.begin(), chosen.end());
  raw_ = {};
  packed_ = {};
}

}  // namespace tev
