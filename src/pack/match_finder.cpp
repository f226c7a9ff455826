#include "pack/match_finder.h"

#include <algorithm>

#include "pack/lz_tokens.h"

namespace tev {

namespace {

constexpr uint32_t kChainMask = kLzWindowSize - 1;

inline uint32_t Hash3(const uint8_t* p, int bits) {
  uint32_t v;
  memcpy(&v, p, 4);
  return ((v << 8) * 2654435761u) >> (32 - bits);
}
inline uint32_t Hash2(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

void SlideTable(int32_t* table, size_t size, int32_t shift) {
  for (size_t i = 0; i < size; i++) table[i] = table[i] >= shift ? table[i] - shift : -1;
}

void ShortMatchTables::Init() {
  head3_.assign(size_t(1) << kHash3Bits, -1);
  head2_.assign(size_t(1) << 16, -1);
}

void ShortMatchTables::Slide(int32_t shift) {
  SlideTable(head3_.data(), head3_.size(), shift);
  SlideTable(head2_.data(), head2_.size(), shift);
}

void ShortMatchTables::Insert(const uint8_t* buf, int32_t pos) {
  head3_[Hash3(buf + pos, kHash3Bits)] = pos;
  head2_[Hash2(buf + pos)] = pos;
}

void ShortMatchTables::Prefetch(const uint8_t* buf, int32_t pos) const {
  __builtin_prefetch(&head3_[Hash3(buf + pos, kHash3Bits)]);
  __builtin_prefetch(&head2_[Hash2(buf + pos)]);
}

int ShortMatchTables::Find(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor,
                           LzMatch* out) const {
  // Two- and three-byte matches only pay at short distances.
  const uint8_t* cur = buf + pos;
  int32_t cand2 = head2_[Hash2(cur)];
  int32_t cand3 = head3_[Hash3(cur, kHash3Bits)];
  int count = 0;
  if (cand2 >= floor && uint32_t(pos - cand2) <= kMaxShortDistance && maxLength >= 2 &&
      cur[0] == buf[cand2] && cur[1] == buf[cand2 + 1])
    out[count++] = {2, uint32_t(pos - cand2)};
  if (cand3 >= floor && pos - cand3 < 0x2000 && maxLength >= 3) {
    uint32_t len = CommonLength(cur, buf + cand3, std::min(maxLength, uint32_t(kMaxMatch - 2)));
    if (len >= 3) out[count++] = {len, uint32_t(pos - cand3)};
  }
  return count;
}

void MatchFinder::Init(int chainDepth, uint32_t niceLength) {
  chainDepth_ = chainDepth;
  niceLength_ = niceLength;
  head_.assign(size_t(1) << kHashBits, -1);
  chain_.assign(kLzWindowSize, -1);
  shortTables_.Init();
}

void MatchFinder::Slide(int32_t shift) {
  SlideTable(head_.data(), head_.size(), shift);
  SlideTable(chain_.data(), chain_.size(), shift);
  shortTables_.Slide(shift);
}

void MatchFinder::Insert(const uint8_t* buf, int32_t pos) {
  uint32_t h = HashOf4(buf + pos, kHashBits);
  chain_[pos & kChainMask] = head_[h];
  head_[h] = pos;
  shortTables_.Insert(buf, pos);
}

int MatchFinder::FindMatches(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor,
                             LzMatch* out) {
  const uint8_t* cur = buf + pos;
  const int32_t lowest = std::max(pos - int32_t(kLzMaxDistance), floor - 1);
  int count = shortTables_.Find(buf, pos, maxLength, floor, out);
  uint32_t best = count > 0 ? out[count - 1].length : 1;

  int32_t cand = head_[HashOf4(cur, kHashBits)];
  Insert(buf, pos);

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
