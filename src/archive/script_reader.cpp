#include "archive/script_reader.h"

#include "report/report.h"
#include "base/memory.h"
#include "base/strings.h"
#include "base/sys/process.h"
#include "base/sys/text.h"

namespace tev {

namespace {

// The names one after the other, in command order: a table of pointers would
// cost the stub a relocation for each.
constexpr char kCommandNames[] =
    "Delete\0Text\0Title\0Path\0Silent\0Overwrite\0Setup\0"
    "TempMode\0License\0Presetup\0ExtSign\0Shortcut\0SavePath";

// Length of the line at `position` and where the next one starts (null at
// the end of the text). A CR also takes the character after it.
size_t FindLineEnd(const char* position, const char** next) {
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

const char* ScriptCommandName(int command) {
  const char* name = kCommandNames;
  for (; command > 0; --command) name += StringLength(name) + 1;
  return name;
}

int FindScriptCommand(const char* name) {
  const char* command = kCommandNames;
  for (int i = 0; i < kCommandCount; ++i, command += StringLength(command) + 1) {
    if (sys::CompareNoCase(name, command) == 0) return i;
  }
  return -1;
}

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
      if (copied < length || kBlockSize - 1 - used < 2) break;  // the block is full
      block[used++] = '\r';
      block[used++] = '\n';
    }
    position = next;
  }
  block[used] = 0;
  return block;
}

const char* SplitArgument(const char* position, char* piece) {
  piece[0] = 0;
  if (!position || !*position) return nullptr;
  const char* p = position;
  size_t used = 0;
  bool quoted = false;
  // Every character kept goes through the one bounded store at the end: a
  // piece longer than a line (text split by a caller, or made of "" pairs)
  // is cut, never written past.
  while (*p) {
    const char c = *p++;
    if (c == '"') {
      if (*p == '"') {
        ++p;
        if (!quoted && p - 2 == position && (*p == ',' || *p == 0)) continue;  // an empty quoted piece
      } else if (quoted || FindChar(p, '"')) {
        // A quote opens a quoted part only if it will be closed.
        quoted = !quoted;
        continue;
      }
    } else if (c == ',' && !quoted) {
      while (*p == ' ' || *p == '\t') ++p;
      piece[used] = 0;
      return p;
    }
    if (used < kScriptLineSize - 1) piece[used++] = c;
  }
  piece[used] = 0;
  return nullptr;
}

}  // namespace tev
