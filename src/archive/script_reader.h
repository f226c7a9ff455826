// Reading the self-extractor's script: its lines, blocks, argument pieces
// and command names, as every pass of the stub reads them and as the tool
// checks them before a script ships.
#pragma once
#include <stddef.h>

namespace tev {

constexpr size_t kScriptLineSize = 4096;  // 4095 characters and the terminator
constexpr size_t kBlockSize = 65536;      // 65535 characters and the terminator
constexpr int kArgumentPieces = 6;

// The commands, in the order of the stub's table.
enum ScriptCommand : int {
  kDelete,
  kText,
  kTitle,
  kPath,
  kSilent,
  kOverwrite,
  kSetup,
  kTempMode,
  kLicense,
  kPresetup,
  kExtSign,
  kShortcut,
  kSavePath,
  kCommandCount,
};

// The command named `name` (compared without case), or -1 for none.
int FindScriptCommand(const char* name);
// The name of a command as the table writes it.
const char* ScriptCommandName(int command);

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

}  // namespace tev
