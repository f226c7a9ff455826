// The text backend against the system's own code pages. Wine sets up the
// Western ones for an English locale: ANSI 1252 and OEM 437.
#include <windows.h>

// winuser.h maps these names to its own functions; ours carry the same names.
#undef OemToAnsi
#undef AnsiToOem

#include "base/sys/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/path.h"

namespace tev::sys {
namespace {

class WinTextTest : public ::testing::Test {
 protected:
  // Every expected byte below holds only for ANSI 1252 and OEM 437, so other code pages fail the
  // test at setup rather than as mismatches.
  void SetUp() override {
    ASSERT_EQ(GetACP(), 1252u);
    ASSERT_EQ(GetOEMCP(), 437u);
  }
};

// Only the sign of a comparison is checked, so results are reduced to -1, 0 or 1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST_F(WinTextTest, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"exe", "EXE", 0},   {"abc", "abd", -1}, {"b", "A", 1},
      {"", "a", -1},       {"a", "", 1},       {"\xE9t\xE9", "\xC9T\xC9", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
}

TEST_F(WinTextTest, CompareNoCaseNCountsAtMostNCharacters) {
  // The count bounds how many characters are compared: 6 covers all of "<html>", so the longer
  // second string still compares equal.
  EXPECT_EQ(CompareNoCaseN("<html>", "<HTML><body>", 6), 0);
  // With "abX" and "ABY", a count of 2 stops before the differing third character and a count of 3
  // reaches it.
  EXPECT_EQ(CompareNoCaseN("abX", "ABY", 2), 0);
  EXPECT_LT(CompareNoCaseN("abX", "ABY", 3), 0);
  // The shorter string ends inside the count and compares lower, its terminator meeting 'c'.
  EXPECT_LT(CompareNoCaseN("ab", "abc", 5), 0);
  // A count of zero compares nothing.
  EXPECT_EQ(CompareNoCaseN("x", "y", 0), 0);
}

TEST_F(WinTextTest, CompareNoCaseNStopsAtTheTerminatorBeforeAnUnreadablePage) {
  // "ab" ends right before a page that may not be read: a count larger than
  // the string must not make the system read on.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  size_t page = info.dwPageSize;
  // Two committed pages; the second is then made unreadable, so any read past the string's
  // terminator faults.
  auto* block = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(block, nullptr);
  DWORD old;
  ASSERT_TRUE(VirtualProtect(block + page, page, PAGE_NOACCESS, &old));
  // Three bytes before the boundary, so the terminator of "ab" is the last readable byte.
  char* text = block + page - 3;
  std::memcpy(text, "ab", 3);
  EXPECT_EQ(CompareNoCaseN(text, "AB", 100), 0);
  // Differs at the terminator, which sorts below 'c', before the count could carry the read into
  // the locked page.
  EXPECT_LT(CompareNoCaseN(text, "abcdef", 100), 0);
  VirtualFree(block, 0, MEM_RELEASE);
}

// CP437 letters and their places in code page 1252.
constexpr char kOemLetters[] = "\x82\x81\x9A\xE1\xA4\x9C\x84 az";
constexpr char kAnsiLetters[] = "\xE9\xFC\xDC\xDF\xF1\xA3\xE4 az";

TEST_F(WinTextTest, OemAnsiRoundTrip) {
  char ansi[32];
  char oem[32];
  EXPECT_TRUE(OemToAnsi(kOemLetters, ansi, sizeof ansi));
  EXPECT_STREQ(ansi, kAnsiLetters);
  EXPECT_TRUE(AnsiToOem(ansi, oem, sizeof oem));
  EXPECT_STREQ(oem, kOemLetters);

  char inPlace[32];
  std::strcpy(inPlace, kOemLetters);
  // Source and destination may be the same buffer.
  EXPECT_TRUE(OemToAnsi(inPlace, inPlace, sizeof inPlace));
  EXPECT_STREQ(inPlace, kAnsiLetters);
  EXPECT_TRUE(AnsiToOem(inPlace, inPlace, sizeof inPlace));
  EXPECT_STREQ(inPlace, kOemLetters);
}

TEST_F(WinTextTest, OemAnsiCutToCapacity) {
  char dst[8];
  std::memset(dst, '#', sizeof dst);
  // A capacity of 3 holds two characters and the terminator: the call reports failure, writes the
  // cut text and leaves dst[3] as it was.
  EXPECT_FALSE(OemToAnsi(kOemLetters, dst, 3));
  EXPECT_STREQ(dst, "\xE9\xFC");
  EXPECT_EQ(dst[3], '#');
  // A capacity of 2 leaves room for one character.
  EXPECT_FALSE(AnsiToOem(kAnsiLetters, dst, 2));
  EXPECT_STREQ(dst, "\x82");
}

TEST_F(WinTextTest, UpperCharacters) {
  struct Case {
    char in;
    char out;
  } oem[] = {{'a', 'A'}, {'Z', 'Z'}, {'1', '1'}, {'\x82', '\x90'}, {'\x81', '\x9A'}, {'\x84', '\x8E'},
             {'\xE1', '\xE1'}};
  // The last case has to map to itself.
  for (const Case& c : oem) EXPECT_EQ(UpperOemChar(c.in), c.out) << int(static_cast<uint8_t>(c.in));
  EXPECT_EQ(UpperAnsiChar('q'), 'Q');
  EXPECT_EQ(UpperAnsiChar('\xE9'), '\xC9');
  EXPECT_EQ(UpperAnsiChar('\xDF'), '\xDF');
}

TEST_F(WinTextTest, NarrowWideRoundTrip) {
  const char narrow[] = "A\xE9\x80z";  // 0x80 is the euro sign in 1252
  char16_t wide[8];
  // The capacity is counted in char16_t units.
  ASSERT_TRUE(NarrowToWide(narrow, wide, 8));
  EXPECT_EQ(std::u16string(wide), u"A\u00E9\u20ACz");
  char back[8];
  ASSERT_TRUE(WideToNarrow(wide, back, sizeof back));
  EXPECT_STREQ(back, narrow);
}

TEST_F(WinTextTest, NarrowWideNeedRoomForTheTerminator) {
  char16_t wide[4];
  // Four units hold three characters and the terminator; a fourth character fails and leaves an
  // empty string.
  EXPECT_TRUE(NarrowToWide("abc", wide, 4));
  EXPECT_FALSE(NarrowToWide("abcd", wide, 4));
  EXPECT_EQ(wide[0], 0);
  char narrow[4];
  EXPECT_TRUE(WideToNarrow(u"abc", narrow, 4));
  EXPECT_FALSE(WideToNarrow(u"abcd", narrow, 4));
  EXPECT_EQ(narrow[0], 0);
}

TEST_F(WinTextTest, SingleByteCodePageHasNoLeadBytes) {
  uint8_t isLead[256];
  std::memset(isLead, 7, sizeof isLead);
  // On a single-byte page the call reports false and clears all 256 entries, overwriting the 7s.
  EXPECT_FALSE(GetAnsiLeadBytes(isLead));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(isLead[i], 0) << i;
  BuildLeadByteTable();
  EXPECT_EQ(g_leadByteTable.multiByte, 0);
  const char* name = "\x81\\x";
  // With no multibyte page, NextChar steps exactly one byte, even before a backslash.
  EXPECT_EQ(NextChar(name), name + 1);
}

}  // namespace
}  // namespace tev::sys
