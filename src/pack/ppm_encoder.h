// The PPMd side of the compressor: block headers, the range encoder, and the
// byte stream with its escape sequences, coded through the decoder's own
// model. One encoder serves a whole archive; in a solid sequence the model
// goes on from block to block and from file to file.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/large_table.h"
#include "unpack/ppm_model.h"

namespace tev {

struct PpmSettings {
  int order = 8;             // 2..64; above 16 only 19, 22, ... 64 can be told
  uint32_t memoryMb = 128;   // 1..256: the model's heap, the decoder's too
};

// The largest order a block header can tell that is not above `order`.
int PpmCodedOrder(int order);

// The carry-less range encoder that mirrors PpmRangeDecoder.
class PpmRangeEncoder {
 public:
  void Start() {
    low_ = 0;
    range_ = 0xFFFFFFFF;
  }
  // Where the coded bytes go from now on.
  void SetOutput(std::vector<uint8_t>* out) { out_ = out; }
  void SetSymbol(uint8_t symbol) { symbol_ = symbol; }
  // False when the range cannot be split that finely.
  bool Scale(uint32_t scale) {
    range_ /= scale;
    return range_ != 0;
  }
  bool ShiftSelects(int bits, uint32_t, uint8_t symbol) {
    range_ >>= bits;
    return symbol == symbol_;
  }
  bool Selects(uint32_t, uint8_t symbol) const { return symbol == symbol_; }
  void Take(uint32_t lowCount, uint32_t highCount) {
    low_ += range_ * lowCount;
    range_ *= highCount - lowCount;
  }
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= ppm::kTop) {
        if (range_ >= ppm::kBottom) return;
        range_ = (0u - low_) & (ppm::kBottom - 1);
      }
      out_->push_back(uint8_t(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  // The four bytes of low: the decoder has then read all it needs.
  void Flush();

 private:
  std::vector<uint8_t>* out_ = nullptr;
  uint32_t low_ = 0;
  uint32_t range_ = 0;
  uint8_t symbol_ = 0;
};

class PpmEncoder {
 public:
  void Init(const PpmSettings& settings);
  // A file outside a solid sequence: a new model, and repeats are looked for
  // in its own data alone (the decoder's window starts afresh).
  void StartFile(bool solid);
  // The next block starts a new model; the data seen stays as history.
  void ForgetModel() { haveModel_ = false; }
  // Writes a block header: a new model when none is in force, its escape
  // byte the rarest byte of `sample`; else the current model goes on.
  void StartBlock(const uint8_t* sample, size_t sampleSize, std::vector<uint8_t>& out);
  // Long repeats and runs go as match escapes, measured in the data written
  // since the file sequence started: every byte the decoder's window gets
  // must pass through here (a stretch coded otherwise as a dropped trial).
  // The last few hundred bytes are coded by the next call or by EndBlock.
  void Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // The last `size` bytes written went to the decoder's window in another
  // form (LZ won them, and its filters leave their output there): later
  // repeats are measured in that. Only after EndBlock.
  void ReplaceLatest(const uint8_t* window, size_t size);
  // Ends the block: the file's data ends, or a block of either kind follows.
  void EndBlock(bool fileEnds, std::vector<uint8_t>& out);
  // A symbol could not be coded: the data written since the model started
  // is unusable.
  bool Failed() const { return failed_; }
  int Order() const { return settings_.order; }

 private:
  void Code(uint8_t symbol);
  void CodeUpTo(size_t stop);
  void CodeLiterals(size_t from, size_t to);
  // A repeat at `at` worth a match escape: its length (0 if none) and distance.
  size_t FindRepeat(size_t at, size_t end, size_t* distance);
  // A place in the stream (its low 32 bits), and the 4 bytes that end the
  // shortest repeat worth a match from there (0 while unknown): most
  // candidates fall short, and this tells without reading the history.
  struct RepeatHead {
    uint32_t position;
    uint32_t tail;
  };
  RepeatHead HeadAt(size_t at, size_t end) const;
  // The places kept for the hash of the 8 bytes at `p`.
  RepeatHead* Ways(const uint8_t* p);
  static void Insert(RepeatHead* ways, RepeatHead head);
  void Remember(size_t at, size_t end);
  void TrimHistory();

  PpmSettings settings_;
  PpmModel model_;
  PpmRangeEncoder coder_;
  bool haveModel_ = false;
  uint8_t escByte_ = 2;
  bool failed_ = false;
  // The data the decoder's window holds, from stream position historyBase_,
  // coded up to history_[coded_]; repeatHeads_ holds the last places of each
  // 8-byte hash.
  std::vector<uint8_t> history_;
  size_t historyBase_ = 0;
  size_t coded_ = 0;
  LargeTable<RepeatHead> repeatHeads_;
  // The repeats found in the stretch about to be coded.
  struct Repeat {
    size_t at;
    size_t length;
    size_t distance;
  };
  std::vector<Repeat> repeats_;
  size_t matchMin_ = 0;  // the shortest repeat worth a match escape
};

}  // namespace tev
