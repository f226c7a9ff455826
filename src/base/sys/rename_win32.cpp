/*
 * Both calls go straight to the narrow Win32 move functions, where nonzero means success.
 */
#include <windows.h>

#include "base/sys/rename.h"

namespace tev::sys {

bool MoveFileName(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

bool DeleteAtRestart(const char* name) {
  return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

}  // namespace tev::sys
