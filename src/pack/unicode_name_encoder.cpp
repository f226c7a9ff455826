/*
 * Builds the bytes of an archived name's field. BuildNameField stores names made only of printable
 * ASCII as they are. For any other name it builds the OEM name, a zero byte and the compact stream
 * from EncodeUnicodeName, then compares that with the output of WideToUtf8. EncodeUnicodeName
 * takes one shared high byte from SharedHighByte and walks the name greedily: a plain run first,
 * then a shifted run, then single units. Each choice goes to CodeStream as a 2-bit code followed
 * by its bytes.
 */
#include "pack/unicode_name_encoder.h"

#include <array>

namespace tev {
namespace {

// The shifted form sets bit 7 of that same byte as its flag, so the length must stay within the
// low 7 bits.
constexpr size_t kMaxRun = 0x7F + 2;  // the run length byte holds length - 2 in 7 bits

// Appends 2-bit codes most significant pair first, opening a flag byte every four codes.
class CodeStream {
 public:
  // The output opens with the shared high byte; bitsLeft_ starting at 0 makes the first Emit open
  // a flag byte.
  explicit CodeStream(uint8_t high) : out_{high} {}

  void Emit(unsigned code, std::initializer_list<uint8_t> bytes) {
    // A new flag byte is opened after the previous code's bytes, so each flag byte comes right
    // before the bytes of its four codes.
    if (bitsLeft_ == 0) {
      flagPos_ = out_.size();
      out_.push_back(0);
      bitsLeft_ = 8;
    }
    bitsLeft_ -= 2;
    // Codes fill the flag byte from its top pair down: the first code of a group shifts by 6, the
    // fourth by 0. For example, codes 3, 0, 1 make the byte 0xC4 so far.
    out_[flagPos_] = static_cast<uint8_t>(out_[flagPos_] | (code << bitsLeft_));
    out_.insert(out_.end(), bytes);
  }

  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
  size_t flagPos_ = 0;
  unsigned bitsLeft_ = 0;
};

// The high byte most units outside the first page share.
uint8_t SharedHighByte(const std::u16string& wide) {
  std::array<size_t, 256> counts{};
  for (char16_t unit : wide) {
    if (unit >= 0x100) ++counts[unit >> 8];
  }
  size_t best = 0;
  // Only a strictly larger count replaces best, so a tie goes to the lower high byte. counts[0]
  // stays 0, so a name with no unit at or above 0x100 gives 0.
  for (size_t high = 1; high < counts.size(); ++high) {
    if (counts[high] > counts[best]) best = high;
  }
  return counts[best] == 0 ? 0 : static_cast<uint8_t>(best);
}

uint8_t NarrowAt(const std::string& narrow, size_t pos) {
  return static_cast<uint8_t>(narrow[pos]);
}

// Units from `pos` on that equal the narrow name's bytes.
size_t PlainRunLength(const std::u16string& wide, const std::string& narrow, size_t pos) {
  size_t n = 0;
  // A run stops at the first mismatch, at the end of either string, or at kMaxRun units.
  while (pos + n < wide.size() && pos + n < narrow.size() && n < kMaxRun &&
         wide[pos + n] == NarrowAt(narrow, pos + n)) {
    ++n;
  }
  return n;
}

// Units from `pos` on in the high page whose low byte is the narrow byte plus
// the same correction.
size_t ShiftedRunLength(const std::u16string& wide, const std::string& narrow, size_t pos,
                        uint8_t high, uint8_t* correction) {
  // A shifted run must start in the shared high page. The correction is the low-byte difference
  // modulo 256: for example, unit 0x0431 against narrow byte 0xE1 wraps to 0x50.
  if (pos >= narrow.size() || (wide[pos] >> 8) != high) return 0;
  *correction = static_cast<uint8_t>(wide[pos] - NarrowAt(narrow, pos));
  size_t n = 1;
  while (pos + n < wide.size() && pos + n < narrow.size() && n < kMaxRun &&
         (wide[pos + n] >> 8) == high &&
         static_cast<uint8_t>(wide[pos + n] - NarrowAt(narrow, pos + n)) == *correction) {
    ++n;
  }
  return n;
}

}  // namespace

std::vector<uint8_t> EncodeUnicodeName(const std::u16string& wide, const std::string& narrow) {
  const uint8_t high = SharedHighByte(wide);
  CodeStream codes(high);
  size_t pos = 0;
  while (pos < wide.size()) {
    // A run costs one byte (two when shifted) for up to 129 units, so it pays
    // from two plain units or three shifted ones.
    const size_t plain = PlainRunLength(wide, narrow, pos);
    if (plain >= 2) {
      // Plain run: code 3 with length - 2 and bit 7 clear, so 5 units give the byte 0x03.
      codes.Emit(3, {static_cast<uint8_t>(plain - 2)});
      pos += plain;
      continue;
    }
    uint8_t correction = 0;
    const size_t shifted = ShiftedRunLength(wide, narrow, pos, high, &correction);
    if (shifted >= 3) {
      // Shifted run: bit 7 marks it and the correction follows, so 4 units give 0x82 and then the
      // correction.
      codes.Emit(3, {static_cast<uint8_t>(0x80 | (shifted - 2)), correction});
      pos += shifted;
      continue;
    }
    const char16_t unit = wide[pos++];
    const uint8_t low = static_cast<uint8_t>(unit & 0xFF);
    // A unit below 0x100 costs one byte and a unit in the shared page costs its low byte. Any
    // other unit costs both bytes, low byte first.
    if (unit < 0x100) {
      codes.Emit(0, {low});
    } else if ((unit >> 8) == high) {
      codes.Emit(1, {low});
    } else {
      codes.Emit(2, {low, static_cast<uint8_t>(unit >> 8)});
    }
  }
  return codes.Take();
}

std::string WideToUtf8(const std::u16string& wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t value = wide[i];
    // A high surrogate followed by a low one is combined into one code point; for example, D83D
    // DE00 gives 0x1F600.
    if (value >= 0xD800 && value < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      value = 0x10000 + ((value - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    if (value < 0x80) {
      out += static_cast<char>(value);
    } else if (value < 0x800) {
      out += static_cast<char>(0xC0 | (value >> 6));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      out += static_cast<char>(0xE0 | (value >> 12));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (value >> 18));
      out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return out;
}

NameField BuildNameField(const std::u16string& wide, const std::string& oemName,
                         bool oemIsExact) {
  NameField field;
  bool plainAscii = true;
  // An empty name also counts as plain and gives an empty field without the Unicode flag.
  for (char16_t unit : wide) plainAscii = plainAscii && unit >= 0x20 && unit < 0x7F;
  if (plainAscii) {
    field.bytes.assign(wide.begin(), wide.end());
    return field;
  }
  field.unicode = true;
  std::vector<uint8_t> compact(oemName.begin(), oemName.end());
  compact.push_back(0);
  const std::vector<uint8_t> encoded = EncodeUnicodeName(wide, oemName);
  compact.insert(compact.end(), encoded.begin(), encoded.end());
  const std::string utf8 = WideToUtf8(wide);
  // The compact form is kept when the OEM name is exact, even if it is longer, and on a tie in
  // length.
  if (oemIsExact || compact.size() <= utf8.size()) {
    field.bytes = std::move(compact);
  } else {
    field.bytes.assign(utf8.begin(), utf8.end());
  }
  return field;
}

}  // namespace tev
