#include "pack/ppm_encoder.h"

#include <algorithm>
#include <cstring>

#include "unpack/ppm_model_coding.h"

namespace tev {

namespace {

// The codes after the escape byte.
constexpr uint8_t kEscNewBlock = 0;
constexpr uint8_t kEscLiteral = 1;  // the escape byte itself
constexpr uint8_t kEscFileEnd = 2;
constexpr uint8_t kEscMatch = 4;  // distance - 2 in three bytes, length - 32
constexpr uint8_t kEscRun = 5;    // the previous byte again, length - 4 times

constexpr uint8_t kFlagPpm = 0x80;
constexpr uint8_t kFlagEscape = 0x40;
constexpr uint8_t kFlagNewModel = 0x20;

// Repeats go as match escapes when the model would likely code them dearer:
// past a length that grows with the order, as higher orders predict long
// repeats well on their own (measured on source text; from order 13 on,
// matches cost more than they save). None is longer than the least free
// window a decoder flushes at.
constexpr size_t kMatchMin = 32;
constexpr size_t kMatchMax = 260;
constexpr int kMatchMaxOrder = 12;
// Runs of one byte, as the escape's distance-1 form.
constexpr size_t kRunMin = 8;
constexpr size_t kRunMax = 259;
// Within the format's 4 MiB window, with room for the longest match.
constexpr size_t kMaxDistance = (size_t(1) << 22) - 512;
// The last places of each 8-byte hash: the longest repeat among a few pays
// off (order 8 codes the text corpus 1.8% smaller with 4 than with one;
// 16 gain 0.8% more but cost as much encoding time as the table saves).
constexpr int kHashBits = 16;
constexpr int kWays = 4;
// Repeats are looked for this many positions ahead of the coding, and the
// table's buckets fetched a few positions before they are read.
constexpr size_t kFindAhead = 4096;
constexpr size_t kHeadAhead = 8;
// History kept beyond the window before it is cut back to it.
constexpr size_t kHistorySlack = size_t(4) << 20;

size_t MatchThreshold(int order) {
  return order <= kMatchMaxOrder ? std::max<size_t>(kMatchMin, size_t(8 * order + 16)) : SIZE_MAX;
}

uint32_t HashAt(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

}  // namespace

int PpmCodedOrder(int order) {
  order = std::clamp(order, 2, PpmModel::kMaxOrder);
  return order <= 16 ? order : 16 + (order - 16) / 3 * 3;
}

void PpmRangeEncoder::Flush() {
  for (int i = 0; i < 4; i++) {
    out_->push_back(uint8_t(low_ >> 24));
    low_ <<= 8;
  }
}

void PpmEncoder::Init(const PpmSettings& settings) {
  settings_ = settings;
  settings_.order = PpmCodedOrder(settings.order);
  settings_.memoryMb = std::clamp<uint32_t>(settings.memoryMb, 1, 256);
  matchMin_ = MatchThreshold(settings_.order);
  haveModel_ = false;
  failed_ = false;
  StartFile(false);
}

void PpmEncoder::StartFile(bool solid) {
  if (solid) return;
  haveModel_ = false;
  historyBase_ += history_.size();
  history_.clear();
  coded_ = 0;
  // Read at random: on large pages where the system has them, and
  // page-aligned so that no bucket straddles two cache lines.
  if (repeatHeads_.empty()) repeatHeads_.assign(size_t(kWays) << kHashBits, RepeatHead{});
}

void PpmEncoder::StartBlock(const uint8_t* sample, size_t sampleSize, std::vector<uint8_t>& out) {
  if (haveModel_) {
    out.push_back(kFlagPpm);
  } else {
    // The escape byte costs a second symbol wherever it occurs as data.
    size_t counts[256] = {};
    for (size_t i = 0; i < sampleSize; i++) counts[sample[i]]++;
    escByte_ = uint8_t(std::min_element(counts, counts + 256) - counts);
    int order = settings_.order;
    int orderBits = order <= 16 ? order - 1 : 15 + (order - 16) / 3;
    out.push_back(uint8_t(kFlagPpm | kFlagEscape | kFlagNewModel | orderBits));
    out.push_back(uint8_t(settings_.memoryMb - 1));
    out.push_back(escByte_);
    model_.StartAllocator(settings_.memoryMb);
    model_.StartModel(order);
    haveModel_ = true;
    failed_ = false;
  }
  coder_.SetOutput(&out);
  coder_.Start();
}

// The model's coding steps inlined in one body, without a call and its saved
// registers for each step.
__attribute__((flatten)) void PpmEncoder::Code(uint8_t symbol) {
  if (failed_) return;
  coder_.SetSymbol(symbol);
  if (model_.CodeSymbol(coder_) < 0) failed_ = true;
}

void PpmEncoder::Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  coder_.SetOutput(&out);
  TrimHistory();
  history_.insert(history_.end(), data, data + size);
  // The last bytes wait for the next piece: a repeat or run going on into it
  // is then coded whole, and the stream does not depend on how the data was
  // cut (cut runs make a pattern the model keeps mispredicting).
  if (history_.size() > coded_ + kMatchMax) CodeUpTo(history_.size() - kMatchMax);
}

// Codes the history from coded_ on to `stop` or a little past it, where a
// repeat ends. The repeats of a stretch are found before it is coded: the
// table's misses then overlap one another rather than the model's.
void PpmEncoder::CodeUpTo(size_t stop) {
  const size_t end = history_.size();
  size_t i = coded_;
  while (i < stop) {
    const size_t stretchEnd = std::min(stop, i + kFindAhead);
    repeats_.clear();
    size_t at = i;
    while (at < stretchEnd) {
      if (matchMin_ != SIZE_MAX && at + kHeadAhead + 8 <= end)
        __builtin_prefetch(Ways(history_.data() + at + kHeadAhead));
      size_t distance = 0;
      size_t length = FindRepeat(at, end, &distance);
      if (length == 0) {
        at++;
        continue;
      }
      repeats_.push_back({at, length, distance});
      for (size_t k = 1; k < length; k++) Remember(at + k, end);
      at += length;
    }
    for (const Repeat& r : repeats_) {
      CodeLiterals(i, r.at);
      Code(escByte_);
      if (r.distance == 1) {
        Code(kEscRun);
        Code(uint8_t(r.length - 4));
      } else {
        Code(kEscMatch);
        Code(uint8_t((r.distance - 2) >> 16));
        Code(uint8_t((r.distance - 2) >> 8));
        Code(uint8_t(r.distance - 2));
        Code(uint8_t(r.length - 32));
      }
      i = r.at + r.length;
    }
    CodeLiterals(i, at);
    i = at;
  }
  coded_ = i;
}

void PpmEncoder::CodeLiterals(size_t from, size_t to) {
  for (size_t k = from; k < to; k++) {
    const uint8_t b = history_[k];
    Code(b);
    if (b == escByte_) Code(kEscLiteral);
  }
}

// The longer of a run of the previous byte and the longest repeat from the
// last places the next 8 bytes were seen (the nearest among equals), if long
// enough to pay. Positions in the table are cut to 32 bits: a stale one only
// names a candidate, which the bytes then confirm or not. Inlined into the
// loop over every position, which otherwise pays for the call's saved
// registers.
inline __attribute__((always_inline)) size_t PpmEncoder::FindRepeat(size_t at, size_t end, size_t* distance) {
  const uint8_t* h = history_.data();
  const size_t left = end - at;
  size_t run = 0;
  if (at > 0 && left >= kRunMin && h[at + kRunMin - 1] == h[at - 1]) {
    size_t limit = std::min(kRunMax, left);
    while (run < limit && h[at + run] == h[at - 1]) run++;
    if (run < kRunMin) run = 0;
  }
  size_t length = 0, back = 0;
  if (left >= 8 && matchMin_ != SIZE_MAX) {
    RepeatHead* ways = Ways(h + at);
    const RepeatHead here = HeadAt(at, end);
    // Too short a rest for a repeat still has its place recorded.
    const size_t limit = left >= matchMin_ ? std::min(kMatchMax, left) : 0;
    // The tail rules out most candidates in one comparison, made for all
    // places at once: which of them pass is close to random.
    uint32_t passing = 0;
#pragma GCC unroll 4
    for (int w = 0; w < kWays; w++) passing |= uint32_t(ways[w].tail == here.tail) << w;
    for (; passing != 0 && length < limit; passing &= passing - 1) {
      const RepeatHead candidate = ways[__builtin_ctz(passing)];
      const size_t d = uint32_t(here.position - candidate.position);
      if (d <= 1 || d > kMaxDistance || d > at) continue;
      const uint8_t* a = h + at - d;
      size_t n = 0;
      while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, h + at + n, 8);
        if (x != y) break;
        n += 8;
      }
      while (n < limit && a[n] == h[at + n]) n++;
      if (n >= matchMin_ && n > length) {
        length = n;
        back = d;
      }
    }
    Insert(ways, here);
  }
  if (length != 0 && length >= run) {
    *distance = back;
    return length;
  }
  if (run != 0) *distance = 1;
  return run;
}

