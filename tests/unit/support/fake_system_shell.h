// The unit tests' binding of the shell requests of the script's actions:
// records the programs started, waited for and released, the shortcuts and
// the change notices, and answers from what a test set.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "app/system_shell.h"

namespace tev::testing {

// Null texts of a request are recorded as "(none)".
struct StartedProgram {
  std::string file;
  std::string parameters;
  std::string verb;
  bool systemErrorUi;
};

struct MadeShortcut {
  std::string target;
  std::string linkPath;
  std::string description;
  std::string arguments;
  std::string icon;
  std::string workingFolder;
};

struct FakeSystemShell {
  std::vector<StartedProgram> starts;
  std::deque<bool> startResults;  // default: started
  int waits = 0;
  int releases = 0;
  std::string specialFolder;  // every kind's folder; empty: the system has none
  std::vector<ShortcutFolder> folderKinds;
  std::vector<MadeShortcut> shortcuts;
  std::vector<std::string> notices;

  void Reset() { *this = FakeSystemShell(); }
};

FakeSystemShell& SystemShell();

}  // namespace tev::testing
