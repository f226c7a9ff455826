// What the script's actions ask of the system's shell: starting programs,
// the special folders and shortcuts. Bound at link time like the report
// operations: the stub talks to the shell (system_shell_win32.cpp), the unit
// tests record the requests.
#pragma once
#include <stddef.h>

namespace tev {

struct ProgramRequest {
  const char* file;
  const char* parameters;  // null: none
  const char* verb;        // null: the default action
  bool systemErrorUi;      // the system reports a failure itself
};

// Starts a program or opens a document; false when nothing was started.
// `*process` receives the started process, or null when the system gave none.
bool StartProgram(const ProgramRequest& request, void** process);
// Waits until the process has ended, with the start dialog hidden meanwhile.
void WaitForProgram(void* process);
void ReleaseProgram(void* process);

enum class ShortcutFolder { kPrograms, kStartMenu, kStartup, kDesktop };

// The path of a special folder; false when the system has none.
bool GetShortcutFolder(ShortcutFolder kind, char* path, size_t size);

struct ShortcutRequest {
  const char* target;
  const char* linkPath;
  const char* description;    // null: none
  const char* arguments;      // null: none
  const char* icon;           // null: none
  const char* workingFolder;  // null: none
};

// Writes the shortcut file; false when it could not be written.
bool CreateShortcut(const ShortcutRequest& request);
// Tells the shell that the contents of `folder` changed.
void NotifyFolderChanged(const char* folder);

}  // namespace tev
