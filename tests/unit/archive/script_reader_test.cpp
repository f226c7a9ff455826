#include "archive/script_reader.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

// The tool's checker and the stub's passes must agree on what a command is.
TEST(ScriptCommandTable, NamesMatchWithoutCaseAndNothingElse) {
  struct Case {
    const char* name;
    int command;
  } cases[] = {
      {"Title", kTitle},     {"title", kTitle},       {"SHORTCUT", kShortcut}, {"SavePath", kSavePath},
      {"ExtSign", kExtSign}, {"Path ", -1},           {" Path", -1},           {"", -1},
      {"Setu", -1},          {"Setup=x", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindScriptCommand(c.name), c.command) << '"' << c.name << '"';
  for (int command = 0; command < kCommandCount; ++command)
    EXPECT_EQ(FindScriptCommand(ScriptCommandName(command)), command);
}

}  // namespace
}  // namespace tev
