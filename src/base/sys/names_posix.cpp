/*
 * Converts name pairs into POSIX paths and translates between 100-ns units since 1601 and Unix
 * seconds with nanoseconds.
 */
#include "base/sys/names_posix.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "base/sys/text.h"

namespace tev::sys {

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochSeconds = 11644473600LL;
// A file time counts 100-ns units, ten million per second.
constexpr int64_t kTicksPerSecond = 10000000;
}  // namespace

// The narrow name wins when it is non-empty.
bool ToPosixPath(const char* name, const char16_t* wideName, char* path, size_t size) {
  if (name && *name) {
    size_t length = strlen(name);
    if (length >= size) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(path, name, length + 1);
  } else if (wideName && *wideName) {
    if (!WideToNarrow(wideName, path, size)) {
      errno = ENAMETOOLONG;
      return false;
    }
  } else {
    errno = ENOENT;
    return false;
  }
  // Every backslash becomes a slash, whichever form supplied the name.
  for (char* p = path; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return true;
}

// Unix time 0 gives 11644473600 × 10000000 = 116444736000000000; nanoseconds below 100 are lost.
uint64_t FileTimeFromUnix(int64_t seconds, long nanoseconds) {
  return static_cast<uint64_t>((seconds + kUnixEpochSeconds) * kTicksPerSecond + nanoseconds / 100);
}

void FileTimeToUnix(uint64_t fileTime, int64_t* seconds, long* nanoseconds) {
  *seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds;
  *nanoseconds = static_cast<long>(fileTime % kTicksPerSecond) * 100;
}

// Under UTIME_OMIT, tv_sec is not read.
void ToUnixTime(const uint64_t* fileTime, timespec* out) {
  if (!fileTime) {
    out->tv_sec = 0;
    out->tv_nsec = UTIME_OMIT;
    return;
  }
  int64_t seconds;
  long nanoseconds;
  FileTimeToUnix(*fileTime, &seconds, &nanoseconds);
  out->tv_sec = static_cast<time_t>(seconds);
  out->tv_nsec = nanoseconds;
}

}  // namespace tev::sys
