/*
 * Allocates the reader's zero-padded buffer, loads byte strings into it, refills it from the
 * packed-data source by keeping unread bytes, and reads the variable-length numbers that filter
 * records use.
 */
#include "unpack/bit_reader.h"

#include "report/report.h"
#include "base/memory.h"
#include "extract/packed_data_io.h"

namespace tev {

BitReader::BitReader(PackedDataIO* source) : source_(source) {
  buffer = static_cast<uint8_t*>(MemAlloc(kBufferSize + kSlack));
  if (!buffer) ReportMemoryError();
  MemSet(buffer, 0, kBufferSize + kSlack);
}

BitReader::~BitReader() { MemFree(buffer); }

void BitReader::Load(const uint8_t* bytes, int n) {
  if (n > kBufferSize) n = kBufferSize;
  if (n < 0) n = 0;
  MemCopy(buffer, bytes, n);
  // A peek at the last bytes must see zeros, not an earlier string.
  MemSet(buffer + n, 0, 4);
  fillEnd = n;
  // Thirty bytes short of the valid end, so a caller refills before reaching the slack.
  fillLimit = n - 30;
  Reset();
}

bool BitReader::Refill() {
  int kept = fillEnd - pos;
  if (kept < 0) return false;
  // Compacts only past the half-buffer: with pos 20000 and fillEnd 32770, 12770 bytes move down
  // and room becomes 19998 rounded down to 19984.
  if (pos > kBufferSize / 2) {
    MemMove(buffer, buffer + pos, kept);
    pos = 0;
    fillEnd = kept;
  }
  int got = 0;
  int room = (kBufferSize - fillEnd) & ~15;  // whole blocks: enciphered data is deciphered per block
  if (source_ && !sourceEnded_ && room > 0) {
    got = source_->ReadPacked(buffer + fillEnd, room);
    if (got > 0) fillEnd += got;
    sourceEnded_ = got == 0;
  }
  fillLimit = fillEnd - 30;
  return got != -1;
}

uint32_t ReadVarNumber(BitReader& reader) {
  // Two selector bits pick the width: 0 gives 4 bits, 1 gives 8 bits, 2 gives 16, 3 gives 32.
  switch (reader.ReadBits(2)) {
    case 0:
      return reader.ReadBits(4);
    case 1: {
      uint32_t high = reader.ReadBits(8);
      // An 8-bit value below 16 has four zero top bits: with 3 then 5 the result is 0xFFFFFF35.
      if (high >= 16) return high;
      // Negative form: 0 0 0 0 then eight bits, offset by -256.
      return 0xFFFFFF00u | (high << 4) | reader.ReadBits(4);
    }
    case 2:
      return reader.ReadBits(16);
    default: {
      uint32_t high = reader.ReadBits(16);
      return (high << 16) | reader.ReadBits(16);
    }
  }
}

}  // namespace tev
