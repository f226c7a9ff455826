// How the Win32 backend picks between a name's two forms.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "base/sys/process.h"

namespace tev::sys {

// The wide ("W") functions serve NT systems when a wide name exists.
inline bool UseWideName(const char16_t* wideName) {
  return wideName && *wideName && GetNtMajorVersion() > 0;
}

inline const wchar_t* AsWide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// A time for SetFileTime (100-ns units since 1601, UTC), or null for none.
inline FILETIME* ToFileTime(const uint64_t* time, FILETIME* out) {
  if (!time) return nullptr;
  out->dwLowDateTime = static_cast<DWORD>(*time);
  out->dwHighDateTime = static_cast<DWORD>(*time >> 32);
  return out;
}

}  // namespace tev::sys
