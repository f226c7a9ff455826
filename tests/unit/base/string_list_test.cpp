/*
 * Tests StringList, which hands back its strings once each, in the order they were added, each
 * with an optional wide form, until Rewind restarts the walk or ResetList empties it. NextString
 * exposes pointers into the list, while GetNextString copies into caller buffers with a byte
 * limit. AddString returns the offset where each narrow string starts.
 */
#include "base/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tev {
namespace {

// (narrow, wide or "-" for none) in list order.
std::vector<std::pair<std::string, std::u16string>> ReadAll(StringList& list) {
  // Drains the list from wherever its walk stands, so a second call without Rewind yields an empty
  // vector; a string stored without a wide form is recorded as "-".
  std::vector<std::pair<std::string, std::u16string>> items;
  const char* text;
  const char16_t* wide;
  while (list.NextString(&text, &wide)) items.emplace_back(text, wide ? wide : u"-");
  // The NextString call that ends the loop must also clear text to null.
  EXPECT_EQ(text, nullptr);
  return items;
}

TEST(StringListTest, WideFormsFollowTheirStrings) {
  StringList list;
  EXPECT_EQ(list.AddString("alpha", u"\u00e1lpha"), 0u);
  // Each narrow string takes its length plus a terminator and wide forms add nothing: "alpha"
  // spans 0..5, so "b" starts at 6, "" at 8 and "c" at 9.
  EXPECT_EQ(list.AddString("b"), 6u);
  EXPECT_EQ(list.AddString("", u""), 8u);  // an empty wide form is not stored
  EXPECT_EQ(list.AddString("c", u"\u010d"), 9u);
  EXPECT_EQ(list.Count(), 4u);
  const std::vector<std::pair<std::string, std::u16string>> expected = {
      {"alpha", u"\u00e1lpha"}, {"b", u"-"}, {"", u"-"}, {"c", u"\u010d"}};
  EXPECT_EQ(ReadAll(list), expected);
  EXPECT_TRUE(ReadAll(list).empty());
  list.Rewind();
  EXPECT_EQ(ReadAll(list), expected);
}

TEST(StringListTest, GetNextStringCopiesBoundedAndResetEmpties) {
  StringList list;
  list.AddString("first", u"F\u00efrst");
  list.AddString("second");
  char text[16];
  char16_t wide[16];
  ASSERT_TRUE(list.GetNextString(text, wide, sizeof text));
  EXPECT_STREQ(text, "first");
  EXPECT_EQ(std::u16string(wide), u"F\u00efrst");
  ASSERT_TRUE(list.GetNextString(text, wide, sizeof text));
  EXPECT_STREQ(text, "second");
  EXPECT_EQ(wide[0], 0);  // no wide form: an empty one
  EXPECT_FALSE(list.GetNextString(text, wide, sizeof text));

  // A cut copy writes exactly max bytes and no terminator.
  list.Rewind();
  char cut[8] = "zzzzzzz";
  // With max 3 and no wide buffer, only "fir" is written; the untouched 'z' filler after it proves
  // the limit held.
  ASSERT_TRUE(list.GetNextString(cut, nullptr, 3));
  EXPECT_EQ(std::string(cut, 7), "firzzzz");

  // After ResetList the walk has nothing to return and offsets start again from 0.
  list.ResetList();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_FALSE(list.GetNextString(text, wide, sizeof text));
  EXPECT_EQ(list.AddString("again"), 0u);
}

}  // namespace
}  // namespace tev
