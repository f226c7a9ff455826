// The one time conversion that needs the system: between a UTC file time and
// the same instant counted in local time. Both count 100-ns units since
// 1601-01-01 on every backend.
#pragma once
#include <stdint.h>

namespace tev::sys {

bool UtcToLocalFileTime(uint64_t utc, uint64_t* local);
bool LocalToUtcFileTime(uint64_t local, uint64_t* utc);

}  // namespace tev::sys
