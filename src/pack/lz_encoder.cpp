#include "pack/lz_encoder.h"

#include <string.h>

#include <algorithm>

#include "unpack/standard_filters.h"

namespace tev {

namespace {

constexpr LzParseLevel kLevels[] = {
    {4, 24, false, false, 0},    // 1: greedy
    {8, 32, true, false, 0},     // 2: lazy
    {32, 48, true, false, 0},    // 3: lazy, deeper
    {8, 48, false, true, 1},     // 4: shortest path
    {32, 128, false, true, 4},   // 5: shortest path, priced by a first parse and then by its own
};

constexpr int32_t kBlockSize = 1 << 18;
// Bytes beyond a block the parser may read: a match may end there.
constexpr int32_t kLookahead = 2 * kMaxMatch;
constexpr int32_t kBufferSize = 3 * int32_t(kLzWindowSize);
constexpr int32_t kSlack = 16;  // hashing reads a few bytes past the data

}  // namespace

void LzEncoder::Init(int level, bool filters) {
  level_ = kLevels[std::clamp(level, kLzLevelFastest, kLzLevelBest) - 1];
  filters_ = filters;
  parser_.Init(level_);
  buffer_.assign(size_t(kBufferSize) + kSlack, 0);
  writer_.Reset();
  historyStart_ = parsePos_ = dataEnd_ = filteredEnd_ = 0;
  state_ = LzRepState{};
  regions_.clear();
  recordWriter_.Reset();
}

void LzEncoder::StartFile(bool solid) {
  if (!solid) {
    historyStart_ = parsePos_ = dataEnd_;
    state_ = LzRepState{};
    recordWriter_.Reset();
  }
  fileFiltered_ = 0;
  writer_.StartFile(solid);
  bits_.Clear();
}

void LzEncoder::Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  while (size > 0) {
    if (dataEnd_ == kBufferSize) SlideWindow();
    size_t n = std::min(size, size_t(kBufferSize - dataEnd_));
    memcpy(&buffer_[dataEnd_], data, n);
    dataEnd_ += int32_t(n);
    data += n;
    size -= n;
    FilterRegions(false);
    EncodeBlocks(false, out);
  }
}

void LzEncoder::FinishFile(std::vector<uint8_t>& out) {
  FilterRegions(true);
  EncodeBlocks(true, out);
  writer_.EndFile(bits_);
  bits_.TakeBytes(out);
}

void LzEncoder::EndForPpmBlock(std::vector<uint8_t>& out) {
  EncodeBlocks(true, out);
  writer_.EndForOtherBlock(bits_);
  bits_.TakeBytes(out);
}

void LzEncoder::Flush(std::vector<uint8_t>& out) {
  FilterRegions(true);
  EncodeBlocks(true, out);
  bits_.TakeBytes(out);
}

// Everything written since the checkpoint has been coded, so no region of
// it is pending: its records went out with the dropped blocks.
void LzEncoder::Rewind(const Checkpoint& checkpoint, const uint8_t* raw, size_t size) {
  state_ = checkpoint.state;
  writer_ = checkpoint.writer;
  bits_ = checkpoint.bits;
  recordWriter_ = checkpoint.records;
  memcpy(&buffer_[size_t(dataEnd_) - size], raw, size);
}

std::vector<uint8_t> LzEncoder::Compress(const uint8_t* data, size_t size, bool solid) {
  std::vector<uint8_t> out;
  StartFile(solid);
  Write(data, size, out);
  FinishFile(out);
  return out;
}

// Keeps a whole window of history behind the parse position; the shift is a
// multiple of the window so the match finder's chain slots stay put.
void LzEncoder::SlideWindow() {
  int32_t shift = (parsePos_ - int32_t(kLzWindowSize)) / int32_t(kLzWindowSize) * int32_t(kLzWindowSize);
  memmove(&buffer_[0], &buffer_[shift], size_t(dataEnd_ - shift));
  memset(&buffer_[dataEnd_ - shift], 0, size_t(shift));
  parser_.Slide(shift);
  historyStart_ = std::max(historyStart_ - shift, 0);
  parsePos_ -= shift;
  dataEnd_ -= shift;
  filteredEnd_ -= shift;
  for (FilterRegion& region : regions_) region.start -= shift;
}

