#include "pack/match_finder.h"

#include <string.h>

#include <algorithm>

#include "pack/lz_tokens.h"

namespace tev {

namespace {

constexpr uint32_t kChainMask = kLzWindowSize - 1;

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline uint32_t Hash4(const uint8_t* p, int bits) { return (Load32(p) * 2654435761u) >> (32 - bits); }
inline uint32_t Hash3(const uint8_t* p, int bits) {
  return ((Load32(p) << 8) * 2654435761u) >> (32 - bits);
}
inline uint32_t Hash2(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

void SlideTable(std::vector<int32_t>& table, int32_t shift) {
  for (int32_t& v : table) v = v >= shift ? v - shift : -1;
}

}  // namespace

uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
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

void MatchFinder::Init(int chainDepth, uint32_t niceLength) {
  chainDepth_ = chainDepth;
  niceLength_ = niceLength;
  head_.assign(size_t(1) << kHashBits, -1);
  chain_.assign(kLzWindowSize, -1);
  head3_.assign(size_t(1) << kHash3Bits, -1);
  head2_.assign(size_t(1) << 16, -1);
}

void MatchFinder::Slide(int32_t shift) {
  SlideTable(head_, shift);
  SlideTable(chain_, shift);
  SlideTable(head3_, shift);
  SlideTable(head2_, shift);
}

void MatchFinder::Insert(const uint8_t* buf, int32_t pos) {
  const uint8_t* p = buf + pos;
  uint32_t h = Hash4(p, kHashBits);
  chain_[pos & kChainMask] = head_[h];
  head_[h] = pos;
  head3_[Hash3(p, kHash3Bits)] = pos;
  head2_[Hash2(p)] = pos;
}

int MatchFinder::FindMatches(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor,
                             LzMatch* out) {
  const uint8_t* cur = buf + pos;
  const int32_t lowest = std::max(pos - int32_t(kLzMaxDistance), floor - 1);
  int count = 0;
  uint32_t best = 1;

  // Two- and three-byte matches only pay at short distances.
  int32_t cand2 = head2_[Hash2(cur)];
  int32_t cand3 = head3_[Hash3(cur, kHash3Bits)];
  if (cand2 >= floor && uint32_t(pos - cand2) <= kMaxShortDistance && maxLength >= 2 &&
      cur[0] == buf[cand2] && cur[1] == buf[cand2 + 1]) {
    out[count++] = {2, uint32_t(pos - cand2)};
    best = 2;
  }
  if (cand3 >= floor && pos - cand3 < 0x2000 && maxLength >= 3) {
    uint32_t len = CommonLength(cur, buf + cand3, std::min(maxLength, uint32_t(kMaxMatch - 2)));
    if (len >= 3) {
      out[count++] = {len, uint32_t(pos - cand3)};
      best = len;
    }
  }

  uint32_t h = Hash4(cur, kHashBits);
  int32_t cand = head_[h];
  chain_[pos & kChainMask] = cand;
  head_[h] = pos;
  head3_[Hash3(cur, kHash3Bits)] = pos;
  head2_[Hash2(cur)] = pos;

  for (int depth = chainDepth_; cand > lowest && depth > 0; depth--) {
    const uint8_t* p = buf + cand;
    if (best < maxLength && p[best] == cur[best]) {
      uint32_t distance = uint32_t(pos - cand);
      uint32_t limit = std::min(maxLength, uint32_t(kMaxMatch - 2 + LengthBonus(distance)));
      uint32_t len = CommonLength(cur, p, limit);
      if (len > best && len >= uint32_t(kMinMatch + LengthBonus(distance))) {
        if (count > 0 && out[count - 1].distance == distance) count--;
        out[count++] = {len, distance};
        best = len;
        if (len >= niceLength_ || len >= maxLength) break;
      }
    }
    cand = chain_[cand & kChainMask];
  }
  return count;
}

}  // namespace tev

