#include "pack/ppm_encoder.h"

#include <algorithm>

#include "unpack/ppm_model_coding.h"

namespace tev {

namespace {

constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBottom = 1u << 15;

// The codes after the escape byte.
constexpr uint8_t kEscNewBlock = 0;
constexpr uint8_t kEscLiteral = 1;  // the escape byte itself
constexpr uint8_t kEscFileEnd = 2;

constexpr uint8_t kFlagPpm = 0x80;
constexpr uint8_t kFlagEscape = 0x40;
constexpr uint8_t kFlagNewModel = 0x20;

}  // namespace

int PpmCodedOrder(int order) {
  order = std::clamp(order, 2, PpmModel::kMaxOrder);
  return order <= 16 ? order : 16 + (order - 16) / 3 * 3;
}

void PpmRangeEncoder::Normalize() {
  for (;;) {
    if ((low_ ^ (low_ + range_)) >= kTop) {
      if (range_ >= kBottom) return;
      range_ = (0u - low_) & (kBottom - 1);
    }
    out_->push_back(uint8_t(low_ >> 24));
    range_ <<= 8;
    low_ <<= 8;
  }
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
  haveModel_ = false;
  failed_ = false;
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

void PpmEncoder::Code(uint8_t symbol) {
  if (failed_) return;
  coder_.SetSymbol(symbol);
  if (model_.CodeSymbol(coder_) < 0) failed_ = true;
}

void PpmEncoder::Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  coder_.SetOutput(&out);
  for (size_t i = 0; i < size; i++) {
    Code(data[i]);
    if (data[i] == escByte_) Code(kEscLiteral);
  }
}

void PpmEncoder::EndBlock(bool fileEnds, std::vector<uint8_t>& out) {
  coder_.SetOutput(&out);
  Code(escByte_);
  Code(fileEnds ? kEscFileEnd : kEscNewBlock);
  coder_.Flush();
}

}  // namespace tev