void LzEncoder::FilterRegions(bool final) {
  while (dataEnd_ - filteredEnd_ >= int32_t(kMaxFilterRegion) || (final && filteredEnd_ < dataEnd_)) {
    uint32_t length = uint32_t(std::min(dataEnd_ - filteredEnd_, int32_t(kMaxFilterRegion)));
    uint8_t* data = &buffer_[filteredEnd_];
    FilterChoice choice;
    if (filters_) {
      FilterRegionChoice region = ChooseRegion(data, length);
      choice = region.choice;
      length = region.length;
    }
    bool applied = false;
    if (choice.filter == kFilterE8 || choice.filter == kFilterE8E9) {
      applied = EncodeCalls(data, length, uint32_t(fileFiltered_), choice.filter);
    } else if (choice.filter == kFilterDelta) {
      EncodeDelta(data, length, choice.channels);
      applied = true;
    }
    if (applied) regions_.push_back({filteredEnd_, length, choice});
    filteredEnd_ += int32_t(length);
    fileFiltered_ += length;
  }
}

void LzEncoder::AddFilterRecords(int32_t blockStart, int32_t parseEnd, std::vector<LzToken>& tokens) {
  records_.clear();
  size_t taken = 0;
  while (taken < regions_.size() && regions_[taken].start < parseEnd + kMaxMatch) {
    const FilterRegion& region = regions_[taken++];
    records_.push_back(recordWriter_.Record(region.choice, uint32_t(region.start - blockStart), region.length));
  }
  if (taken == 0) return;
  regions_.erase(regions_.begin(), regions_.begin() + ptrdiff_t(taken));
  std::vector<LzToken> recordTokens(taken);
  for (size_t i = 0; i < taken; i++) recordTokens[i] = {LzTokenKind::FilterRecord, 0, 0, uint32_t(i)};
  tokens.insert(tokens.begin(), recordTokens.begin(), recordTokens.end());
}

// Only final data is parsed; the match finder reads a little beyond what it
// is given, so that much more must be final too.
void LzEncoder::EncodeBlocks(bool final, std::vector<uint8_t>& out) {
  while (final ? parsePos_ < dataEnd_ : filteredEnd_ - parsePos_ >= kBlockSize + kLookahead + kSlack) {
    EncodeBlock(std::min(parsePos_ + kBlockSize, dataEnd_));
    bits_.TakeBytes(out);
  }
}

// Parses up to parseEnd and writes the tokens in pieces, each with the
// tables that suit it where new ones pay. The best levels parse a trial
// first: its pieces' own statistics price the next parse piece by piece,
// and each piece's parse prices the one that follows it.
void LzEncoder::EncodeBlock(int32_t parseEnd) {
  LzParseRange range{buffer_.data(), historyStart_, parsePos_, parseEnd,
                     std::min(parseEnd + kLookahead, dataEnd_)};
  LzPrices prices;
  if (!writer_.CurrentPrices(prices)) prices.Estimate(&buffer_[parsePos_], size_t(parseEnd - parsePos_));
  const bool trial = level_.optimalPasses > 1;
  LzRepState trialState = state_;
  tokens_.clear();
  parser_.Parse(range, prices, trial ? trialState : state_, tokens_);
  size_t first = 0;
  int32_t pieceEnd = parsePos_;  // where the first parse's piece ends
  // The trial parse's time dwarfs a finer weighing of its cuts.
  const uint32_t splitStep = trial ? LzBlockWriter::kSplitStep / 4 : LzBlockWriter::kSplitStep;
  for (size_t cut : LzBlockWriter::SplitPoints(tokens_, splitStep)) {
    const LzToken* piece = tokens_.data() + first;
    const size_t count = cut - first;
    first = cut;
    for (size_t i = 0; i < count; i++) pieceEnd += int32_t(TokenBytes(piece[i]));
    if (!trial) {
      piece_.assign(piece, piece + count);
      WritePiece(parsePos_, pieceEnd, piece_);
      parsePos_ = pieceEnd;
      continue;
    }
    if (parsePos_ >= pieceEnd) continue;  // the final parse ran past this piece
    writer_.PriceTokens(piece, count, prices);
    range.pos = parsePos_;
    range.parseEnd = pieceEnd;
    const LzRepState pieceState = state_;
    piece_.clear();
    int32_t next = parser_.Parse(range, prices, state_, piece_);
    // Each further parse is priced by the one before and starts from the same history.
    for (int pass = 2; pass < level_.optimalPasses; pass++) {
      writer_.PriceTokens(piece_.data(), piece_.size(), prices);
      state_ = pieceState;
      piece_.clear();
      next = parser_.Parse(range, prices, state_, piece_);
    }
    WritePiece(parsePos_, next, piece_);
    parsePos_ = next;
  }
}

void LzEncoder::WritePiece(int32_t start, int32_t end, std::vector<LzToken>& tokens) {
  if (tokens.empty()) return;
  AddFilterRecords(start, end, tokens);
  writer_.WriteBlock(tokens, bits_, records_);
}

std::vector<uint8_t> LzCompress(const uint8_t* data, size_t size, int level, bool filters) {
  LzEncoder encoder;
  encoder.Init(level, filters);
  return encoder.Compress(data, size, false);
}

}  // namespace tev
