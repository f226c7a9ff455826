// Hash-chain match finder over the encoder's history buffer. Positions are
// indices into that buffer; the owner slides the buffer and tells the finder.
#pragma once
#include <stdint.h>

#include <vector>

namespace tev {

struct LzMatch {
  uint32_t length;
  uint32_t distance;
};

// Length of the common run of a and b, at most limit bytes.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit);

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
  static constexpr int kHash3Bits = 16;

  int chainDepth_ = 0;
  uint32_t niceLength_ = 0;
  std::vector<int32_t> head_;   // newest position per 4-byte hash
  std::vector<int32_t> chain_;  // previous position with the same hash, by pos & window mask
  std::vector<int32_t> head3_;  // newest position per 3-byte hash
  std::vector<int32_t> head2_;  // newest position per 2-byte value
};

}  // namespace tev
