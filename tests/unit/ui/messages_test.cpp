/*
 * Checks LoadMessage against its built-in English texts by number, including numbers that have
 * none and give an empty string. It also checks that its results live in eight buffers that are
 * reused in turn.
 */
#include "ui/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace tev {
namespace {

TEST(MessagesTest, TextsByNumber) {
  EXPECT_STREQ(LoadMessage(101), "Extracting %s");
  EXPECT_STREQ(LoadMessage(104), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadMessage(127),
               "Errors encountered while performing the operation\n"
               "Look at the information window for more details");
  EXPECT_STREQ(LoadMessage(155), "created automatically before extraction.</lI></ul>");
  // Each of these numbers has no text and gives an empty string, not a null pointer.
  for (int missing : {122, 134, 149, 516, 835, 996, 1030, 1110, 1135, 1136, 1137}) {
    EXPECT_STREQ(LoadMessage(missing), "") << missing;
  }
}

TEST(MessagesTest, EightBuffersRotate) {
  const char* first = LoadMessage(100);
  std::string firstText = first;
  const char* held[7];
  for (int i = 0; i < 7; ++i) held[i] = LoadMessage(101 + i);
  EXPECT_EQ(std::string(first), firstText);  // still valid after 7 more
  EXPECT_STREQ(held[0], "Extracting %s");
  // Number 126 is "Error", so the first pointer now showing it proves its buffer was reused.
  LoadMessage(126);  // the ninth call reuses the first buffer
  EXPECT_STREQ(first, "Error");
}

}  // namespace
}  // namespace tev
