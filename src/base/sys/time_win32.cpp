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

namespace {

// The system converts with the time zone's bias of the present moment,
// whatever the date converted: learnt from the first conversion, it spares
// a system call for every file's time.
bool g_localBiasKnown;
int64_t g_localBias;

}  // namespace

bool LocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  if (g_localBiasKnown) {
    int64_t converted = static_cast<int64_t>(local) - g_localBias;
    if (converted >= 0 && local <= (uint64_t(1) << 62)) {
      *utc = static_cast<uint64_t>(converted);
      return true;
    }
  }
  FILETIME in = Split(local), out;
  if (!::LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = Join(out);
  g_localBias = static_cast<int64_t>(local - *utc);
  g_localBiasKnown = true;
  return true;
}

}  // namespace tev::sys
