/*
 * Tests the bounded copy, search, compare and number-parsing helpers for narrow and UTF-16 text,
 * and the system text layer for case folding and conversion between the OEM code page, UTF-8 and
 * UTF-16. Most cases fill the target buffers with a marker first, so every check can tell how many
 * units were written and whether a terminator came with them. The last fixture swaps in a
 * simulated double-byte lead-byte table and restores the real one after each test.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/sys/text.h"

namespace tev {
namespace {

// Reads up to the first zero unit, so a check sees exactly what ends at the written terminator.
std::u16string Wide(const char16_t* s) { return std::u16string(s); }

TEST(StringsTest, CopyBoundedStopsWithoutTerminatorWhenCut) {
  char dst[12];
  std::memset(dst, '#', sizeof dst);
  // A limit of 3 copies "abc" with no terminator, so dst[3] keeps its '#'.
  CopyBounded(dst, "abcdef", 3);
  EXPECT_EQ(std::string(dst, 4), "abc#");

  std::memset(dst, '#', sizeof dst);
  // With room to spare the copy ends right after its terminator at dst[6]; later bytes stay as
  // they were.
  CopyBounded(dst, "abcdef", 10);
  EXPECT_STREQ(dst, "abcdef");
  EXPECT_EQ(dst[7], '#');  // no padding

  std::memset(dst, '#', sizeof dst);
  CopyBounded(dst, "abcdef", 0);
  EXPECT_EQ(dst[0], '#');

  char16_t wide[8];
  std::fill(std::begin(wide), std::end(wide), u'#');
  CopyWideBounded(wide, u"abcdef", 3);
  EXPECT_EQ(std::u16string(wide, 4), u"abc#");
  // "xy" plus its terminator fills wide[0..2] only.
  CopyWideBounded(wide, u"xy", 8);
  EXPECT_EQ(Wide(wide), u"xy");
  EXPECT_EQ(wide[3], u'#');
}

TEST(StringsTest, CopyTruncatedAlwaysTerminates) {
  char dst[4];
  // Size 4 keeps three characters and a terminator; false reports the cut, while "abc" fits
  // exactly and returns true.
  EXPECT_FALSE(CopyTruncated(dst, "abcdef", sizeof dst));
  EXPECT_STREQ(dst, "abc");
  EXPECT_TRUE(CopyTruncated(dst, "abc", sizeof dst));
  EXPECT_STREQ(dst, "abc");
  char16_t wide[3];
  EXPECT_FALSE(CopyWideTruncated(wide, u"abc", 3));
  EXPECT_EQ(Wide(wide), u"ab");
}

TEST(StringsTest, CopyAndAppendReturnPositions) {
  char dst[16] = "ab";
  // CopyString returns the address of the terminator it wrote, so a following copy overwrites it
  // and continues the text.
  char* end = CopyString(dst + 2, "cd");
  EXPECT_EQ(end, dst + 4);
  EXPECT_EQ(*end, 0);
  AppendString(dst, "ef");
  EXPECT_STREQ(dst, "abcdef");

  char16_t wide[16] = u"ab";
  // Unlike CopyString, CopyWide returns one past the terminator: wide+5, not wide+4.
  char16_t* after = CopyWide(wide + 2, u"cd");
  EXPECT_EQ(after, wide + 5);  // after the copied terminator
  AppendWide(wide, u"ef");
  EXPECT_EQ(Wide(wide), u"abcdef");
  EXPECT_EQ(WideLength(wide), 6u);
}

TEST(StringsTest, FindNeverMatchesTheTerminator) {
  const char* s = "a.b.c";
  EXPECT_EQ(FindChar(s, '.'), s + 1);
  EXPECT_EQ(FindLastChar(s, '.'), s + 3);
  // Searching for zero gives null, not a pointer to the terminator.
  EXPECT_EQ(FindChar(s, 0), nullptr);
  EXPECT_EQ(FindLastChar(s, 0), nullptr);
  EXPECT_EQ(FindChar(s, 'x'), nullptr);
  // The first position holding any character of the set wins: 'b' at 2 comes before 'c' at 4.
  EXPECT_EQ(FindAnyChar(s, "cb"), s + 2);
  EXPECT_EQ(FindAnyChar(s, "xyz"), nullptr);

  const char16_t* w = u"a;b;c";
  EXPECT_EQ(FindWideChar(w, u';'), w + 1);
  EXPECT_EQ(FindLastWideChar(w, u';'), w + 3);
  EXPECT_EQ(FindWideChar(w, 0), nullptr);
  EXPECT_EQ(FindAnyWideChar(w, u"c"), w + 4);
}

TEST(StringsTest, EqualityOfStringsAndPrefixes) {
  EXPECT_TRUE(StringsEqual("abc", "abc"));
  EXPECT_FALSE(StringsEqual("abc", "abcd"));
  EXPECT_FALSE(StringsEqual("abc", "ABC"));
  EXPECT_TRUE(PrefixesEqual("abcx", "abcy", 3));
  EXPECT_FALSE(PrefixesEqual("abcx", "abcy", 4));
  EXPECT_TRUE(PrefixesEqual("ab", "ab", 10));  // stops at the common terminator
  // "ab" and "abc" first differ at index 2, where one has its terminator and the other 'c'.
  EXPECT_FALSE(PrefixesEqual("ab", "abc", 10));
}

TEST(StringsTest, ParseDecimalReadsLeadingDigitsOnly) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"12a", 12}, {"a12", 0}, {"", 0}, {" 7", 0}, {"-3", 0}, {"007", 7}, {"4294967295", 4294967295u}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
    // The wide cases widen each ASCII byte to one unit, so both parsers see the same text.
    std::u16string wide(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(ParseDecimalWide(wide.c_str()), c.value) << c.text;
  }
}

TEST(StringsTest, PlainAsciiIsThePrintableRange) {
  // Space and '~' pass; tab, bytes above 0x7F and units above 0x7F fail.
  EXPECT_TRUE(IsPlainAscii("name.txt ~"));
  EXPECT_TRUE(IsPlainAscii(""));
  EXPECT_FALSE(IsPlainAscii("a\tb"));
  EXPECT_FALSE(IsPlainAscii("caf\xC3\xA9"));
  EXPECT_TRUE(IsPlainAscii(u"name.txt"));
  EXPECT_FALSE(IsPlainAscii(u"a\tb"));
  EXPECT_FALSE(IsPlainAscii(u"caf\u00E9"));
  EXPECT_FALSE(IsPlainAscii(u"\u0141"));  // low byte 0x41 alone would pass
}

TEST(StringsTest, Utf16LeIsLowByteFirstAndStopsAfterZero) {
  uint8_t bytes[10];
  std::memset(bytes, 0xEE, sizeof bytes);
  // The count is in UTF-16 units and the copy stops after the zero unit: three units become six
  // bytes and bytes[6] keeps 0xEE.
  WideToUtf16Le(u"A\u20AC", bytes, 5);
  const uint8_t expected[] = {0x41, 0x00, 0xAC, 0x20, 0x00, 0x00, 0xEE};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);

  std::memset(bytes, 0xEE, sizeof bytes);
  WideToUtf16Le(u"ABC", bytes, 2);  // the count limits, no terminator
  // Two units write bytes 0..3, so bytes[3] is the high byte of 'B'.
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(bytes[4], 0xEE);

  char16_t wide[4] = {u'#', u'#', u'#', u'#'};
  // Reads 'A', the euro sign and the zero unit, then stops, so wide[3] keeps its marker.
  Utf16LeToWide(expected, wide, 4);
  EXPECT_EQ(Wide(wide), u"A\u20AC");
  EXPECT_EQ(wide[3], u'#');
}

TEST(StringsTest, Utf8ToWideStopsAtTheFirstProblem) {
  struct Case {
    const char* name;
    const char* bytes;
    size_t capacity;
    std::u16string expected;
  } cases[] = {
      {"two-byte", "\x41\xC3\xA9\x42", 16, u"A\u00E9B"},
      {"stray continuation", "\x41\x80\x42", 16, u"A"},
      {"cut three-byte", "\x41\xE2\x82", 16, u"A"},
      {"three-byte", "\xE2\x82\xAC", 16, u"\u20AC"},
      {"surrogate pair", "\xF0\x9F\x98\x80", 16, u"\U0001F600"},
      {"pair without room", "\x41\xF0\x9F\x98\x80", 3, u"A"},
      {"lead byte F8", "\x41\xF8\x80\x80\x80\x80", 16, u"A"},
      {"above 10FFFF", "\x41\xF4\x90\x80\x80", 16, u"A"},
      {"overlong passes", "\xC0\xAF", 16, u"/"},
      {"capacity cut", "abcdef", 4, u"abc"},
      {"capacity one", "abc", 1, u""},
  };
  for (const Case& c : cases) {
    // Two spare marker units past the capacity let the check below catch a write just beyond it.
    std::vector<char16_t> dst(c.capacity + 2, u'#');
    Utf8ToWide(c.bytes, dst.data(), c.capacity);
    EXPECT_EQ(Wide(dst.data()), c.expected) << c.name;
    EXPECT_EQ(dst[c.capacity], u'#') << c.name;  // nothing past the capacity
  }
}

TEST(TextTest, CaseInsensitiveComparison) {
  EXPECT_EQ(sys::CompareNoCase("exe", "EXE"), 0);
  // The comparison folds é and É in UTF-8, not only ASCII letters.
  EXPECT_EQ(sys::CompareNoCase("caf\xC3\xA9", "CAF\xC3\x89"), 0);
  EXPECT_LT(sys::CompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(sys::CompareNoCase("abcd", "ABC"), 0);
  EXPECT_LT(sys::CompareNoCase("", "a"), 0);
  EXPECT_EQ(sys::CompareNoCaseN("<html>", "<HTML><body>", 6), 0);
  EXPECT_EQ(sys::CompareNoCaseN("abcX", "ABCy", 3), 0);
  // The count runs past the shorter string: only its own characters count.
  EXPECT_NE(sys::CompareNoCaseN("abc", "abcdef", 6), 0);
  EXPECT_EQ(sys::CompareNoCaseN("abc", "ABC", 6), 0);
}

TEST(TextTest, UpperCasesSingleCharacters) {
  EXPECT_EQ(sys::UpperAnsiChar('a'), 'A');
  EXPECT_EQ(sys::UpperAnsiChar('1'), '1');
  EXPECT_EQ(sys::UpperOemChar('z'), 'Z');
  EXPECT_EQ(sys::UpperOemChar('\x82'), '\x90');  // e acute
  EXPECT_EQ(sys::UpperOemChar('\x81'), '\x9A');  // u diaeresis
  // Upper-casing maps through the OEM code page named below, so a byte with no capital there comes
  // back unchanged.
  EXPECT_EQ(sys::UpperOemChar('\xA0'), '\xA0');  // a acute: no capital in the code page
}

TEST(TextTest, OemAndAnsiConvertInPlace) {
  // "Ä" "é" "½" in CP437; each becomes two UTF-8 bytes, so the text grows.
  char buffer[16] = "\x8E-\x82-\xAB";
  // Source and destination are the same buffer; five OEM bytes grow to eight UTF-8 bytes plus a
  // terminator, within the 16 available.
  EXPECT_TRUE(sys::OemToAnsi(buffer, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "\xC3\x84-\xC3\xA9-\xC2\xBD");
  EXPECT_TRUE(sys::AnsiToOem(buffer, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "\x8E-\x82-\xAB");

  char separate[16];
  EXPECT_TRUE(sys::AnsiToOem("\xE2\x82\xAC\xC3\xA9", separate, sizeof separate));  // the euro sign has no byte
  EXPECT_STREQ(separate, "?\x82");
}

TEST(TextTest, OemToAnsiCutsOnCharacterBoundary) {
  char buffer[6] = "a\x82\x82";
  // With 5 bytes, "a" and the first é take 3; the second é plus a terminator would need 6, so it
  // is dropped whole rather than halved and false reports the cut.
  EXPECT_FALSE(sys::OemToAnsi(buffer, buffer, 5));  // "a" + 2 + 2 bytes needs 6
  EXPECT_STREQ(buffer, "a\xC3\xA9");
  EXPECT_STREQ(OemToAnsiStatic("f\x94r"), "f\xC3\xB6r");
}

TEST(TextTest, NarrowAndWideRoundTrip) {
  const char* narrow = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  char16_t wide[8];
  // Capacity is in units: A, é and € take one each, the emoji takes a surrogate pair, plus a
  // terminator makes 6.
  ASSERT_TRUE(sys::NarrowToWide(narrow, wide, 6));
  EXPECT_EQ(Wide(wide), u"A\u00E9\u20AC\U0001F600");
  char back[16];
  // The UTF-8 needs 1 + 2 + 3 + 4 bytes plus a terminator, 11 in all.
  ASSERT_TRUE(sys::WideToNarrow(wide, back, 11));
  EXPECT_STREQ(back, narrow);

  // On failure the output is left as an empty string, not a partial one.
  EXPECT_FALSE(sys::NarrowToWide(narrow, wide, 5));
  EXPECT_EQ(wide[0], 0);
  EXPECT_FALSE(sys::WideToNarrow(wide, back, 0));
  std::memset(back, '#', sizeof back);
  // "abc" needs four bytes with its terminator, so three fail and back[0] is cleared.
  EXPECT_FALSE(sys::WideToNarrow(u"abc", back, 3));
  EXPECT_EQ(back[0], 0);
}

TEST(TextTest, UndecodableTextBecomesReplacementCharacters) {
  char16_t wide[8];
  // The stray 0xFF and the trailing lead byte 0xC3 each become U+FFFD, and the call still
  // succeeds.
  ASSERT_TRUE(sys::NarrowToWide("a\xFF" "b\xC3", wide, 8));
  EXPECT_EQ(Wide(wide), u"a\uFFFDb\uFFFD");
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  char narrow[16];
  ASSERT_TRUE(sys::WideToNarrow(lone, narrow, sizeof narrow));
  // The lone surrogate 0xD800 becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_STREQ(narrow, "x\xEF\xBF\xBDy");
}

// Simulates a double-byte ANSI code page with the lead bytes 0x81..0x9F.
class DoubleByteCodePage : public ::testing::Test {
 protected:
  // Writes the global lead-byte table directly, so the multi-byte searches see bytes 0x81..0x9F as
  // lead bytes.
  void SetUp() override {
    for (int i = 0; i < 256; ++i) g_leadByteTable.isLead[i] = (i >= 0x81 && i <= 0x9F) ? 1 : 0;
    g_leadByteTable.multiByte = 1;
  }
  // Rebuilding the table from the system code page keeps the fake table from reaching later tests
  // in the same process.
  void TearDown() override { BuildLeadByteTable(); }
};

TEST_F(DoubleByteCodePage, MultiByteFindSkipsTrailBytes) {
  const char* s = "\x81\x5C" "a\\b\x82\x5C";  // two characters whose trail byte is a backslash
  // The 0x5C at s+1 is the trail byte of 0x81 and is skipped; the first real backslash is s+3, and
  // the last is also s+3, since the 0x5C at s+7 trails 0x82.
  EXPECT_EQ(FindCharMb(s, '\\'), s + 3);
  EXPECT_EQ(FindLastCharMb(s, '\\'), s + 3);
  EXPECT_EQ(FindChar(s, '\\'), s + 1);  // the plain find does not know
}

}  // namespace
}  // namespace tev
