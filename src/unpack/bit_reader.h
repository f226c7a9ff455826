// MSB-first bit input over a 32 KiB buffer. The LZ decoder's instance refills
// from the packed-data input; private instances are loaded with a byte string.
#pragma once
#include <stdint.h>

namespace tev {

class PackedDataIO;

// A copy of a reader's position for loops that keep it in registers: stores
// into a byte buffer could otherwise alias the reader's fields.
struct BitCursor {
  const uint8_t* buffer;
  int pos;
  int bit;

  // One four-byte load (the fourth byte never reaches the result) is
  // cheaper than three single-byte ones.
  uint32_t PeekBits16() const {
    const uint8_t* p = buffer + pos;
    uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                 static_cast<uint32_t>(p[2]) << 8 | p[3];
    return (v << bit) >> 16;
  }
  void SkipBits(int n) {
    bit += n;
    pos += bit >> 3;
    bit &= 7;
  }
};

class BitReader {
 public:
  static constexpr int kBufferSize = 0x8000;
  // Zeroed bytes after the buffer: a peek near its end reads them, never
  // memory beyond the allocation.
  static constexpr int kSlack = 64;

  // Without a source the reader only serves what `Load` gave it.
  explicit BitReader(PackedDataIO* source = nullptr);
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  void Reset() {
    pos = 0;
    bit = 0;
  }
  // Copies min(n, kBufferSize) bytes to the buffer's start and rewinds.
  void Load(const uint8_t* bytes, int n);

  uint32_t PeekBits16() const { return Cursor().PeekBits16(); }
  void SkipBits(int n) {
    BitCursor cursor = Cursor();
    cursor.SkipBits(n);
    SetCursor(cursor);
  }
  BitCursor Cursor() const { return BitCursor{buffer, pos, bit}; }
  void SetCursor(const BitCursor& cursor) {
    pos = cursor.pos;
    bit = cursor.bit;
  }
  // The next n bits (1..16); past the valid bytes they read as zero and
  // `Overrun` tells. The raw peek/skip pair is the LZ decoder's hot path,
  // kept inside the buffer by its refill margins.
  uint32_t ReadBits(int n) {
    uint32_t v = pos < fillEnd ? PeekBits16() >> (16 - n) : 0;
    SkipBits(n);
    return v;
  }
  void AlignToByte() { SkipBits((8 - bit) & 7); }
  // Whole bytes for the PPMd coder; 0 once the data is exhausted.
  uint8_t TakeByte();

  // Keeps the unread bytes and reads more after them; false on a read error
  // or when more than the valid bytes were consumed.
  bool Refill();

  // Bits were taken beyond the valid bytes.
  bool Overrun() const { return pos > fillEnd || (pos == fillEnd && bit > 0); }

  int pos = 0;
  int bit = 0;
  int fillEnd = 0;    // valid bytes in `buffer`
  int fillLimit = 0;  // refill once `pos` passes this
  uint8_t* buffer;

 private:
  PackedDataIO* source_;
};

// The variable-length number of filter records and filter programs.
uint32_t ReadVarNumber(BitReader& reader);

}  // namespace tev
