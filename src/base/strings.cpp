/*
 * Implements the narrow and wide string helpers over shared templates, so each const/mutable pair
 * and each narrow/wide pair runs one loop. Plain searches compare every unit. The Mb searches step
 * with NextChar and so depend on g_leadByteTable being built first. UTF-8 decoding checks only the
 * shape of each sequence and the 0x10FFFF limit, and Utf8ToWide turns its values into UTF-16
 * units. OemToAnsiStatic hands out one shared buffer.
 */
#include "base/strings.h"

#include "base/path.h"
#include "base/sys/text.h"

namespace tev {

namespace {

// One body per operation for both the const and the mutable overloads.
template <typename T, typename Unit>
T* FindUnit(T* s, Unit c) {
  for (; *s; ++s) {
    if (*s == c) return s;
  }
  return nullptr;
}

template <typename T, typename Unit>
T* FindLastUnit(T* s, Unit c) {
  T* found = nullptr;
  for (; *s; ++s) {
    // Scans forward to the end, overwriting found, so the last match wins; null means no match.
    if (*s == c) found = s;
  }
  return found;
}

template <typename T>
const T* FindAnyUnit(const T* s, const T* set) {
  for (; *s; ++s) {
    for (const T* m = set; *m; ++m) {
      if (*s == *m) return s;
    }
  }
  return nullptr;
}

template <typename T>
bool CopyUnitsTruncated(T* dst, const T* src, size_t capacity) {
  size_t i = 0;
  // i stops at capacity - 1 at most, so the terminator write always fits. For example, capacity 4
  // and "abcdef" copy "abc", and src[3] being 'd' makes the result false.
  for (; src[i] && i + 1 < capacity; ++i) dst[i] = src[i];
  dst[i] = 0;
  return src[i] == 0;
}

template <typename T>
uint32_t ParseDigits(const T* s) {
  uint32_t value = 0;
  for (; IsDigit(static_cast<uint32_t>(*s)); ++s) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

template <typename T>
bool AllPlainAscii(const T* s) {
  for (; *s; ++s) {
    // The mask makes a signed char unsigned, so bytes 0x80 and above count as above 127 rather
    // than as negative values.
    uint32_t c = static_cast<uint32_t>(*s) & (sizeof(T) == 1 ? 0xFFu : 0xFFFFu);
    if (c < 32 || c > 127) return false;
  }
  return true;
}

template <typename T>
T* FindMb(T* s, char c) {
  // Stepping with NextChar skips the trail byte of a double-byte character, so a trail byte equal
  // to c is never reported.
  for (; *s; s = NextChar(s)) {
    if (*s == c) return s;
  }
  return nullptr;
}

template <typename T>
T* FindLastMb(T* s, char c) {
  T* found = nullptr;
  for (; *s; s = NextChar(s)) {
    if (*s == c) found = s;
  }
  return found;
}

char g_oemToAnsiBuffer[1024];

}  // namespace

size_t StringLength(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

const char* FindChar(const char* s, char c) { return FindUnit(s, c); }
char* FindChar(char* s, char c) { return FindUnit(s, c); }
const char* FindLastChar(const char* s, char c) { return FindLastUnit(s, c); }
char* FindLastChar(char* s, char c) { return FindLastUnit(s, c); }
const char* FindAnyChar(const char* s, const char* set) { return FindAnyUnit(s, set); }

const char* FindCharMb(const char* s, char c) { return FindMb(s, c); }
char* FindCharMb(char* s, char c) { return FindMb(s, c); }
const char* FindLastCharMb(const char* s, char c) { return FindLastMb(s, c); }
char* FindLastCharMb(char* s, char c) { return FindLastMb(s, c); }

char* CopyString(char* dst, const char* src) {
  while ((*dst = *src++) != 0) ++dst;
  return dst;
}

void CopyBounded(char* dst, const char* src, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    dst[i] = src[i];
    if (!src[i]) return;
  }
}

bool CopyTruncated(char* dst, const char* src, size_t capacity) {
  return CopyUnitsTruncated(dst, src, capacity);
}

void AppendString(char* dst, const char* src) { CopyString(dst + StringLength(dst), src); }

bool StringsEqual(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b) {
    if (!*a) return true;
  }
  return false;
}

bool PrefixesEqual(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  // n equal bytes without a terminator also count as equal: "abcd" and "abcx" match for n 3.
  return true;
}

uint32_t ParseDecimal(const char* s) { return ParseDigits(s); }

bool IsPlainAscii(const char* s) { return AllPlainAscii(s); }

size_t WideLength(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t* CopyWide(char16_t* dst, const char16_t* src) {
  // Unlike CopyString, the post-increment returns the unit after the copied terminator.
  while ((*dst++ = *src++) != 0) {
  }
  return dst;
}

void CopyWideBounded(char16_t* dst, const char16_t* src, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    dst[i] = src[i];
    if (!src[i]) return;
  }
}

bool CopyWideTruncated(char16_t* dst, const char16_t* src, size_t capacity) {
  return CopyUnitsTruncated(dst, src, capacity);
}

void AppendWide(char16_t* dst, const char16_t* src) { CopyWide(dst + WideLength(dst), src); }

const char16_t* FindWideChar(const char16_t* s, char16_t c) { return FindUnit(s, c); }
char16_t* FindWideChar(char16_t* s, char16_t c) { return FindUnit(s, c); }
const char16_t* FindLastWideChar(const char16_t* s, char16_t c) { return FindLastUnit(s, c); }
char16_t* FindLastWideChar(char16_t* s, char16_t c) { return FindLastUnit(s, c); }
const char16_t* FindAnyWideChar(const char16_t* s, const char16_t* set) {
  return FindAnyUnit(s, set);
}

uint32_t ParseDecimalWide(const char16_t* s) { return ParseDigits(s); }

bool IsPlainAscii(const char16_t* s) { return AllPlainAscii(s); }

void WideToUtf16Le(const char16_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    dst[2 * i] = static_cast<uint8_t>(src[i] & 0xFF);
    dst[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
    // The terminator is written as two zero bytes before the loop stops.
    if (!src[i]) return;
  }
}

void Utf16LeToWide(const uint8_t* src, char16_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    dst[i] = static_cast<char16_t>(src[2 * i] | (src[2 * i + 1] << 8));
    if (!dst[i]) return;
  }
}

