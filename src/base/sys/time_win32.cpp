#include <windows.h>

#include "base/sys/time.h"

namespace tev::sys {

namespace {

FILETIME Split(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

uint64_t Join(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

bool UtcToLocalFileTime(uint64_t utc, uint64_t* local) {
  FILETIME in = Split(utc), out;
  if (!::FileTimeToLocalFileTime(&in, &out)) return false;
  *local = Join(out);
  return true;
}

bool LocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  FILETIME in = Split(local), out;
  if (!::LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = Join(out);
  return true;
}

}  // namespace tev::sys
