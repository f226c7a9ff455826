// The two moments at which the start dialog touches the archive attached to
// the program: reading the script, and extracting everything.
#pragma once

namespace tev {

// Sets commentText and commentSize from the archive comment of `programPath`;
// commentSize stays 0 when there is none (errors are logged).
void ReadScript(const char* programPath);

// Extracts every entry of the archive of `programPath` into the current folder.
void StartExtraction(const char* programPath);

}  // namespace tev
