// Renaming a file in place (the short-name alias rule of file creation).
#pragma once

namespace tev::sys {

// Narrow names only; false when the move failed (nothing changed then).
bool MoveFileName(const char* from, const char* to);

// Deletes the name when the system next starts; false where that cannot be
// arranged (POSIX).
bool DeleteAtRestart(const char* name);

}  // namespace tev::sys
