// The compressor behind the packing methods: LZ only, PPMd only, or, at the
// best level, LZ or PPMd for each stretch of the data, whichever codes it
// smaller. Both code every stretch; the loser's output is dropped. The LZ
// side then forgets how it coded the stretch but keeps it as history, as the
// decoder's window does; the PPMd model cannot forget, so the next PPMd
// block after an LZ stretch starts a new model.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

namespace tev {

enum class PpmUse { kNever, kAlways, kPerBlock };

class MixedEncoder {
 public:
  // The next file starts a non-solid stream. Filters go with LZ alone: a
  // stretch PPMd wins goes into the LZ history unfiltered, and one LZ wins
  // into the history PPMd's repeats are found in filtered, as the decoder's
  // window gets each.
  void Init(int lzLevel, PpmUse use, const PpmSettings& ppm, bool filters = false);
  void StartFile(bool solid);
  void Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  void FinishFile(std::vector<uint8_t>& out);
  // The PPMd coder met data it cannot code where nothing else may: the
  // stream is unusable.
  bool Failed() const { return use_ == PpmUse::kAlways && ppm_.Failed(); }

 private:
  enum class Coder { kNone, kLz, kPpm };  // what the decoder is in; kNone: it reads a block header
  void CodeStretch(const uint8_t* data, size_t size, bool fileEnds, std::vector<uint8_t>& out);

  PpmUse use_ = PpmUse::kNever;
  LzEncoder lz_;
  PpmEncoder ppm_;
  bool ppmSynced_ = false;  // the model has seen only what the decoder's has
  Coder current_ = Coder::kNone;
  std::vector<uint8_t> stretch_;  // data gathered for the next choice
  std::vector<uint8_t> lzOut_, ppmOut_;
};

}  // namespace tev
