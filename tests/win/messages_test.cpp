// Message texts through the program's own string table resource.
#include "ui/messages.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

// Each row pairs a message number with its text, read from the same list the program's string
// table is built from.
struct MessageRow {
  int number;
  const char* text;
};

// Each TEV_MESSAGE entry in the included list expands to one row, so the loop below checks every
// listed number without copying the texts here.
constexpr MessageRow kRows[] = {
#define TEV_MESSAGE(number, text) {number, text},
#include "ui/message_texts.inc"
#undef TEV_MESSAGE
};

TEST(WinMessagesTest, StringTableHoldsEveryTextUnchanged) {
  for (const MessageRow& row : kRows) EXPECT_STREQ(LoadMessage(row.number), row.text) << row.number;
  // Two texts are also written out by hand, one with an escaped quote and one over two lines, so a
  // change to the list itself still fails.
  EXPECT_STREQ(LoadMessage(104), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadMessage(127),
               "Errors encountered while performing the operation\n"
               "Look at the information window for more details");
}

TEST(WinMessagesTest, NumbersWithoutTextAreEmpty) {
  for (int number : {99, 122, 134, 149, 156, 516, 835, 996, 1030, 1110, 1135, 1136, 1137}) {
    EXPECT_STREQ(LoadMessage(number), "") << number;
  }
}

}  // namespace
}  // namespace tev
