#include "pack/mixed_encoder.h"

#include <algorithm>

namespace tev {

namespace {

// A choice holds for this much data.
constexpr size_t kStretch = 256u << 10;

}  // namespace

void MixedEncoder::Init(int lzLevel, PpmUse use, const PpmSettings& ppm, bool filters) {
  use_ = use;
  if (use_ != PpmUse::kAlways) lz_.Init(lzLevel, filters);
  if (use_ != PpmUse::kNever) ppm_.Init(ppm);
  current_ = Coder::kNone;
  stretch_.clear();
}

void MixedEncoder::StartFile(bool solid) {
  if (use_ != PpmUse::kAlways) lz_.StartFile(solid);
  if (use_ != PpmUse::kNever) ppm_.StartFile(solid);
  if (!solid) {
    current_ = Coder::kNone;
  }
}

void MixedEncoder::Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  switch (use_) {
    case PpmUse::kNever:
      lz_.Write(data, size, out);
      return;
    case PpmUse::kAlways:
      if (current_ == Coder::kNone) ppm_.StartBlock(data, size, out);
      current_ = Coder::kPpm;
      ppm_.Write(data, size, out);
      return;
    case PpmUse::kPerBlock:
      while (size > 0) {
        size_t n = std::min(size, kStretch - stretch_.size());
        stretch_.insert(stretch_.end(), data, data + n);
        data += n;
        size -= n;
        if (stretch_.size() == kStretch) {
          CodeStretch(stretch_.data(), stretch_.size(), false, out);
          stretch_.clear();
        }
      }
      return;
  }
}

void MixedEncoder::FinishFile(std::vector<uint8_t>& out) {
  if (use_ == PpmUse::kPerBlock) {
    CodeStretch(stretch_.data(), stretch_.size(), true, out);
    stretch_.clear();
    return;
  }
  if (use_ == PpmUse::kNever) {
    lz_.FinishFile(out);
    return;
  }
  if (current_ == Coder::kNone) ppm_.StartBlock(nullptr, 0, out);
  ppm_.EndBlock(true, out);
  // A solid successor begins with a block header of its own.
  current_ = Coder::kNone;
}

// A PPMd stretch that may not be the file's last ends its block and has the
// decoder read the next block's header; the file's end then costs a block
// header of its own, but the model is never left inside an open block whose
// end it would have to code after a dropped trial.
void MixedEncoder::CodeStretch(const uint8_t* data, size_t size, bool fileEnds, std::vector<uint8_t>& out) {
  if (size == 0 && current_ != Coder::kPpm) {
    lz_.FinishFile(out);
    current_ = Coder::kLz;
    return;
  }
  LzEncoder::Checkpoint before = lz_.Save();
  lzOut_.clear();
  lz_.Write(data, size, lzOut_);
  if (fileEnds)
    lz_.FinishFile(lzOut_);
  else
    lz_.Flush(lzOut_);

  if (!ppmSynced_) ppm_.ForgetModel();
  ppmOut_.clear();
  ppm_.StartBlock(data, size, ppmOut_);
  ppm_.Write(data, size, ppmOut_);
  ppm_.EndBlock(fileEnds, ppmOut_);
  // The switch away from LZ costs an end of block and a pad to a byte.
  bool usePpm = !ppm_.Failed() && ppmOut_.size() + (current_ == Coder::kLz ? 4 : 0) < lzOut_.size();
  if (!usePpm) {
    ppm_.ReplaceLatest(lz_.WindowTail(size), size);
    out.insert(out.end(), lzOut_.begin(), lzOut_.end());
    ppmSynced_ = false;
    current_ = Coder::kLz;
    return;
  }
  lz_.Rewind(before, data, size);
  if (current_ == Coder::kLz) lz_.EndForPpmBlock(out);
  out.insert(out.end(), ppmOut_.begin(), ppmOut_.end());
  ppmSynced_ = true;
  current_ = fileEnds ? Coder::kNone : Coder::kPpm;
}

}  // namespace tev
