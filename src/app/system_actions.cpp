#include "app/system_actions.h"

#include "base/strings.h"

namespace tev {

void AddTrailingBackslash(char* text, size_t size) {
  size_t length = StringLength(text);
  const char* lastBackslash = FindLastCharMb(text, '\\');
  if (lastBackslash && lastBackslash[1] == 0) return;
  if (length + 2 > size) return;
  text[length] = '\\';
  text[length + 1] = 0;
}

// The system actions take effect with their own change; until then these
// entry points leave the system untouched.
void RunProgram(char*, bool) {}
bool MakeTempFolderName(char*, size_t) { return false; }
void RemoveTempFolder() {}
void DeleteMatching(const char*) {}
void MakeShortcut(char (*)[kScriptLineSize]) {}
void SaveDestination(const char*) {}
void LoadSavedDestination(char*, size_t) {}

}  // namespace tev