bool DecodeUtf8Char(const char** p, uint32_t* value) {
  const auto* s = reinterpret_cast<const uint8_t*>(*p);
  uint32_t c = s[0];
  int trailing;
  // Rejects the terminator, a continuation byte 0x80-0xBF in lead position, and 0xF8-0xFF, for
  // which no sequence length is defined here.
  if (c == 0 || (c >= 0x80 && c < 0xC0) || c >= 0xF8) return false;
  if (c < 0x80) {
    trailing = 0;
  } else if (c < 0xE0) {
    trailing = 1;
    c &= 0x1F;
  } else if (c < 0xF0) {
    trailing = 2;
    c &= 0x0F;
  } else {
    trailing = 3;
    c &= 0x07;
  }
  for (int i = 1; i <= trailing; ++i) {
    if ((s[i] & 0xC0) != 0x80) return false;  // also stops at the terminator
    c = (c << 6) | (s[i] & 0x3F);
  }
  if (c > 0x10FFFF) return false;
  *value = c;
  *p += 1 + trailing;
  return true;
}

void Utf8ToWide(const char* src, char16_t* dst, size_t capacity) {
  if (capacity == 0) return;
  size_t room = capacity - 1;
  size_t n = 0;
  uint32_t c;
  while (DecodeUtf8Char(&src, &c)) {
    if (c <= 0xFFFF) {
      // room leaves one unit for the terminator, and a character that does not fit ends the
      // conversion rather than being cut.
      if (n + 1 > room) break;
      dst[n++] = static_cast<char16_t>(c);
    } else {
      if (n + 2 > room) break;
      // U+1F600 becomes 0xD800 + (0xF600 >> 10) = 0xD83D, followed by 0xDC00 + 0x200 = 0xDE00.
      dst[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      dst[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  // This is also reached when the first sequence is bad, so dst ends up terminated in every case
  // once capacity is above 0.
  dst[n] = 0;
}

const char* OemToAnsiStatic(const char* src) {
  sys::OemToAnsi(src, g_oemToAnsiBuffer, sizeof g_oemToAnsiBuffer);
  return g_oemToAnsiBuffer;
}

}  // namespace tev
