#include "pack/match_finder.h"

#include <algorithm>

#include "pack/lz_tokens.h"

namespace tev {

namespace {

inline uint32_t Hash3(const uint8_t* p, int bits) {
  uint32_t v;
  memcpy(&v, p, 4);
  return ((v << 8) * 2654435761u) >> (32 - bits);
}
inline uint32_t Hash2(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Bit k set: the k-th newest entry of a row of width entries, the newest at
// index newest, agrees with tag in the bits of bitsMask. Reads whole words:
// the table has a word of slack after its last row.
uint64_t MatchTags(const uint8_t* tags, int width, int newest, uint8_t tag, uint8_t bitsMask) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kBytes = 0x0101010101010101ull;
  const uint64_t pattern = kBytes * tag, keep = kBytes * bitsMask;
  uint64_t mask = 0;
  for (int i = 0; i < width; i += 8) {
    uint64_t word;
    memcpy(&word, tags + i, 8);
    const uint64_t x = (word ^ pattern) & keep;
    // The top bit of each byte of x that is zero, then those bits gathered.
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x) & ~kLow7;
    mask |= ((zero >> 7) * 0x0102040810204080ull >> 56) << i;
  }
  const uint64_t all = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
  mask &= all;
  // Rotate so that bit k is the k-th newest entry.
  if (newest == 0) return mask;
  return (mask >> newest | mask << (width - newest)) & all;
}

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

void MatchFinder::Init(int depth, uint32_t niceLength) {
  depth_ = depth;
  niceLength_ = niceLength;
  rowLog_ = 0;
  while (rowLog_ < 6 && (1 << rowLog_) < depth) rowLog_++;
  const size_t entries = size_t(1) << (kRowBits + rowLog_);
  positions_.assign(entries, -1);
  tags_.assign(entries + 8, 0);
  newest_.assign(size_t(1) << kRowBits, 0);
  shortTables_.Init();
}

void MatchFinder::Slide(int32_t shift) {
  SlideTable(positions_.data(), positions_.size(), shift);
  shortTables_.Slide(shift);
}

// The row and the tag's high bits come from the first four bytes, the tag's
// low bits from the first six.
MatchFinder::Slot MatchFinder::SlotOf(const uint8_t* p) const {
  uint64_t v;
  memcpy(&v, p, 8);
  const uint32_t h4 = uint32_t(v) * 2654435761u;
  const uint64_t h6 = (v << 16) * 0x9E3779B97F4A7C15ull;
  return {h4 >> (32 - kRowBits), uint8_t((h4 >> (24 - kRowBits) & kTagHighBits) | (h6 >> 56 & uint8_t(~kTagHighBits)))};
}

void MatchFinder::Record(const uint8_t* buf, int32_t pos, Slot slot) {
  const int width = 1 << rowLog_;
  uint8_t& newest = newest_[slot.row];
  newest = uint8_t((newest - 1) & (width - 1));
  const size_t at = (size_t(slot.row) << rowLog_) + newest;
  positions_[at] = pos;
  tags_[at] = slot.tag;
  shortTables_.Insert(buf, pos);
}

void MatchFinder::Prefetch(const uint8_t* buf, int32_t pos) const {
  const Slot slot = SlotOf(buf + pos);
  const size_t row = size_t(slot.row) << rowLog_;
  __builtin_prefetch(&tags_[row]);
  // A row of positions spans up to four cache lines.
  for (size_t i = 0; i < (size_t(1) << rowLog_); i += 16) __builtin_prefetch(&positions_[row + i]);
  shortTables_.Prefetch(buf, pos);
}

void MatchFinder::Insert(const uint8_t* buf, int32_t pos) { Record(buf, pos, SlotOf(buf + pos)); }

int MatchFinder::FindMatches(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor,
                             LzMatch* out) {
  const uint8_t* cur = buf + pos;
  const int32_t lowest = std::max(pos - int32_t(kLzMaxDistance), floor - 1);
  int count = shortTables_.Find(buf, pos, maxLength, floor, out);
  uint32_t best = count > 0 ? out[count - 1].length : 1;

  const Slot slot = SlotOf(cur);
  const int32_t* row = &positions_[size_t(slot.row) << rowLog_];
  const int width = 1 << rowLog_;
  const int first = newest_[slot.row];
  const uint8_t* tags = &tags_[size_t(slot.row) << rowLog_];
  int depth = depth_;
  // Entries whose tags agree in full are the likely matches of six bytes or
  // more; those agreeing in the high bits only can add one of four or five.
  auto search = [&](uint64_t candidates) {
    for (; candidates != 0 && depth > 0; depth--, candidates &= candidates - 1) {
      const int32_t cand = row[(first + __builtin_ctzll(candidates)) & (width - 1)];
      // Entries are newest first: the rest are further away still.
      if (cand <= lowest) return;
      const uint8_t* p = buf + cand;
      if (best < maxLength && p[best] == cur[best]) {
        uint32_t distance = uint32_t(pos - cand);
        uint32_t limit = std::min(maxLength, uint32_t(kMaxMatch - 2 + LengthBonus(distance)));
        uint32_t len = CommonLength(cur, p, limit);
        if (len > best && len >= uint32_t(kMinMatch + LengthBonus(distance))) {
          if (count > 0 && out[count - 1].distance == distance) count--;
          out[count++] = {len, distance};
          best = len;
          if (len >= niceLength_ || len >= maxLength) return;
        }
      }
    }
  };
  const uint64_t full = MatchTags(tags, width, first, slot.tag, 0xFF);
  search(full);
  if (best < kTagBytes && best < maxLength) search(MatchTags(tags, width, first, slot.tag, kTagHighBits) & ~full);
  Record(buf, pos, slot);
  return count;
}

}  // namespace tev
