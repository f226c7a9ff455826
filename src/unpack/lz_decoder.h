// The decoder of unpack versions 29 and 36: LZ blocks coded with five
// canonical Huffman tables over a 4 MiB window, and PPMd blocks, written out
// through the packed-data input/output, with filter programs run over
// declared regions as they are written. Damaged or short input ends a file's
// decoding early; the caller sees it as a checksum failure.
#pragma once
#include <stdint.h>

#include "base/dyn_array.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"
#include "unpack/huff_decode_table.h"
#include "unpack/ppm_model.h"

namespace tev {

class PackedDataIO;

class LzDecoder {
 public:
  // The format's window: the farthest a match reaches back.
  static constexpr uint32_t kWindowSize = 0x400000;
  // The ring the window lives in holds twice as much, so the bytes just
  // ahead of the write position are always beyond the farthest match:
  // copies may write whole chunks past a match's end.
  static constexpr uint32_t kRingSize = 2 * kWindowSize;
  static constexpr uint32_t kRingMask = kRingSize - 1;
  // Code lengths of a table set: main, distance, low distance, repeat length.
  static constexpr int kMainSymbols = 299;
  static constexpr int kDistSymbols = 60;
  static constexpr int kLowDistSymbols = 17;
  static constexpr int kRepLenSymbols = 28;
  static constexpr int kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;
  // Regions queued at once; a record beyond them is damaged data.
  static constexpr uint32_t kMaxPendingFilters = 8192;

  // Reads packed bytes from and writes unpacked bytes to `io`.
  explicit LzDecoder(PackedDataIO* io);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the window (fatal when that fails) and resets as for a new file.
  void Init();
  void InitData(bool solid);
  // Decodes one file's packed data; versions other than 29 and 36 do nothing.
  // Set `destSize` first. Solid keeps the window, distances and tables.
  void Unpack(int version, bool solid);
  // Reads a block header and its table set; false on damaged or short data.
  bool ReadBlockStart();
  // After the end-of-block symbol: false when the file's data ends here.
  bool HandleEndOfBlock();
  // A filter record's content after its framing: `first` is its first byte,
  // `bytes` the rest. Keeps the program it brings and queues its region;
  // false (nothing changed) when the record is damaged.
  bool AddFilterRecord(uint32_t first, const uint8_t* bytes, uint32_t count);

  // The file's unpacked size: nothing beyond it is written.
  uint64_t destSize = 0;
  // Bytes produced for output in this file (a cut area counts in full).
  uint64_t writtenSize = 0;

 private:
  enum class BlockType { kLz, kPpm };
  // How a run of steps ended.
  enum class StepsEnd {
    kFileEnds,     // the data ends or is damaged: write out what was decoded
    kOverSize,     // more than `destSize` bytes were produced: stop at once
    kBlockSwitch,  // a block of the other type starts
  };
  StepsEnd DecodeLzSteps();
  StepsEnd DecodePpmSteps();
  // Bytes of the ring from write position `pos` up to the unwritten data;
  // all of it when everything is written.
  uint32_t FreeAhead(uint32_t pos) const { return ((flushedPos - pos - 1) & kRingMask) + 1; }
  void PutPpmByte(int c) {
    window[winPos] = static_cast<uint8_t>(c);
    winPos = (winPos + 1) & kRingMask;
  }
  // Copies a match to window position pos; returns the position after it.
  static uint32_t CopyMatch(uint8_t* window, uint32_t pos, uint32_t length, uint32_t distance);
  // What the next matches refer back to. The decoding loop works on a copy
  // of its own, which stores into the window cannot alias.
  struct MatchHistory {
    uint32_t recentDist[4];
    uint32_t prevMatchDist;
    uint32_t prevMatchLen;
    int32_t prevLowBits;
    int32_t lowDistRepeat;
    void PushDistance(uint32_t distance) {
      recentDist[3] = recentDist[2];
      recentDist[2] = recentDist[1];
      recentDist[1] = recentDist[0];
      recentDist[0] = distance;
    }
  };
  uint32_t DecodeDistance(BitCursor& in, MatchHistory& h) const;
  bool ReadTableLengths(uint8_t* lengths);
  // The record after symbol 257, from the LZ bit stream.
  bool ReadFilterRecord();
  // The same record framed in bytes of the PPMd model.
  bool ReadPpmFilterRecord();
  void ResetFilters();
  // Writes out what is decoded and no longer needed, running the filters
  // of the regions that are complete.
  void WriteOut();
  void WriteArea(uint32_t start, uint32_t end);
  void WriteBytes(const uint8_t* bytes, uint32_t count);

  // A program (in `programs`) or a queued region (in `pending`).
  struct FilterEntry {
    uint32_t blockStart = 0;
    uint32_t blockLength = 0;
    uint32_t useCount = 0;
    bool nextWindow = false;  // skipped by one write-out: it lies beyond the unwritten data
    VmProgram program;
  };
  void RunRegion(FilterEntry* region);

  PackedDataIO* io;
  BitReader input;
  uint8_t* window = nullptr;
  uint32_t winPos = 0;
  uint32_t flushedPos = 0;
  MatchHistory history = {};
  bool haveTables = false;
  BlockType blockType = BlockType::kLz;
  PpmModel ppm;
  int32_t escByte = 2;   // starts the escape sequences of PPMd blocks
  bool ppmError = false;
  uint8_t prevLengths[kTableLengths] = {};
  HuffDecodeTable mainTable;
  HuffDecodeTable distTable;
  HuffDecodeTable lowDistTable;
  HuffDecodeTable repLenTable;
  HuffDecodeTable lengthsTable;
  // The bits each symbol's code is followed by, kept in the decoding tables
  // so that the next code's position is known from one table load; and the
  // distance slots' bases. Worked out at construction: cheaper than storing.
  uint8_t mainExtraBits[kMainSymbols];
  uint8_t distExtraBits[kDistSymbols];
  uint8_t repLenExtraBits[kRepLenSymbols];
  uint32_t distBase[kDistSymbols];

  FilterVm vm;
  BitReader recordReader;
  DynArray<uint8_t> recordBytes;
  DynArray<FilterEntry*> programs;
  DynArray<FilterEntry*> pending;  // null slots are finished regions
  DynArray<uint32_t> lastLengths;
  uint32_t lastFilterNum = 0;
};

}  // namespace tev
