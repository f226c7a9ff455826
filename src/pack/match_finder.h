// Hash-chain match finder over the encoder's history buffer. Positions are
// indices into that buffer; the owner slides the buffer and tells the finder.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pack/large_table.h"

namespace tev {

struct LzMatch {
  uint32_t length;
  uint32_t distance;
};

// Length of the common run of a and b, at most limit bytes.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

inline uint32_t HashOf4(const uint8_t* p, int bits) {
  uint32_t v;
  memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - bits);
}

// Every table slot moves down by shift; slots below it are forgotten.
void SlideTable(int32_t* table, size_t size, int32_t shift);

// The newest position of each 2-byte value and of each 3-byte hash: the
// near matches too short for the long-match structures.
class ShortMatchTables {
 public:
  void Init();
  void Slide(int32_t shift);
  // Records pos. Needs 4 readable bytes.
  void Insert(const uint8_t* buf, int32_t pos);
  // Lists, before pos is recorded, a 2-byte match within the short-match
  // distances and the newest 3-byte candidate's match below distance
  // 8,192 (capped at maxLength), in that order. Returns how many.
  int Find(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor, LzMatch* out) const;
  // Starts loading what Find at pos reads.
  void Prefetch(const uint8_t* buf, int32_t pos) const;

 private:
  static constexpr int kHash3Bits = 16;

  std::vector<int32_t> head3_;  // newest position per 3-byte hash
  std::vector<int32_t> head2_;  // newest position per 2-byte value
};

// The fast levels' finder. Positions are kept in rows by a hash of their
// first four bytes: each row holds the newest positions of its hash, with a
// tag byte beside each (six further bits of that hash, two of a hash of six
// bytes), so a search reads two cache lines and touches the data only at
// candidates whose tag agrees: first where all of it does, and only when no
// match of six bytes turned up, where the high bits do. Older positions drop
// out of a full row.
class MatchFinder {
 public:
  // At most kMaxMatchesPerPosition results come from one FindMatches call.
  static constexpr int kMaxMatchesPerPosition = 300;

  // Allocates the tables, empty. A search checks at most depth candidates
  // (the row is as wide as the first power of two not below it, up to 64).
  void Init(int depth, uint32_t niceLength);
  // The buffer's contents moved down by shift bytes.
  void Slide(int32_t shift);

  // Adds pos without searching. Needs 8 readable bytes.
  void Insert(const uint8_t* buf, int32_t pos);
  // Starts loading the rows a search or an insertion at pos reads, so that
  // a caller moving forward can ask for them well ahead. Needs 8 readable
  // bytes.
  void Prefetch(const uint8_t* buf, int32_t pos) const;

  // Records pos and lists matches for it, by strictly increasing length and,
  // for each length, the nearest distance found. Lengths are capped at
  // maxLength; lengths below what the format allows at a distance are
  // left out. Positions below floor are not history (a new stream began
  // there). The search stops at the first match of niceLength.
  int FindMatches(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor, LzMatch* out);

 private:
  static constexpr int kRowBits = 16;
  // The tag's high bits extend the row's hash of four bytes; the low ones
  // hash kTagBytes.
  static constexpr uint8_t kTagHighBits = 0xFC;
  static constexpr uint32_t kTagBytes = 6;

  struct Slot {
    uint32_t row;
    uint8_t tag;
  };
  Slot SlotOf(const uint8_t* p) const;
  void Record(const uint8_t* buf, int32_t pos, Slot slot);

  int depth_ = 0;
  uint32_t niceLength_ = 0;
  int rowLog_ = 0;
  LargeTable<int32_t> positions_;  // per row, its width of positions
  LargeTable<uint8_t> tags_;       // per row, the tag of each position
  std::vector<uint8_t> newest_;    // per row, the entry written last
  ShortMatchTables shortTables_;
};

}  // namespace tev
