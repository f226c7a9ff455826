// MSB-first bit input over a 32 KiB buffer. The LZ decoder's instance refills
// from the packed-data input; private instances are loaded with a byte string.
#pragma once
#include <stdint.h>

namespace tev {

class PackedDataIO;

// A reader's position for loops that keep it in registers: up to a machine
// word of the stream's next bits, most significant first. Stores into a byte
// buffer could otherwise alias the reader's fields, and one wide load serves
// several symbols. It reads up to a word beyond the bits it hands out, which
// the reader's slack and refill margins keep inside the buffer.
class BitCursor {
 public:
  using Word = uintptr_t;
  static constexpr int kWordBits = sizeof(Word) * 8;
  // Bits every `Refill` counts as held: 56 on 64-bit machines, 24 on 32-bit
  // ones. The word is then the stream's to its last bit, so the bits peeked
  // may reach a word past the refill.
  static constexpr int kRefillBits = kWordBits - 8;
  // Whether one refill holds the bits of a whole match but its low distance bits.
  static constexpr bool kWide = kWordBits == 64;

  BitCursor(const uint8_t* buffer, int pos, int bit) : buffer_(buffer), next_(buffer + pos) {
    Refill();
    SkipBits(bit);
  }

  // Tops up to at least kRefillBits bits without a branch.
  void Refill() {
    Word loaded;
    __builtin_memcpy(&loaded, next_, sizeof loaded);
    bits_ |= LoadedMostSignificantFirst(loaded) >> count_;
    next_ += (kWordBits - 1 - count_) >> 3;
    count_ |= kRefillBits;
  }
  // The next 16 bits; at least 16 must be held.
  uint32_t PeekBits16() const { return static_cast<uint32_t>(bits_ >> (kWordBits - 16)); }
  // The last `tail` (0..16) of the next n bits; at least n - tail + 16 must
  // be held.
  uint32_t PeekTail(uint32_t n, uint32_t tail) const {
    return static_cast<uint32_t>((bits_ << (n - tail)) >> (kWordBits - 16)) >> (16 - tail);
  }
  // n bits (0..16) of those held.
  uint32_t ReadBits(uint32_t n) {
    uint32_t v = PeekBits16() >> (16 - n);
    SkipBits(n);
    return v;
  }
  void SkipBits(uint32_t n) {
    bits_ <<= n;
    count_ -= n;
  }
  // Byte index and bit of the stream position in the buffer.
  int Pos() const { return static_cast<int>(Consumed() >> 3); }
  int Bit() const { return static_cast<int>(Consumed() & 7); }

 private:
  static Word LoadedMostSignificantFirst(Word w) {
    if constexpr (sizeof(Word) == 8) return static_cast<Word>(__builtin_bswap64(w));
    return static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(w)));
  }
  Word Consumed() const { return static_cast<Word>(next_ - buffer_) * 8 - count_; }

  const uint8_t* buffer_;
  const uint8_t* next_;
  Word bits_ = 0;
  Word count_ = 0;  // bits held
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

  // Rewinds, for a new file's data: its source is read again.
  void Reset() {
    pos = 0;
    bit = 0;
    sourceEnded_ = false;
  }
  // Copies min(n, kBufferSize) bytes to the buffer's start and rewinds.
  void Load(const uint8_t* bytes, int n);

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
  BitCursor Cursor() const { return BitCursor(buffer, pos, bit); }
  void SetCursor(const BitCursor& cursor) {
    pos = cursor.Pos();
    bit = cursor.Bit();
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
  // Whole bytes for the PPMd coder; 0 once the data is exhausted. Past the
  // data the position still moves on, so the caller's next refill sees the
  // overrun and stops.
  uint8_t TakeByte() {
    if (pos > kBufferSize - 30) Refill();
    uint8_t b = pos < fillEnd ? buffer[pos] : 0;
    pos++;
    return b;
  }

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
  // The source gave nothing more: later refills near the end of the data
  // (every step of the last bytes asks) need not ask it again.
  bool sourceEnded_ = false;
};

// The variable-length number of filter records and filter programs.
uint32_t ReadVarNumber(BitReader& reader);

}  // namespace tev
