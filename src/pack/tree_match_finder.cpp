#include "pack/tree_match_finder.h"

#include <algorithm>

#include "pack/lz_tokens.h"

namespace tev {
namespace {

constexpr uint32_t kTreeMask = kLzWindowSize - 1;

}  // namespace

void TreeMatchFinder::Init(int depth, uint32_t niceLength) {
  depth_ = depth;
  niceLength_ = niceLength;
  head_.assign(size_t(1) << kHashBits, -1);
  // A slot is written when its position is recorded, before any walk reads it.
  tree_.resize(2 * size_t(kLzWindowSize));
  shortTables_.Init();
}

void TreeMatchFinder::Slide(int32_t shift) {
  SlideTable(head_.data(), head_.size(), shift);
  SlideTable(tree_.data(), tree_.size(), shift);
  shortTables_.Slide(shift);
}

void TreeMatchFinder::Insert(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor) {
  if (maxLength < niceLength_) return;
  Walk<false>(buf, pos, maxLength, floor, nullptr, 0);
  shortTables_.Insert(buf, pos);
}

int TreeMatchFinder::FindMatches(const uint8_t* buf, int32_t pos, uint32_t maxLength,
                                 int32_t floor, LzMatch* out) {
  shortTables_.Prefetch(buf, pos + 1);
  int count = shortTables_.Find(buf, pos, maxLength, floor, out);
  if (count == 2 && out[0].distance == out[1].distance) out[0] = out[--count];
  count = Walk<true>(buf, pos, maxLength, floor, out, count);
  if (maxLength >= niceLength_) shortTables_.Insert(buf, pos);
  return count;
}

// Walks the tree of pos's hash from the newest position down. Each node
// visited sorts before or after pos; the run both bounds share with pos is
// known to match and is not compared again. When pos is recorded, the nodes
// before it are hung as its left subtree and those after it as its right.
template <bool kList>
int TreeMatchFinder::Walk(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor,
                          LzMatch* out, int count) {
  const uint8_t* cur = buf + pos;
  const int32_t lowest = std::max(pos - int32_t(kLzMaxDistance), floor - 1);
  const bool record = maxLength >= niceLength_;
  const uint32_t limit = record ? niceLength_ : maxLength;
  uint32_t best = count > 0 ? out[count - 1].length : 1;

  int32_t& root = head_[HashOf4(cur, kHashBits)];
  int32_t cand = root;
  // The next positions are searched next: start fetching their roots.
  __builtin_prefetch(&head_[HashOf4(cur + 3, kHashBits)]);
  int32_t next = head_[HashOf4(cur + 2, kHashBits)];
  if (next > lowest) {
    __builtin_prefetch(&tree_[2 * (next & kTreeMask)]);
    __builtin_prefetch(buf + next);
  }
  int32_t* before = &tree_[2 * (pos & kTreeMask)];  // where the next node sorting before pos goes
  int32_t* after = before + 1;
  if (record) root = pos;
  uint32_t beforeLength = 0, afterLength = 0;
  for (int depth = depth_;; depth--) {
    if (cand <= lowest || depth == 0) {
      if (record) *before = *after = -1;
      break;
    }
    int32_t* children = &tree_[2 * (cand & kTreeMask)];
    const uint8_t* p = buf + cand;
    uint32_t len = std::min(beforeLength, afterLength);
    len += CommonLength(cur + len, p + len, limit - len);
    // The history may have changed under the tree (a trial's filtered bytes
    // made raw again), so the run taken as known is checked before listing.
    if (kList && len > best && CommonLength(cur, p, len) == len) {
      uint32_t distance = uint32_t(pos - cand);
      if (len >= uint32_t(kMinMatch + LengthBonus(distance))) {
        uint32_t cap = std::min(maxLength, uint32_t(kMaxMatch - 2 + LengthBonus(distance)));
        uint32_t full = std::min(len, cap);
        if (len == limit && cap > limit) full += CommonLength(cur + limit, p + limit, cap - limit);
        if (count > 0 && out[count - 1].distance == distance) count--;
        out[count++] = {full, distance};
        best = len;
      }
    }
    if (len == limit) {
      // pos takes the node's place: as far as the tree compares they are equal.
      if (record) {
        *before = children[0];
        *after = children[1];
      }
      break;
    }
    if (p[len] < cur[len]) {
      if (record) *before = cand;
      before = children + 1;
      beforeLength = len;
      cand = children[1];
    } else {
      if (record) *after = cand;
      after = children;
      afterLength = len;
      cand = children[0];
    }
  }
  return count;
}

}  // namespace tev
