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

class MatchFinder {
 public:
  // At most kMaxMatchesPerPosition results come from one FindMatches call.
  static constexpr int kMaxMatchesPerPosition = 300;

  // Allocates the tables, empty.
  void Init(int chainDepth, uint32_t niceLength);
  // The buffer's contents moved down by shift bytes.
  void Slide(int32_t shift);

  // Adds pos to the chains without searching. Needs 4 readable bytes.
  void Insert(const uint8_t* buf, int32_t pos);

  // Records pos and lists matches for it, by strictly increasing length and,
  // for each length, the nearest distance found. Lengths are capped at
  // maxLength; lengths below what the format allows at a distance are
  // left out. Positions below floor are not history (a new stream began
  // there). The search stops at the first match of niceLength.
  int FindMatches(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor, LzMatch* out);

 private:
  static constexpr int kHashBits = 20;

  int chainDepth_ = 0;
  uint32_t niceLength_ = 0;
  LargeTable<int32_t> head_;   // newest position per 4-byte hash
  LargeTable<int32_t> chain_;  // previous position with the same hash, by pos & window mask
  ShortMatchTables shortTables_;
};

}  // namespace tev
