// The self-extractor's script: the archive comment, read line by line again
// in each pass; every command acts only in its own passes.
#pragma once
#include <stddef.h>

namespace tev {

constexpr size_t kScriptLineSize = 4096;  // 4095 characters and the terminator
constexpr size_t kBlockSize = 65536;      // 65535 characters and the terminator
constexpr int kArgumentPieces = 6;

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

// Reads the line at `position` and returns the position of the next one, or
// null at the end of the text. With `argument`, the first '=' splits the line
// and the argument is expanded with the environment; without it the whole
// line goes into `name`. A line (or expanded argument) over 4095 characters
// is returned empty, so that it is never run cut. Buffers hold kScriptLineSize.
const char* ReadScriptLine(const char* position, char* name, char* argument, bool* hasEquals);

// The block of lines starting at `position`: leading '{' lines skipped, ended
// by a '}' line or the end of the script, each line right-trimmed and ended
// with CR LF, cut at 65535 characters. The caller frees it with MemFree.
char* ReadBlock(const char* position);

// Copies the next comma-separated piece (quotes group, "" is a literal quote)
// into `piece` (kScriptLineSize) and returns the position after it, or null
// when the text is exhausted.
const char* SplitArgument(const char* position, char* piece);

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