PpmEncoder::RepeatHead* PpmEncoder::Ways(const uint8_t* p) { return &repeatHeads_[size_t(kWays) * HashAt(p)]; }

PpmEncoder::RepeatHead PpmEncoder::HeadAt(size_t at, size_t end) const {
  RepeatHead head{uint32_t(historyBase_ + at), 0};
  if (at + matchMin_ <= end) std::memcpy(&head.tail, history_.data() + at + matchMin_ - 4, 4);
  return head;
}

// The newest place first; the oldest drops out.
void PpmEncoder::Insert(RepeatHead* ways, RepeatHead head) {
  for (int w = kWays - 1; w > 0; w--) ways[w] = ways[w - 1];
  ways[0] = head;
}

void PpmEncoder::Remember(size_t at, size_t end) {
  if (matchMin_ != SIZE_MAX && at + 8 <= end) Insert(Ways(history_.data() + at), HeadAt(at, end));
}

// The history needs no more than the window's reach from the first byte
// still to code.
void PpmEncoder::TrimHistory() {
  if (coded_ < kMaxDistance + kHistorySlack) return;
  size_t cut = coded_ - kMaxDistance;
  history_.erase(history_.begin(), history_.begin() + ptrdiff_t(cut));
  historyBase_ += cut;
  coded_ -= cut;
}

// The places recorded for these bytes stay: a candidate is confirmed in the
// bytes before it is used.
void PpmEncoder::ReplaceLatest(const uint8_t* window, size_t size) {
  std::memcpy(history_.data() + history_.size() - size, window, size);
}

void PpmEncoder::EndBlock(bool fileEnds, std::vector<uint8_t>& out) {
  coder_.SetOutput(&out);
  CodeUpTo(history_.size());
  Code(escByte_);
  Code(fileEnds ? kEscFileEnd : kEscNewBlock);
  coder_.Flush();
}

}  // namespace tev
