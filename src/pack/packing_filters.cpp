#include "pack/packing_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/bit_writer.h"
#include "pack/filter_programs.h"
#include "unpack/standard_filters.h"

namespace tev {

namespace {

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// What the reader turns a stored operand into (the standard E8E9 filter).
uint32_t DecodeOperand(uint32_t a, uint32_t offset) {
  if (int32_t(a) < 0) return int32_t(a + offset) >= 0 ? a + 0x1000000 : a;
  return a < 0x1000000 ? a - offset : a;
}

// Order-0 entropy in bits per byte.
double Entropy(const uint32_t* counts, size_t total) {
  double bits = 0;
  for (int i = 0; i < 256; i++) {
    if (counts[i] == 0) continue;
    double p = double(counts[i]) / double(total);
    bits -= p * std::log2(p);
  }
  return bits;
}

// Pieces a region's choice is judged on.
constexpr size_t kFilterPiece = 4096;

// E8 and E9 markers as the E8E9 filter finds them, and how many of their
// operands point within 16 MiB of themselves, as calls and jumps in code do.
struct CallCounts {
  size_t markers[2];
  size_t near[2];
};

CallCounts CountCalls(const uint8_t* data, size_t size) {
  CallCounts counts{};
  for (size_t i = 0; i + 4 < size;) {
    uint8_t b = data[i++];
    if ((b & 0xFE) != 0xE8) continue;
    counts.markers[b & 1]++;
    uint32_t top = data[i + 3];
    if (top == 0 || top == 0xFF) counts.near[b & 1]++;
    i += 4;
  }
  return counts;
}

// Code when enough E8 markers, and a third of them, have near operands; its
// E9 markers count only when every one has a near operand too (in 64-bit
// code most E9 bytes are not jumps, and converting them costs more than the
// real jumps gain).
uint32_t CallFilterFor(const uint8_t* data, size_t size) {
  CallCounts c = CountCalls(data, size);
  if (c.near[0] * 256 < size || c.near[0] * 3 < c.markers[0]) return 0;
  return c.near[1] == c.markers[1] ? kFilterE8E9 : kFilterE8;
}

}  // namespace

FilterChoice ChooseFilter(const uint8_t* data, size_t size) {
  FilterChoice choice;
  if (size < 1024 || size > kMaxFilterRegion) return choice;
  choice.filter = CallFilterFor(data, size);
  if (choice.filter != 0) return choice;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  // Order-0 entropy is a rough guide to what LZ makes of the data: only a
  // clear gain counts.
  double best = Entropy(counts, size) * 0.8;
  for (uint32_t channels : {1u, 2u, 3u, 4u, 8u, 16u, 24u}) {
    uint32_t deltaCounts[256] = {};
    for (size_t i = 0; i < size; i++) deltaCounts[uint8_t(data[i] - (i >= channels ? data[i - channels] : 0))]++;
    double bits = Entropy(deltaCounts, size);
    if (bits < best) {
      best = bits;
      choice.filter = kFilterDelta;
      choice.channels = channels;
    }
  }
  return choice;
}

FilterRegionChoice ChooseRegion(const uint8_t* data, size_t size) {
  size = std::min<size_t>(size, kMaxFilterRegion);
  FilterRegionChoice region{ChooseFilter(data, std::min<size_t>(size, kFilterPiece)), 0};
  while (region.length < size) {
    const size_t piece = std::min<size_t>(size - region.length, kFilterPiece);
    // A short tail goes with what precedes it.
    if (region.length > 0 && piece >= kFilterPiece) {
      FilterChoice next = ChooseFilter(data + region.length, piece);
      if (next.filter != region.choice.filter || next.channels != region.choice.channels) break;
    }
    region.length += uint32_t(piece);
  }
  return region;
}

bool EncodeCalls(uint8_t* data, uint32_t size, uint32_t fileOffset, uint32_t filter) {
  const uint8_t e9 = filter == kFilterE8E9 ? 0xE9 : 0xE8;
  std::vector<std::pair<uint32_t, uint32_t>> changed;  // position, original operand
  for (uint32_t i = 0; i + 4 < size;) {
    uint8_t b = data[i++];
    if (b != 0xE8 && b != e9) continue;
    uint32_t offset = i + fileOffset;
    uint32_t x = Load32(data + i);
    uint32_t stored = x + offset;
    if (DecodeOperand(stored, offset) != x) stored = x - 0x1000000;
    if (DecodeOperand(stored, offset) != x) stored = x;
    if (DecodeOperand(stored, offset) != x) {
      for (auto it = changed.rbegin(); it != changed.rend(); ++it) Store32(data + it->first, it->second);
      return false;
    }
    if (stored != x) {
      changed.push_back({i, x});
      Store32(data + i, stored);
    }
    i += 4;
  }
  return true;
}

// The reader keeps one running difference per channel over the channel's
// bytes, taken from the input channel after channel.
void EncodeDelta(uint8_t* data, uint32_t size, uint32_t channels) {
  std::vector<uint8_t> out(size);
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += channels) {
      out[s++] = uint8_t(prev - data[i]);
      prev = data[i];
    }
  }
  memcpy(data, out.data(), size);
}

void FilterRecordWriter::Reset() {
  programFilters_.clear();
  lastLengths_.clear();
  lastNum_ = 0;
}

std::vector<uint8_t> FilterRecordWriter::Record(const FilterChoice& choice, uint32_t distance, uint32_t length) {
  uint32_t num = 0;
  while (num < programFilters_.size() && programFilters_[num] != choice.filter) num++;
  const bool newProgram = num == programFilters_.size();
  if (newProgram) {
    programFilters_.push_back(choice.filter);
    lastLengths_.push_back(0);
  }
  BitWriter body;
  auto put = [&body](uint32_t v, int n) { body.WriteBits(v, n); };
  uint32_t first = 0;
  if (newProgram || num != lastNum_) {
    first |= 0x80;
    PutVarNumber(put, num + 1);  // 0 would reset the reader's programs
  }
  PutVarNumber(put, distance);
  if (length != lastLengths_[num]) {
    first |= 0x20;
    PutVarNumber(put, length);
  }
  if (choice.filter == kFilterDelta) {
    first |= 0x10;
    body.WriteBits(1, 7);  // R0: the channels
    PutVarNumber(put, choice.channels);
  }
  if (newProgram) {
    const std::vector<uint8_t>& code = StandardProgramBytes(choice.filter);
    PutVarNumber(put, uint32_t(code.size()));
    for (uint8_t b : code) body.WriteBits(b, 8);
  }
  body.AlignToByte();
  std::vector<uint8_t> content;
  body.TakeBytes(content);
  lastLengths_[num] = length;
  lastNum_ = num;

  std::vector<uint8_t> record;
  const size_t n = content.size();
  if (n <= 6) {
    record.push_back(uint8_t(first | (n - 1)));
  } else if (n <= 262) {
    record.push_back(uint8_t(first | 6));
    record.push_back(uint8_t(n - 7));
  } else {
    record.push_back(uint8_t(first | 7));
    record.push_back(uint8_t(n >> 8));
    record.push_back(uint8_t(n));
  }
  record.insert(record.end(), content.begin(), content.end());
  return record;
}

}  // namespace tev
