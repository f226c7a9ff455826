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

// A code page's lead bytes, read once: every archived name passes through
// them, and a system call per byte adds up over many files.
struct LeadByteTable {
  bool known;
  uint8_t isLead[256];
};
LeadByteTable g_oemLeadBytes;
LeadByteTable g_ansiLeadBytes;

const uint8_t* LeadBytesOf(UINT codePage) {
  LeadByteTable& table = codePage == CP_OEMCP ? g_oemLeadBytes : g_ansiLeadBytes;
  if (!table.known) {
    CPINFO info;
    if (GetCPInfo(codePage, &info)) {
      for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2) {
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) table.isLead[b] = 1;
      }
    }
    table.known = true;
  }
  return table.isLead;
}

// The longest prefix of src, at most limit bytes, that ends on a character
// boundary of the given code page (CP_OEMCP or CP_ACP).
size_t WholeCharacters(const char* src, size_t limit, UINT codePage) {
  const uint8_t* isLead = LeadBytesOf(codePage);
  size_t length = 0;
  while (src[length]) {
    size_t step = isLead[static_cast<BYTE>(src[length])] && src[length + 1] ? 2 : 1;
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
  // Printable ASCII is the same in every OEM and ANSI code page: most
  // names need no system call.
  bool ascii = true;
  for (size_t i = 0; i < length && ascii; ++i) ascii = src[i] >= 0x20 && src[i] <= 0x7E;
  if (!ascii) {
    OemToCharBuffA(src, dst, static_cast<DWORD>(length));
  } else if (dst != src) {
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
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
