// How the POSIX backend turns a name pair into a path.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct timespec;

namespace tev::sys {

constexpr size_t kPosixPathSize = 4096;

// The narrow (UTF-8) name, or the wide one converted when the narrow one is
// missing or empty, with every `\` turned into `/`. False (errno
// ENAMETOOLONG or ENOENT) when there is no name or it does not fit.
bool ToPosixPath(const char* name, const char16_t* wideName, char* path, size_t size);

// 100-ns units since 1601 from seconds and nanoseconds since 1970, and back.
uint64_t FileTimeFromUnix(int64_t seconds, long nanoseconds);
void FileTimeToUnix(uint64_t fileTime, int64_t* seconds, long* nanoseconds);
// For the time setters: a null time becomes UTIME_OMIT (left unchanged).
void ToUnixTime(const uint64_t* fileTime, timespec* out);

}  // namespace tev::sys
