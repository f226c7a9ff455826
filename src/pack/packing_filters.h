// Write-time filters on the builder's side: which filter suits a stretch of
// a file, the forward transforms the readers' standard filters undo, and the
// filter records that declare the filtered regions in the LZ stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tev {

struct FilterChoice {
  uint32_t filter = 0;    // a standard filter number, 0 for none
  uint32_t channels = 0;  // Delta: the stride of the table
};

// Looks at a region (at most kMaxFilterRegion bytes): E8 or E8E9 for x86 code,
// Delta for tables of fixed-size records, else none.
FilterChoice ChooseFilter(const uint8_t* data, size_t size);

struct FilterRegionChoice {
  FilterChoice choice;
  uint32_t length;
};

// The longest stretch at the start of data (at most kMaxFilterRegion bytes)
// that one choice suits, judged piece by piece, so that a region ends where
// code turns into tables or data.
FilterRegionChoice ChooseRegion(const uint8_t* data, size_t size);

// The forward transforms, in place. The call transform (filter kFilterE8 or
// kFilterE8E9) gives false (and leaves the data as it was) when some operand
// has no form the reader turns back into it.
bool EncodeCalls(uint8_t* data, uint32_t size, uint32_t fileOffset, uint32_t filter);
void EncodeDelta(uint8_t* data, uint32_t size, uint32_t channels);

// Regions the builder declares are at most this long (below both standard
// filters' limits).
constexpr uint32_t kMaxFilterRegion = 0x10000;

// The filter records of one LZ stream: the programs it has brought so far
// and what the reader remembers of them.
class FilterRecordWriter {
 public:
  // A non-solid file starts: the reader forgets all programs.
  void Reset();
  // The record (first byte, length bytes, content) for a region `distance`
  // bytes ahead of the reader's position, as written after symbol 257.
  std::vector<uint8_t> Record(const FilterChoice& choice, uint32_t distance, uint32_t length);

 private:
  std::vector<uint32_t> programFilters_;  // per program number
  std::vector<uint32_t> lastLengths_;
  uint32_t lastNum_ = 0;
};

}  // namespace tev
