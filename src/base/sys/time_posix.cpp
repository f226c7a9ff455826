/*
 * Converts between local and UTC file time through the C library's time-zone rules for the instant
 * being converted.
 */
#include "base/sys/time.h"

#include <time.h>

#include "base/sys/names_posix.h"

namespace tev::sys {

namespace {
constexpr int64_t kTicksPerSecond = 10000000;
}  // namespace

bool UtcToLocalFileTime(uint64_t utc, uint64_t* local) {
  int64_t seconds;
  long nanoseconds;
  FileTimeToUnix(utc, &seconds, &nanoseconds);
  time_t t = static_cast<time_t>(seconds);
  tm fields;
  if (!localtime_r(&t, &fields)) return false;
  // tm_gmtoff is the offset east of UTC in seconds; e.g. 3600 adds 36,000,000,000 ticks.
  int64_t shifted = static_cast<int64_t>(utc) + static_cast<int64_t>(fields.tm_gmtoff) * kTicksPerSecond;
  if (shifted < 0) return false;
  *local = static_cast<uint64_t>(shifted);
  return true;
}

bool LocalToUtcFileTime(uint64_t local, uint64_t* utc) {
  int64_t seconds;
  long nanoseconds;
  FileTimeToUnix(local, &seconds, &nanoseconds);
  // The local count read as if it were UTC gives the wall-clock fields.
  time_t wall = static_cast<time_t>(seconds);
  tm fields;
  if (!gmtime_r(&wall, &fields)) return false;
  // -1 lets mktime decide whether daylight saving applies at that wall-clock time.
  fields.tm_isdst = -1;
  time_t t = mktime(&fields);
  if (t == static_cast<time_t>(-1)) return false;
  uint64_t result = FileTimeFromUnix(static_cast<int64_t>(t), nanoseconds);
  // A result with the top bit set falls outside the signed file-time range kept here.
  if (static_cast<int64_t>(result) < 0) return false;
  *utc = result;
  return true;
}

}  // namespace tev::sys
