// The self-extractor's script: the archive comment, read line by line again
// in each pass; every command acts only in its own passes.
#pragma once
#include <stddef.h>

#include "archive/script_reader.h"

namespace tev {

// The moments at which the run reads the script, in the order it makes them.
enum ScriptPass : int {
  kPassDialog = 0,       // Title, Text, Path
  kPassTempFolder = 1,   // TempMode: folder name and question
  kPassDelete = 2,       // Delete
  kPassLicense = 3,      // License
  kPassSetup = 4,        // Setup, after the dialog has closed
  kPassPresetup = 5,     // Presetup
  kPassShortcut = 6,     // Shortcut
  kPassEarly = 7,        // SavePath, TempMode
};

// "\\" becomes a backslash and "\n" a line feed, in place.
void UnescapeQuestion(char* text);

// The destination that `Path` gives for `argument` when the Program Files
// folder is `programFiles` (null when it could not be read); at most 1023
// characters.
void MakeScriptDestination(const char* argument, const char* programFiles, char* destination);

// Runs one pass over `script` (may be null) with `window` the dialog that the
// pass's commands address (null for the pass after the dialog).
void RunScriptPass(void* window, const char* script, int pass);

}  // namespace tev
