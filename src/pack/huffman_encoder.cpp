#include "pack/huffman_encoder.h"

#include <algorithm>
#include <vector>

namespace tev {

namespace {

// Depth of every leaf of a plain Huffman tree over the used symbols.
// The symbols come sorted by increasing count; the two-queue merge keeps
// this linear.
std::vector<int> HuffmanDepths(const std::vector<uint32_t>& sortedCounts) {
  const int leaves = int(sortedCounts.size());
  std::vector<uint64_t> weight(2 * leaves - 1);
  std::vector<int> parent(2 * leaves - 1, -1);
  for (int i = 0; i < leaves; i++) weight[i] = sortedCounts[i];
  int nextLeaf = 0, nextInner = leaves, made = leaves;
  auto takeSmallest = [&]() {
    if (nextLeaf < leaves && (nextInner >= made || weight[nextLeaf] <= weight[nextInner]))
      return nextLeaf++;
    return nextInner++;
  };
  while (made < 2 * leaves - 1) {
    int a = takeSmallest(), b = takeSmallest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    made++;
  }
  std::vector<int> depth(2 * leaves - 1, 0);
  for (int i = 2 * leaves - 3; i >= 0; i--) depth[i] = depth[parent[i]] + 1;
  depth.resize(leaves);
  return depth;
}

}  // namespace

void BuildCodeLengths(const uint32_t* counts, int n, int maxLength, uint8_t* lengths) {
  std::vector<int> used;
  for (int i = 0; i < n; i++) {
    lengths[i] = 0;
    if (counts[i] != 0) used.push_back(i);
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  std::stable_sort(used.begin(), used.end(),
                   [&](int a, int b) { return counts[a] < counts[b]; });
  std::vector<uint32_t> sorted;
  for (int s : used) sorted.push_back(counts[s]);
  std::vector<int> depth = HuffmanDepths(sorted);

  // Clamp over-long codes, then push the deepest short leaves one level
  // down until the code fits (Kraft sum in units of the longest code).
  std::vector<int> perLength(maxLength + 1, 0);
  for (int d : depth) perLength[std::min(d, maxLength)]++;
  uint64_t kraft = 0;
  for (int len = 1; len <= maxLength; len++) kraft += uint64_t(perLength[len]) << (maxLength - len);
  const uint64_t full = uint64_t(1) << maxLength;
  while (kraft > full) {
    int len = maxLength - 1;
    while (perLength[len] == 0) len--;
    perLength[len]--;
    perLength[len + 1]++;
    kraft -= uint64_t(1) << (maxLength - len - 1);
  }
  // The most frequent symbols take the shortest codes.
  int next = int(used.size()) - 1;
  for (int len = 1; len <= maxLength; len++)
    for (int k = 0; k < perLength[len]; k++) lengths[used[next--]] = uint8_t(len);
}

void AssignCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  int perLength[kMaxCodeLength + 1] = {};
  for (int i = 0; i < n; i++) perLength[lengths[i]]++;
  perLength[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {};
  for (int len = 1; len <= kMaxCodeLength; len++)
    next[len + 1] = (next[len] + perLength[len]) << 1;
  for (int i = 0; i < n; i++) codes[i] = lengths[i] ? uint16_t(next[lengths[i]]++) : 0;
}

}  // namespace tev
