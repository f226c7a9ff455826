#include "pack/unicode_name_encoder.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(EncodeUnicodeName, PinnedEncodings) {
  struct Case {
    const char* what;
    std::u16string wide;
    std::string narrow;
    Bytes encoded;
  };
  const Case cases[] = {
      // high byte 0x04; flags 01.. (one byte in the high page): U+0410
      {"shared high page", u"\u0410", "?", {0x04, 0x40, 0x10}},
      // a run of three shifted by 0x10 into page 0x04: length byte 0x80 | (3 - 2)
      {"shifted run", u"\u0471\u0472\u0473", "abc", {0x04, 0xC0, 0x81, 0x10}},
      // "ab" copied as a run, U+00E9 in one byte, U+20AC in two, U+0416 in the high page
      {"every code",
       u"ab\u00e9\u20ac\u0416",
       "ab\x82??",
       {0x04, 0xC9, 0x00, 0xE9, 0xAC, 0x20, 0x16}},
      // five codes need a second flag byte
      {"second flag byte",
       u"\u00e9\u00e9\u00e9\u00e9\u00e9",
       "abcde",
       {0x00, 0x00, 0xE9, 0xE9, 0xE9, 0xE9, 0x00, 0xE9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUnicodeName(c.wide, c.narrow), c.encoded) << c.what;
  }
}

TEST(EncodeUnicodeName, LongRunsAreCutAt129Units) {
  const std::string narrow(200, 'x');
  const std::u16string wide(narrow.begin(), narrow.end());
  // 129 units (length byte 127), then 71 (length byte 69), in one flag byte.
  EXPECT_EQ(EncodeUnicodeName(wide, narrow), (Bytes{0x00, 0xF0, 127, 69}));
}

TEST(WideToUtf8, EncodesEveryLength) {
  EXPECT_EQ(WideToUtf8(u"A\u00e9\u20ac\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(BuildNameField, ChoosesTheForm) {
  // Plain ASCII: stored as is, no Unicode flag.
  NameField ascii = BuildNameField(u"dir\\file.txt", "dir\\file.txt", true);
  EXPECT_FALSE(ascii.unicode);
  const std::string asciiName = "dir\\file.txt";
  EXPECT_EQ(ascii.bytes, Bytes(asciiName.begin(), asciiName.end()));

  // Rendered exactly in the OEM code page: narrow name, zero, compact encoding.
  NameField exact = BuildNameField(u"caf\u00e9", "caf\x82", true);
  EXPECT_TRUE(exact.unicode);
  EXPECT_EQ(exact.bytes, (Bytes{'c', 'a', 'f', 0x82, 0x00, 0x00, 0xC0, 0x01, 0xE9}));

  // Not in the OEM code page and shorter in UTF-8: the UTF-8 form (no zero byte).
  NameField cyrillic = BuildNameField(u"\u0434\u043e\u043c", "???", false);
  EXPECT_TRUE(cyrillic.unicode);
  EXPECT_EQ(cyrillic.bytes, (Bytes{0xD0, 0xB4, 0xD0, 0xBE, 0xD0, 0xBC}));

  // Not in the OEM code page but shorter compact: many units in one high page.
  const std::u16string cjk = u"\u6587\u6588\u6589\u658a\u658b\u658c\u658d\u658e";
  NameField compact = BuildNameField(cjk, "????????", false);
  EXPECT_TRUE(compact.unicode);
  ASSERT_EQ(compact.bytes.size(), 8u + 1 + EncodeUnicodeName(cjk, "????????").size());
  EXPECT_EQ(compact.bytes[8], 0);
  EXPECT_LT(compact.bytes.size(), WideToUtf8(cjk).size());
}

}  // namespace
}  // namespace tev
