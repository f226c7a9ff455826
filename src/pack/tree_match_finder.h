// Binary-tree match finder for the best levels. The positions that share a
// 4-byte hash form one tree, ordered by the bytes that follow them and with
// newer positions nearer the root; a search for a position walks down and
// re-hangs the tree under it, so one walk meets, for every length, the
// nearest position that matches that far.
#pragma once
#include <stdint.h>

#include <vector>

#include "pack/match_finder.h"

namespace tev {

class TreeMatchFinder {
 public:
  // Allocates the tables, empty. depth caps the nodes one walk visits;
  // niceLength ends a walk at the first match that long.
  void Init(int depth, uint32_t niceLength);
  // The buffer's contents moved down by shift bytes, a multiple of the window.
  void Slide(int32_t shift);

  // Records pos without listing matches.
  void Insert(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor);

  // Records pos and lists its matches by strictly increasing length and
  // distance; for every length up to an entry's, that entry's distance is
  // the nearest one the format can code the length at. Lengths are capped at
  // maxLength; positions below floor are not history (a new stream began
  // there). maxLength is the data left from pos, capped: a position with
  // less than niceLength bytes left is searched but not recorded, since the
  // tree's order needs niceLength bytes to compare.
  int FindMatches(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor, LzMatch* out);

 private:
  static constexpr int kHashBits = 20;

  template <bool kList>
  int Walk(const uint8_t* buf, int32_t pos, uint32_t maxLength, int32_t floor, LzMatch* out,
           int count);

  int depth_ = 0;
  uint32_t niceLength_ = 0;
  LargeTable<int32_t> head_;  // root position per 4-byte hash
  // Children of each recorded position, by pos & window mask: the subtree
  // that sorts before it, then the one after.
  LargeTable<int32_t> tree_;
  ShortMatchTables shortTables_;
};

}  // namespace tev
