/*
 * Checks that ParseCommandLine separates the tail that follows the program name from the program
 * itself, and sets a silent flag only for a whole-word /s or -s switch in either case, over
 * quoted, unquoted and unclosed program paths.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

// One row: the whole line, the tail expected after the program name with its leading blanks kept,
// and whether the switch should be seen.
struct CommandLineCase {
  const char* line;
  const char* tail;
  bool silent;
};

TEST(CommandLineTest, TailAndSilentSwitch) {
  // A quoted "/s", -sx and -s- are not switches; an unclosed quote leaves no tail at all, and
  // blanks after a quoted path with nothing else give an empty tail.
  const CommandLineCase cases[] = {
      {"setup.exe /s", " /s", true},
      {"setup.exe -s", " -s", true},
      {"setup.exe /S", " /S", true},
      {"setup.exe -sx", " -sx", false},
      {"setup.exe x-s", " x-s", false},
      {"setup.exe a/s", " a/s", true},  // a slash needs no space before it
      {"setup.exe \"/s\"", " \"/s\"", false},
      {"\"C:\\My Setup\\setup.exe\" /s word", " /s word", true},
      {"\"C:\\My Setup\\setup.exe\"   ", "", false},
      {"\"C:\\unclosed /s", "", false},
      {"setup.exe", "", false},
      {"setup.exe/s", "/s", true},
      {"setup.exe -s-", " -s-", false},
      {"setup.exe \"a b\" /s", " \"a b\" /s", true},
      {"setup.exe   /s", "   /s", true},  // the switch stays in the tail
  };
  for (const CommandLineCase& c : cases) {
    CommandLineResult result;
    ParseCommandLine(c.line, &result);
    EXPECT_STREQ(result.tail, c.tail) << c.line;
    EXPECT_EQ(result.silent, c.silent) << c.line;
  }
}

}  // namespace
}  // namespace tev
