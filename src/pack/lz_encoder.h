// The LZ compressor: writes the packed data of files for unpack version 29
// (methods 0x31..0x35) over a 4 MiB window. One encoder serves a whole
// archive; in a solid archive each file continues the previous one's window,
// match history and code tables, exactly as the decoder carries them.
//
// Use: Init(level) once, then per file StartFile(solid), Write() as often as
// needed, FinishFile(). Compress() does the three for a file held in memory.
// Output bytes are appended to the caller's vector as they are completed.
//
// Storing instead: a file whose stream is not smaller may be stored, but only
// outside a solid sequence. In a solid sequence every file must go in as
// compressed, since the decoder's window has to see its data.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/bit_writer.h"
#include "pack/large_table.h"
#include "pack/lz_block_writer.h"
#include "pack/lz_parser.h"
#include "pack/packing_filters.h"

namespace tev {

constexpr int kLzLevelFastest = 1;
constexpr int kLzLevelDefault = 3;
constexpr int kLzLevelBest = 5;

class LzEncoder {
 public:
  // level: kLzLevelFastest..kLzLevelBest (clamped). The next file starts a
  // non-solid stream. With filters, stretches of x86 code and of tables
  // are filtered before they are compressed (see packing_filters.h).
  void Init(int level, bool filters = false);
  void StartFile(bool solid);
  void Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  void FinishFile(std::vector<uint8_t>& out);
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);
  // Ends the LZ data written so far for a PPMd block that follows within the
  // file; the next LZ data starts with a table set.
  void EndForPpmBlock(std::vector<uint8_t>& out);

  // Codes everything written so far (a partial byte stays pending).
  void Flush(std::vector<uint8_t>& out);
  // The last `size` bytes written, once coded, as the decoder's window holds
  // them: filtered where a region applies.
  const uint8_t* WindowTail(size_t size) const { return &buffer_[size_t(dataEnd_) - size]; }
  // The coding state without the data: after a trial, Rewind keeps the
  // data as history and forgets how it was coded, filters included: raw
  // holds the size bytes written since the checkpoint, unfiltered, which
  // take the place of their filtered form in the history.
  struct Checkpoint {
    LzRepState state;
    LzBlockWriter writer;
    BitWriter bits;
    FilterRecordWriter records;
  };
  Checkpoint Save() const { return Checkpoint{state_, writer_, bits_, recordWriter_}; }
  void Rewind(const Checkpoint& checkpoint, const uint8_t* raw, size_t size);

 private:
  // Chooses and applies the filters of the data up to dataEnd_ in whole
  // regions (and the rest of the file when final).
  void FilterRegions(bool final);
  void EncodeBlocks(bool final, std::vector<uint8_t>& out);
  void EncodeBlock(int32_t parseEnd);
  // Writes the tokens of [start, end) as a block, behind the filter
  // records they need.
  void WritePiece(int32_t start, int32_t end, std::vector<LzToken>& tokens);
  // Puts the records of the regions that start before tokens from
  // blockStart up to parseEnd can reach in front of those tokens.
  void AddFilterRecords(int32_t blockStart, int32_t parseEnd, std::vector<LzToken>& tokens);
  void SlideWindow();

  struct FilterRegion {
    int32_t start;
    uint32_t length;
    FilterChoice choice;
  };

  LzParseLevel level_{};
  LzParser parser_;
  LzBlockWriter writer_;
  BitWriter bits_;
  // History and data not yet parsed, plus zeroed slack. Searches read it at
  // random.
  LargeTable<uint8_t> buffer_;
  int32_t historyStart_ = 0;     // the oldest byte the decoder holds for this stream
  int32_t parsePos_ = 0;
  int32_t dataEnd_ = 0;
  LzRepState state_{};
  std::vector<LzToken> tokens_;
  std::vector<LzToken> piece_;  // the tokens of one block being written

  bool filters_ = false;
  int32_t filteredEnd_ = 0;  // the data before this is final (filtered where chosen)
  uint64_t fileFiltered_ = 0;  // bytes of the file before filteredEnd_
  std::vector<FilterRegion> regions_;  // filtered, records not yet written
  FilterRecordWriter recordWriter_;
  std::vector<std::vector<uint8_t>> records_;  // the records of the block being written
};

// One file's packed data at a level, as a non-solid stream (packed comments).
std::vector<uint8_t> LzCompress(const uint8_t* data, size_t size, int level, bool filters = false);

}  // namespace tev
