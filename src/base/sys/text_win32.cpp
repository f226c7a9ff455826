// Win32 text backend: the system's ANSI and OEM code pages.
#include <windows.h>

#include <limits.h>

// winuser.h maps these names to its own functions; ours carry the same names.
#undef OemToAnsi
#undef AnsiToOem

#include "base/sys/text.h"

namespace tev::sys {

namespace {

int ClampToInt(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

size_t BoundedLength(const char* s, size_t n) {
  size_t length = 0;
  while (length < n && s[length]) ++length;
  return length;
}

// The longest prefix of src, at most limit bytes, that ends on a character
// boundary of the given code page.
size_t WholeCharacters(const char* src, size_t limit, UINT codePage) {
  size_t length = 0;
  while (src[length]) {
    size_t step = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(src[length])) && src[length + 1] ? 2 : 1;
    if (length + step > limit) break;
    length += step;
  }
  return length;
}

}  // namespace

bool GetAnsiLeadBytes(uint8_t isLead[256]) {
  for (int i = 0; i < 256; ++i) isLead[i] = IsDBCSLeadByte(static_cast<BYTE>(i)) ? 1 : 0;
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

int CompareNoCase(const char* a, const char* b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  // An explicit length would let the system read past a shorter string's end.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a,
                        ClampToInt(BoundedLength(a, n)), b, ClampToInt(BoundedLength(b, n))) -
         2;
}

char UpperAnsiChar(char c) {
  // CharUpperA takes a single character in the low word of the pointer.
  ULONG_PTR single = static_cast<BYTE>(c);
  single = reinterpret_cast<ULONG_PTR>(CharUpperA(reinterpret_cast<LPSTR>(single)));
  return static_cast<char>(single & 0xFF);
}

char UpperOemChar(char c) {
  char ansi;
  char oem;
  OemToCharBuffA(&c, &ansi, 1);
  ansi = UpperAnsiChar(ansi);
  CharToOemBuffA(&ansi, &oem, 1);
  return oem;
}

bool OemToAnsi(const char* src, char* dst, size_t capacity) {
  if (capacity == 0) return false;
  size_t length = WholeCharacters(src, capacity - 1, CP_OEMCP);
  bool whole = src[length] == 0;
  OemToCharBuffA(src, dst, static_cast<DWORD>(length));
  dst[length] = 0;
  return whole;
}

bool AnsiToOem(const char* src, char* dst, size_t capacity) {
  if (capacity == 0) return false;
  size_t length = WholeCharacters(src, capacity - 1, CP_ACP);
  bool whole = src[length] == 0;
  CharToOemBuffA(src, dst, static_cast<DWORD>(length));
  dst[length] = 0;
  return whole;
}

bool NarrowToWide(const char* src, char16_t* dst, size_t capacity) {
  if (capacity == 0) return false;
  if (MultiByteToWideChar(CP_ACP, 0, src, -1, reinterpret_cast<wchar_t*>(dst), ClampToInt(capacity))) {
    return true;
  }
  dst[0] = 0;
  return false;
}

bool WideToNarrow(const char16_t* src, char* dst, size_t capacity) {
  if (capacity == 0) return false;
  if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(src), -1, dst,
                          ClampToInt(capacity), nullptr, nullptr)) {
    return true;
  }
  dst[0] = 0;
  return false;
}

}  // namespace tev::sys
