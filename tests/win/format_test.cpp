// FormatText through the system formatter.
#include "base/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tev {
namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buf[2048];
  // The returned count must equal strlen of the result, so it excludes the terminator.
  size_t n = FormatText(buf, sizeof buf, format, args...);
  EXPECT_EQ(n, std::strlen(buf));
  return buf;
}

TEST(WinFormatTest, Conversions) {
  EXPECT_EQ(Format("%s|%d|%u|%x|%c|%08x|%%", "ab", -5, 4000000000u, 0xBEEFu, 'Z', 0x1Fu),
            "ab|-5|4000000000|beef|Z|0000001f|%");
  EXPECT_EQ(Format("%5d|%-4s|%03u|%d", 42, "x", 7u, -2147483647 - 1), "   42|x   |007|-2147483648");
  EXPECT_EQ(Format("no arguments"), "no arguments");
}

TEST(WinFormatTest, CutToTheCallersBuffer) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // A size of 6 keeps 5 characters and the terminator, so "abcd-123" becomes "abcd-". The
  // unchanged buf[6] shows that nothing is written past the given size.
  EXPECT_EQ(FormatText(buf, 6, "%s-%d", "abcd", 123), 5u);
  EXPECT_STREQ(buf, "abcd-");
  EXPECT_EQ(buf[6], '#');
  // A size of 1 holds only the terminator, and the count is 0.
  EXPECT_EQ(FormatText(buf, 1, "%s", "abc"), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(WinFormatTest, ResultsEndAt1023Characters) {
  std::string exact(1023, 'e');
  EXPECT_EQ(Format("%s", exact.c_str()), exact);
  for (size_t length : {1024u, 1500u}) {
    std::string text(length, 'x');
    // The 'y' at index 1022 checks that the 1023rd character is the last one kept, even though the
    // buffer holds 2048 bytes.
    text[1022] = 'y';
    EXPECT_EQ(Format("%s", text.c_str()), text.substr(0, 1023)) << length;
  }
  EXPECT_EQ(Format("%s%s", exact.c_str(), "tail"), exact);
}

}  // namespace
}  // namespace tev
