/*
 * Tests the viewer's text helpers: turning plain text into styled HTML, spotting closing tags,
 * building a whole document, and turning HTML back into plain text. Three helpers wrap the C-style
 * calls. ToHtml converts in place inside a buffer sized by HtmlBufferSize, Document writes into a
 * zeroed buffer of that size, and ToPlain frees the result with MemFree. Expected outputs are
 * built by joining kStyle, kHead and literal markup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "ui/viewer/html_document.h"

namespace tev {
namespace {

// The style block that comes before the markup made from plain text; HTML input gets no such
// block.
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
// Expected right after "<html>" only when utf8Allowed is true.
const std::string kHead =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

std::string ToHtml(const std::string& text) {
  // std::vector<char>(n) value-initializes every byte to zero, so the copied text is terminated
  // for the in-place conversion.
  std::vector<char> buffer(HtmlBufferSize(text.size()));
  std::copy(text.begin(), text.end(), buffer.begin());
  EXPECT_TRUE(PlainTextToHtml(buffer.data(), buffer.size()));
  return buffer.data();
}

std::string ToPlain(const std::string& text) {
  // The returned string belongs to the caller; it is copied into a std::string before MemFree
  // releases it.
  char* plain = HtmlToPlainText(text.c_str());
  std::string result = plain;
  MemFree(plain);
  return result;
}

std::string Document(const std::string& text, bool utf8Allowed) {
  std::vector<char> buffer(HtmlBufferSize(text.size()), 0);
  EXPECT_TRUE(BuildHtmlDocument(text.c_str(), utf8Allowed, buffer.data(), buffer.size()));
  return buffer.data();
}

// '<' is offset 0, so "</" plus 17 letters puts '>' at offset 19, the last place looked at; one
// more letter misses it. The '/' must follow '<' directly, and a "</" with no '>' never counts.
TEST(HasClosingTagTest, LooksAtMostNineteenBytesAhead) {
  struct Case {
    std::string text;
    bool closing;
  };
  const Case cases[] = {
      {"a</b>c", true},
      {"</>", true},  // the offset counts from the "<"
      {"</x>", true},
      {"</" + std::string(17, 'x') + ">", true},   // '>' at offset 19
      {"</" + std::string(18, 'x') + ">", false},  // '>' at offset 20
      {"< /b>", false},
      {"plain text", false},
      {"ends with </", false},
      {"</p", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasClosingTag(c.text.c_str()), c.closing) << c.text;
}

// A single CRLF passes through, while n CRLFs in a row (n of 2 or more) become n-1 "<br>" tags:
// two give one and three give two. A second space becomes "&nbsp;", and bare "\n" is left alone.
TEST(PlainTextToHtmlTest, SpacesAndLineBreaks) {
  struct Case {
    const char* text;
    const char* html;
  };
  const Case cases[] = {
      {"two  spaces", "two &nbsp;spaces"},
      {"  lead", " &nbsp;lead"},
      {"line\r\nflows", "line\r\nflows"},
      {"a\r\n\r\nb", "a<br>b"},
      {"a\r\n\r\n\r\nb", "a<br><br>b"},
      {"a\r\n\r\n", "a<br>"},
      {"a\n\nb", "a\n\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHtml(c.text), kStyle + c.html) << c.text;
}

// Worst case: the first space stays, and each of the other 999 spaces grows to the 6-byte
// "&nbsp;". The result is 1 + 5994 bytes after the style, and it must still fit in
// HtmlBufferSize(1000).
TEST(PlainTextToHtmlTest, WorstCaseFitsTheBuffer) {
  std::string spaces(1000, ' ');
  std::string html = ToHtml(spaces);
  EXPECT_EQ(html.size(), kStyle.size() + 1 + 999 * 6);
}

TEST(BuildHtmlDocumentTest, PlainTextIsWrappedAndStyled) {
  EXPECT_EQ(Document("Hello  you", false), kStyle + "<html>Hello &nbsp;you</html>");
}

TEST(BuildHtmlDocumentTest, OwnHtmlTagKeepsItsBody) {
  // Any letter case, after leading spaces; nothing is added at the end.
  EXPECT_EQ(Document("  <HtMl><body>x</body></HTML>", false), "<html><body>x</body></HTML>");
  // Markup without its own html tag is wrapped, but because it is HTML it gets no style block.
  EXPECT_EQ(Document("<b>no html tag</b>", false), "<html><b>no html tag</b></html>");
}

TEST(BuildHtmlDocumentTest, Utf8DocumentHasByteOrderMarkAndCharset) {
  // The three bytes EF BB BF are the UTF-8 byte order mark; the é's two bytes must pass through
  // unchanged.
  std::string document = Document("<p>caf\xC3\xA9</p>", true);
  EXPECT_EQ(document, "\xEF\xBB\xBF<html>" + kHead + "<p>caf\xC3\xA9</p></html>");
}

TEST(BuildHtmlDocumentTest, Utf8PlainTextGetsTheStyleBeforeTheHead) {
  std::string document = Document("x", true);
  EXPECT_EQ(document, "\xEF\xBB\xBF" + kStyle + "<html>" + kHead + "x</html>");
}

TEST(BuildHtmlDocumentTest, TextEndingInsideATagStaysInTheBuffer) {
  // A lone '<' has no closing tag, so the text counts as plain. It gets the style and is copied
  // through unescaped.
  std::string document = Document("<", false);
  EXPECT_EQ(document, kStyle + "<html><</html>");
}

// A closing tag such as the trailing "</i>" switches on HTML rules: tags, style bodies and
// entities are dropped, and line breaks become spaces. Text without one keeps its line breaks and
// entities, though repeated spaces still collapse and an unended tag is cut off.
TEST(HtmlToPlainTextTest, FallbackConversion) {
  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"<p>one</p><p>two</P>", "one\r\n\r\ntwo\r\n\r\n"},
      {"a<br>b<BR>c</b>", "a\r\nb\r\nc"},
      {"<style>p{}</style>x</p>", "x\r\n\r\n"},
      {"<STYLE>p{x:1}</Style>y</i>", "y"},
      {"a\r\nb</i>", "a b"},          // line breaks are spaces in HTML
      {"\r\na</i>", "a"},             // but not at the start
      {"a  b", "a b"},                // repeated spaces collapse in both modes
      {"a\r\nb", "a\r\nb"},           // plain text keeps its line breaks
      {"x&amp;y&nbsp;z</i>", "xyz"},  // entities are dropped, not decoded
      {"a & b</i>", "a & b"},         // no ';' within 20 bytes: an ordinary '&'
      {"&not-an-entity-at-all;</i>", "&not-an-entity-at-all;"},
      {"&ok;&", "&ok;&"},             // not HTML: entities stay
      {"unclosed <tag", "unclosed "},
      {"<style>never closed</i>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.text), c.plain) << c.text;
}

TEST(HtmlToPlainTextTest, FallbackOfAPlainScriptText) {
  // As the viewer's fallback runs: the plain text becomes HTML first.
  std::string shown = ToPlain(ToHtml("two  spaces\r\n\r\nnext"));
  // Trace: "two  spaces" becomes "two &nbsp;spaces" and the blank line becomes "<br>". Going back,
  // the style's "</style>" makes it HTML, so the entity is dropped (one space) and "<br>" gives
  // one CRLF.
  EXPECT_EQ(shown, "two spaces\r\nnext");
}

}  // namespace
}  // namespace tev
