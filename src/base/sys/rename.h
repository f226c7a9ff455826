// Renaming a file in place (the short-name alias rule of file creation).
#pragma once

namespace tev::sys {

// Narrow names only; false when the move failed (nothing changed then).
bool MoveFileName(const char* from, const char* to);

}  // namespace tev::sys
