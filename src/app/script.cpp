/*
 * Runs the archive comment as a script of `name=argument` lines, and reads it again from the start
 * on every call to RunScriptPass. Each line is split into a name, an argument with environment
 * values expanded, and up to kArgumentPieces comma-separated pieces, all held in one heap
 * ScriptLine that is reused for every line. The name is matched against kCommandNames without
 * regard to case, and RunCommand acts only when the current pass belongs to that command. Results
 * go into g_settings or to the dialog through the script window calls.
 */
#include "app/script.h"

#include "report/report.h"
#include "report/run_state.h"
#include "app/script_window.h"
#include "app/system_actions.h"
#include "base/memory.h"
#include "base/strings.h"
#include "base/sys/process.h"
#include "base/sys/registry.h"
#include "base/sys/text.h"

namespace tev {

namespace {

// Each value indexes kCommandNames, so the two lists must keep the same order: FindCommand returns
// that index and RunCommand switches on it.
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

constexpr const char* kCommandNames[kCommandCount] = {
    "Delete",   "Text",     "Title",   "Path",     "Silent",   "Overwrite", "Setup",
    "TempMode", "License",  "Presetup", "ExtSign", "Shortcut", "SavePath",
};

// Length of the line at `position` and where the next one starts (null at
// the end of the text). A CR also takes the character after it.
size_t FindLineEnd(const char* position, const char** next) {
  // For "ab\r\ncd" the length is 2 and next points at 'c'. A lone "\r" at the very end takes the
  // single step, and next becomes null.
  size_t length = 0;
  while (position[length] && position[length] != '\n' && position[length] != '\r') ++length;
  const char* after = position + length;
  if (*after == '\r' && after[1]) {
    after += 2;
  } else if (*after) {
    ++after;
  }
  *next = *after ? after : nullptr;
  return length;
}

}  // namespace

// The outputs are cleared first, so a null or empty position, or a skipped line, leaves an empty
// name that matches no command.
const char* ReadScriptLine(const char* position, char* name, char* argument, bool* hasEquals) {
  name[0] = 0;
  if (argument) argument[0] = 0;
  if (hasEquals) *hasEquals = false;
  if (!position || !*position) return nullptr;
  const char* next;
  size_t length = FindLineEnd(position, &next);
  // A line too long for the buffers is ignored whole rather than run cut.
  if (length >= kScriptLineSize) return next;
  MemCopy(name, position, length);
  name[length] = 0;
  if (argument) {
    // Only the first '=' splits the line: "Path=a=b" gives the name "Path" and the expanded
    // argument "a=b".
    char* equals = FindChar(name, '=');
    if (equals) {
      *equals = 0;
      if (hasEquals) *hasEquals = true;
      if (!sys::ExpandEnvironmentText(equals + 1, argument, kScriptLineSize)) {
        // Too long once expanded: ignored like an overlong line.
        name[0] = 0;
        if (hasEquals) *hasEquals = false;
      }
    }
  }
  return next;
}

// Joins lines with CRLF into a kBlockSize heap buffer that the caller frees. It stops at a line
// starting with '}' or at the end of the text, and drops a '{' line only while nothing has been
// stored yet.
char* ReadBlock(const char* position) {
  char* block = static_cast<char*>(MemAlloc(kBlockSize));
  if (!block) ReportMemoryError();
  size_t used = 0;
  while (position && *position) {
    const char* next;
    size_t length = FindLineEnd(position, &next);
    if (*position == '}') break;
    if (!(used == 0 && *position == '{')) {
      size_t room = kBlockSize - 1 - used;
      size_t copied = length < room ? length : room;
      MemCopy(block + used, position, copied);
      used += copied;
      while (used > 0 && block[used - 1] == ' ') --used;
      // Stops without a line break when a line was cut or fewer than two bytes are left for CRLF.
      // The last byte is always kept for the terminator.
      if (copied < length || kBlockSize - 1 - used < 2) break;  // the block is full
      block[used++] = '\r';
      block[used++] = '\n';
    }
    position = next;
  }
  block[used] = 0;
  return block;
}

// Copies one comma-separated piece and returns where the next one starts, or null after the last.
// Quotes group commas and are removed. For `"a,b", c` the piece is `a,b` and the result points at
// `c`.
const char* SplitArgument(const char* position, char* piece) {
  piece[0] = 0;
  if (!position || !*position) return nullptr;
  const char* p = position;
  size_t used = 0;
  bool quoted = false;
  while (*p) {
    if (*p == '"' && p[1] == '"') {
      // A piece written as just "" is empty. A doubled quote anywhere else yields one literal
      // quote.
      bool emptyQuotedPiece = !quoted && p == position && (p[2] == ',' || p[2] == 0);
      if (!emptyQuotedPiece) piece[used++] = '"';
      p += 2;
      continue;
    }
    if (*p == '"') {
      // A quote opens a quoted part only if it will be closed.
      if (quoted || FindChar(p + 1, '"')) {
        quoted = !quoted;
      } else {
        piece[used++] = '"';
      }
      ++p;
      continue;
    }
    if (*p == ',' && !quoted) {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      piece[used] = 0;
      return p;
    }
    // Characters past kScriptLineSize - 1 are dropped, but the scan goes on, so the returned
    // position still follows the comma.
    if (used < kScriptLineSize - 1) piece[used++] = *p;
    ++p;
  }
  piece[used] = 0;
  return nullptr;
}

void UnescapeQuestion(char* text) {
  char* out = text;
  // Each escape pair shrinks to one character, so the write pointer never passes the read pointer.
  for (const char* p = text; *p; ++p) {
    if (*p == '\\' && (p[1] == '\\' || p[1] == 'n')) {
      *out++ = p[1] == 'n' ? '\n' : '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

// ".\Tools" gives the relative "Tools". "\x" and "C:\x" are kept as given. "App" with Program
// Files known is joined under it with a backslash. One leading and one trailing quote are dropped.
void MakeScriptDestination(const char* argument, const char* programFiles, char* destination) {
  const char* a = argument;
  if (*a == '"') ++a;
  if (a[0] == '.' && a[1] == '\\') {
    CopyTruncated(destination, a + 2, kTextBufferSize);
  } else if (a[0] == '\\' || (a[0] && a[1] == ':') || !programFiles) {
    CopyTruncated(destination, a, kTextBufferSize);
  } else {
    CopyTruncated(destination, programFiles, kTextBufferSize);
    AddTrailingBackslash(destination, kTextBufferSize);
    size_t used = StringLength(destination);
    CopyTruncated(destination + used, a, kTextBufferSize - used);
  }
  size_t length = StringLength(destination);
  if (length > 0 && destination[length - 1] == '"') destination[length - 1] = 0;
}

namespace {

struct ScriptLine {
  char name[kScriptLineSize];
  char argument[kScriptLineSize];
  char pieces[kArgumentPieces][kScriptLineSize];
  bool hasEquals;
  const char* next;  // the line after the command's own line
};

// Texts gather in textHtml with "<br>" between them: "a" and then "b" give "a<br>b" in a buffer of
// 1 + 4 + 1 + 1 = 7 bytes.
void AppendText(const char* piece) {
  size_t oldLength = g_settings.textHtml ? StringLength(g_settings.textHtml) : 0;
  size_t separator = oldLength > 0 ? 4 : 0;
  size_t pieceLength = StringLength(piece);
  char* grown = static_cast<char*>(MemRealloc(g_settings.textHtml, oldLength + separator + pieceLength + 1));
  if (!grown) ReportMemoryError();
  if (separator) MemCopy(grown + oldLength, "<br>", separator);
  MemCopy(grown + oldLength + separator, piece, pieceLength + 1);
  g_settings.textHtml = grown;
}

// `Text=...` adds its argument. A bare Text line adds the block read from the lines after it.
void RunText(const ScriptLine& line) {
  if (line.hasEquals) {
    AppendText(line.argument);
    return;
  }
  char* block = ReadBlock(line.next);
  AppendText(block);
  MemFree(block);
}

// defaultPath keeps the script's own destination. When SavePath was seen in the early pass, a
// saved destination may replace the one that is shown.
void RunPath(void* window, const ScriptLine& line) {
  static constexpr char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
  char programFiles[kTextBufferSize];
  bool haveProgramFiles = sys::ReadRegistryText(sys::RegistryRoot::kLocalMachine, kVersionKey,
                                                "ProgramFilesDir", programFiles, sizeof programFiles);
  char destination[kTextBufferSize];
  MakeScriptDestination(line.argument, haveProgramFiles ? programFiles : nullptr, destination);
  MemCopy(g_settings.defaultPath, destination, sizeof destination);
  if (g_settings.savePath) LoadSavedDestination(destination, sizeof destination);
  ShowScriptDestination(window, destination, g_settings.defaultPath);
}

// A command-line switch (mode 1) is kept. Otherwise a digit sets the mode directly and anything
// else, including nothing, gives 2: "Silent=3" gives 3 and "Silent=x" gives 2.
void RunSilent(const ScriptLine& line) {
  if (g_settings.silentMode == 1) return;
  char c = line.argument[0];
  g_settings.silentMode = c >= '0' && c <= '9' ? c - '0' : 2;
}

// An empty argument or "1" overwrites all, "0" clears both flags, and "2" skips all. Any other
// value leaves both flags as they were.
void RunOverwrite(const ScriptLine& line) {
  switch (line.argument[0]) {
    case 0:
    case '1':
      g_settings.overwriteAll = true;
      g_settings.skipAll = false;
      break;
    case '0':
      g_settings.overwriteAll = false;
      g_settings.skipAll = false;
      break;
    case '2':
      g_settings.overwriteAll = false;
      g_settings.skipAll = true;
      break;
    default:
      break;
  }
}

// False, with the run stopped, when the answer is No.
bool AskTempQuestion(void* window, ScriptLine& line) {
  char* question = line.argument;
  const char* title = nullptr;
  if (!FindChar(line.argument, ',')) {
    char* at = FindCharMb(line.argument, '@');
    if (at && at[1]) {
      *at = 0;
      title = at + 1;
    }
  }
  if (!title) {
    question = line.pieces[0];
    title = line.pieces[1];
  }
  UnescapeQuestion(question);
  if (AskScriptQuestion(window, question, title)) return true;
  g_settings.tempDeclined = true;
  g_runState.stopState = StopState::kStopRequested;
  EndScriptWindow(window);
  return false;
}

void RunTempFolder(void* window, ScriptLine& line) {
  // Asked before the folder is made, so that No leaves nothing behind.
  if (line.argument[0] && !g_settings.silentFromCommandLine && !AskTempQuestion(window, line)) return;
  char folder[kTextBufferSize];
  if (ClaimTempFolder(folder, sizeof folder)) SetDestinationText(window, folder);
}

// Replaces any earlier license text with the block after this line. A non-empty argument becomes
// the window title.
void RunLicense(void* window, const ScriptLine& line) {
  if (line.argument[0]) SetScriptWindowTitle(window, line.argument);
  MemFree(g_settings.licenseText);
  g_settings.licenseText = ReadBlock(line.next);
}

// Returns -1 for unknown names, including the empty name left by skipped lines.
int FindCommand(const char* name) {
  for (int i = 0; i < kCommandCount; ++i) {
    if (sys::CompareNoCase(name, kCommandNames[i]) == 0) return i;
  }
  return -1;
}

// Silent and Overwrite act in every pass, so within each pass the last such line wins. TempMode
// acts twice: in the early pass it sets temp mode and, when silentMode is still 0, sets it to 2;
// in the temp-folder pass it makes the folder.
void RunCommand(void* window, int command, int pass, ScriptLine& line) {
  switch (command) {
    case kDelete:
      if (pass == kPassDelete) DeleteMatching(line.argument);
      break;
    case kText:
      if (pass == kPassDialog) RunText(line);
      break;
    case kTitle:
      if (pass == kPassDialog) SetScriptWindowTitle(window, line.argument);
      break;
    case kPath:
      if (pass == kPassDialog) RunPath(window, line);
      break;
    case kSilent:
      RunSilent(line);
      break;
    case kOverwrite:
      RunOverwrite(line);
      break;
    case kSetup:
      if (pass == kPassSetup) RunProgram(line.argument, false);
      break;
    case kTempMode:
      if (pass == kPassEarly) {
        if (g_settings.silentMode == 0) g_settings.silentMode = 2;
        g_settings.tempMode = true;
      } else if (pass == kPassTempFolder) {
        RunTempFolder(window, line);
      }
      break;
    case kLicense:
      if (pass == kPassLicense) RunLicense(window, line);
      break;
    case kPresetup:
      if (pass == kPassPresetup) RunProgram(line.argument, true);
      break;
    case kShortcut:
      if (pass == kPassShortcut) MakeShortcut(line.pieces);
      break;
    case kSavePath:
      if (pass == kPassEarly) g_settings.savePath = true;
      break;
    default:  // ExtSign: recognised, no effect
      break;
  }
}

}  // namespace

void RunScriptPass(void* window, const char* script, int pass) {
  if (!script) return;
  // One buffer holds 2 + kArgumentPieces line buffers, allocated once per pass and reused for
  // every line.
  ScriptLine* line = static_cast<ScriptLine*>(MemAlloc(sizeof(ScriptLine)));
  if (!line) ReportMemoryError();
  const char* position = script;
  while (position && *position) {
    line->next = ReadScriptLine(position, line->name, line->argument, &line->hasEquals);
    const char* rest = line->argument;
    // Every piece is reset on each line: once SplitArgument returns null, each remaining piece is
    // set empty.
    for (auto& piece : line->pieces) rest = SplitArgument(rest, piece);
    int command = FindCommand(line->name);
    if (command >= 0) RunCommand(window, command, pass, *line);
    position = line->next;
  }
  MemFree(line);
}

}  // namespace tev
