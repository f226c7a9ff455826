// POSIX text backend: narrow text is UTF-8, the OEM code page is CP437.
#include "base/strings.h"
#include "base/sys/text.h"

namespace tev::sys {

namespace {

// CP437 bytes 0x80..0xFF as Unicode; 0x00..0x7F are ASCII.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr char kOemDefaultChar = '?';

uint32_t OemToUnicode(uint8_t c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }

// The CP437 byte for a code point, or 0 when it has none.
uint8_t UnicodeToOem(uint32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (int i = 0; i < 128; ++i) {
    if (kCp437High[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return 0;
}

// Simple case folding: ASCII and Latin-1.
uint32_t ToUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  return c;
}

size_t EncodeUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

size_t Utf8Length(uint32_t c) {
  char scratch[4];
  return EncodeUtf8(c, scratch);
}

// Reads one character of s[0..end) (a UTF-8 sequence cut by `end` is read as
// single bytes); a byte that starts no valid sequence gives `invalid(byte)`.
template <typename Invalid>
uint32_t ReadChar(const char** s, const char* end, Invalid invalid) {
  char sequence[5] = {};
  for (size_t i = 0; i < 4 && *s + i < end; ++i) sequence[i] = (*s)[i];
  const char* p = sequence;
  uint32_t c;
  if (DecodeUtf8Char(&p, &c)) {
    *s += p - sequence;
    return c;
  }
  return invalid(static_cast<uint8_t>(*(*s)++));
}

// Bytes outside valid UTF-8 compare above every character.
uint32_t InvalidAsHighValue(uint8_t byte) { return 0x110000 + byte; }
uint32_t InvalidAsReplacement(uint8_t) { return kReplacementChar; }

size_t BoundedLength(const char* s, size_t n) {
  size_t length = 0;
  while (length < n && s[length]) ++length;
  return length;
}

int CompareRanges(const char* a, size_t lengthA, const char* b, size_t lengthB) {
  const char* endA = a + lengthA;
  const char* endB = b + lengthB;
  while (a < endA && b < endB) {
    uint32_t ca = ToUpper(ReadChar(&a, endA, InvalidAsHighValue));
    uint32_t cb = ToUpper(ReadChar(&b, endB, InvalidAsHighValue));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a < endA) return 1;
  return b < endB ? -1 : 0;
}

}  // namespace

bool GetAnsiLeadBytes(uint8_t isLead[256]) {
  // UTF-8 continuation bytes never equal an ASCII byte, so byte stepping finds
  // separators and dots exactly.
  for (int i = 0; i < 256; ++i) isLead[i] = 0;
  return false;
}

int CompareNoCase(const char* a, const char* b) {
  return CompareRanges(a, StringLength(a), b, StringLength(b));
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  return CompareRanges(a, BoundedLength(a, n), b, BoundedLength(b, n));
}

char UpperAnsiChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

char UpperOemChar(char c) {
  uint32_t upper = ToUpper(OemToUnicode(static_cast<uint8_t>(c)));
  uint8_t oem = UnicodeToOem(upper);
  return oem ? static_cast<char>(oem) : c;
}

bool OemToAnsi(const char* src, char* dst, size_t capacity) {
  if (capacity == 0) return false;
  const auto* in = reinterpret_cast<const uint8_t*>(src);
  size_t inLength = 0;
  size_t outLength = 0;
  for (; in[inLength]; ++inLength) {
    size_t width = Utf8Length(OemToUnicode(in[inLength]));
    if (outLength + width > capacity - 1) break;
    outLength += width;
  }
  bool whole = in[inLength] == 0;
  // Backwards, so that dst == src works: every character's output starts at or
  // after its own input byte, and only earlier input bytes remain to be read.
  dst[outLength] = 0;
  size_t out = outLength;
  for (size_t i = inLength; i-- > 0;) {
    char encoded[4];
    size_t width = EncodeUtf8(OemToUnicode(in[i]), encoded);
    out -= width;
    for (size_t j = 0; j < width; ++j) dst[out + j] = encoded[j];
  }
  return whole;
}

bool AnsiToOem(const char* src, char* dst, size_t capacity) {
  if (capacity == 0) return false;
  const char* end = src + StringLength(src);
  size_t out = 0;
  // Forwards: each character shrinks to one byte, so dst == src works.
  while (src < end && out + 1 < capacity) {
    uint8_t oem = UnicodeToOem(ReadChar(&src, end, InvalidAsReplacement));
    dst[out++] = static_cast<char>(oem ? oem : kOemDefaultChar);
  }
  dst[out] = 0;
  return src == end;
}

bool NarrowToWide(const char* src, char16_t* dst, size_t capacity) {
  if (capacity == 0) return false;
  const char* end = src + StringLength(src);
  size_t out = 0;
  while (src < end) {
    uint32_t c = ReadChar(&src, end, InvalidAsReplacement);
    size_t units = c >= 0x10000 ? 2 : 1;
    if (out + units + 1 > capacity) {
      dst[0] = 0;
      return false;
    }
    if (units == 2) {
      dst[out++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      dst[out++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      dst[out++] = static_cast<char16_t>(c);
    }
  }
  dst[out] = 0;
  return true;
}

bool WideToNarrow(const char16_t* src, char* dst, size_t capacity) {
  if (capacity == 0) return false;
  size_t out = 0;
  for (; *src; ++src) {
    uint32_t c = *src;
    if (c >= 0xD800 && c <= 0xDBFF && src[1] >= 0xDC00 && src[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (src[1] - 0xDC00);
      ++src;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementChar;
    }
    char encoded[4];
    size_t width = EncodeUtf8(c, encoded);
    if (out + width + 1 > capacity) {
      dst[0] = 0;
      return false;
    }
    for (size_t j = 0; j < width; ++j) dst[out++] = encoded[j];
  }
  dst[out] = 0;
  return true;
}

}  // namespace tev::sys
