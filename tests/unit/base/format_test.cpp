/*
 * Checks that FormatText stops at 1023 characters even in a large buffer and truncates to a small
 * one, returning the stored length.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <string>

namespace tev {
namespace {

TEST(FormatTest, ResultsStopAt1023CharactersAndFitTheDestination) {
  std::string text(2000, 'x');
  char big[4096];
  EXPECT_EQ(FormatText(big, sizeof big, "%s", text.c_str()), 1023u);
  EXPECT_EQ(std::string(big), text.substr(0, 1023));

  char small[6];
  EXPECT_EQ(FormatText(small, sizeof small, "%d-%s", 42, "abcdef"), 5u);
  EXPECT_STREQ(small, "42-ab");
}

}  // namespace
}  // namespace tev
