/*
 * Binds the program, shortcut and folder operations to one process-wide FakeSystemShell. Each
 * request is recorded, and StartProgram takes its result from a queue that answers started once
 * empty.
 */
#include "support/fake_system_shell.h"

#include "base/strings.h"

namespace tev::testing {

FakeSystemShell& SystemShell() {
  static FakeSystemShell shell;
  return shell;
}

namespace {
// Records a null text as "(none)", so a missing argument can be told apart from an empty one.
std::string TextOrNone(const char* text) { return text ? text : "(none)"; }
// Only its address is used, as a non-null process handle shared by every started program.
int g_process;  // what a started program's process points to
}  // namespace

}  // namespace tev::testing

namespace tev {

using testing::SystemShell;
using testing::TextOrNone;

bool StartProgram(const ProgramRequest& request, void** process) {
  auto& shell = SystemShell();
  shell.starts.push_back({TextOrNone(request.file), TextOrNone(request.parameters), TextOrNone(request.verb),
                          request.systemErrorUi});
  bool started = true;
  if (!shell.startResults.empty()) {
    started = shell.startResults.front();
    shell.startResults.pop_front();
  }
  *process = started ? &testing::g_process : nullptr;
  return started;
}

void WaitForProgram(void*) { ++SystemShell().waits; }

void ReleaseProgram(void*) { ++SystemShell().releases; }

bool GetShortcutFolder(ShortcutFolder kind, char* path, size_t size) {
  auto& shell = SystemShell();
  shell.folderKinds.push_back(kind);
  // An empty specialFolder makes the lookup fail; otherwise the result is whatever CopyTruncated
  // returns for the given size.
  return !shell.specialFolder.empty() && CopyTruncated(path, shell.specialFolder.c_str(), size);
}

bool CreateShortcut(const ShortcutRequest& request) {
  SystemShell().shortcuts.push_back({TextOrNone(request.target), TextOrNone(request.linkPath),
                                     TextOrNone(request.description), TextOrNone(request.arguments),
                                     TextOrNone(request.icon), TextOrNone(request.workingFolder)});
  return true;
}

void NotifyFolderChanged(const char* folder) { SystemShell().notices.push_back(folder); }

}  // namespace tev
