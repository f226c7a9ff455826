/*
 * Maps both narrow names to POSIX paths, then renames with the C library. A name that does not
 * convert fails before anything moves.
 */
#include <stdio.h>

#include "base/sys/names_posix.h"
#include "base/sys/rename.h"

namespace tev::sys {

bool MoveFileName(const char* from, const char* to) {
  char source[kPosixPathSize];
  char target[kPosixPathSize];
  return ToPosixPath(from, nullptr, source, sizeof source) && ToPosixPath(to, nullptr, target, sizeof target) &&
         ::rename(source, target) == 0;
}

bool DeleteAtRestart(const char*) { return false; }

}  // namespace tev::sys
