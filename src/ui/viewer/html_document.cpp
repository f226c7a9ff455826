/*
 * Turns a viewer text into the page the browser loads, and a page back into plain text.
 * BuildHtmlDocument wraps the text in html tags and an optional charset head, and sends text with
 * no closing tag through PlainTextToHtml. It then asks ConvertDocumentToUtf8 to write the page as
 * UTF-8 behind a byte order mark, or spoils the charset value when that fails. HtmlToPlainText
 * strips the markup again. Writer bounds all output to its buffer by cutting it short.
 */
#include "ui/viewer/html_document.h"

#include "base/memory.h"
#include "base/strings.h"
#include "base/sys/text.h"

namespace tev {

namespace {

constexpr char kHtmlOpen[] = "<html>";
constexpr char kHtmlClose[] = "</html>";
constexpr char kCharsetHead[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
constexpr char kCharsetValue[] = "utf-8\"></head>";
constexpr char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// Prefix tests; neither reads past the text's terminator.
bool StartsWithTag(const char* text, const char* tag) {
  return sys::CompareNoCaseN(text, tag, StringLength(tag)) == 0;
}

bool StartsWith(const char* text, const char* prefix) {
  return PrefixesEqual(text, prefix, StringLength(prefix));
}

// Appends to a bounded buffer, always leaving room for the terminator.
struct Writer {
  char* out;
  size_t size;
  size_t used;
  void Put(char c) {
    // Once the buffer is full, further characters are dropped, so used never passes size - 1.
    if (used + 1 < size) out[used++] = c;
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
  void Finish() { out[used < size ? used : size - 1] = 0; }
};

}  // namespace

bool HasClosingTag(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    // The '>' is looked for 2 to 19 bytes after the '<', stopping at the terminator: "</b>"
    // matches at offset 3.
    for (size_t offset = 2; offset <= 19 && p[offset]; ++offset) {
      if (p[offset] == '>') return true;
    }
  }
  return false;
}

bool PlainTextToHtml(char* buffer, size_t bufferSize) {
  char* result = static_cast<char*>(MemAlloc(bufferSize));
  if (!result) return false;
  Writer w{result, bufferSize, 0};
  w.Put(kStyle);
  const char* p = buffer;
  while (*p) {
    // At a blank line, the first line break is dropped and each further "\r\n" becomes "<br>":
    // "a\r\n\r\nb" gives "a<br>b" and "a\r\n\r\n\r\nb" gives "a<br><br>b". A single line break
    // stays as it is.
    if (StartsWith(p, "\r\n\r\n")) {
      p += 2;
      while (StartsWith(p, "\r\n")) {
        w.Put("<br>");
        p += 2;
      }
    } else if (*p == ' ' && p > buffer && p[-1] == ' ') {
      w.Put("&nbsp;");
      ++p;
    } else {
      w.Put(*p++);
    }
  }
  w.Finish();
  // Both buffers have bufferSize bytes, so the result and its terminator fit back.
  MemCopy(buffer, result, w.used + 1);
  MemFree(result);
  return true;
}

bool BuildHtmlDocument(const char* text, bool utf8Allowed, char* document, size_t documentSize) {
  Writer w{document, documentSize, 0};
  w.Put(kHtmlOpen);
  if (utf8Allowed) {
    w.Put(kCharsetHead);
    w.Put(kCharsetValue);
  }
  const char* body = text;
  while (*body == ' ') ++body;
  // Leading spaces are skipped only for this test. A text that opens with <html> loses that tag,
  // because one is already written, and its own closing tag ends the page; any other text gets a
  // closing tag.
  if (StartsWithTag(body, kHtmlOpen)) {
    w.Put(body + sizeof kHtmlOpen - 1);
  } else {
    w.Put(text);
    w.Put(kHtmlClose);
  }
  w.Finish();
  // The test looks at the caller's text, not the document, whose wrapping tags would always count
  // as closing tags.
  if (!HasClosingTag(text) && !PlainTextToHtml(document, documentSize)) return false;
  if (utf8Allowed) {
    // The converted text starts at byte 3, leaving room for the UTF-8 byte order mark written
    // next.
    if (ConvertDocumentToUtf8(document, documentSize, 3)) {
      document[0] = static_cast<char>(0xEF);
      document[1] = static_cast<char>(0xBB);
      document[2] = static_cast<char>(0xBF);
    } else {
      // PlainTextToHtml may have put the style block first: find the value again.
      char* value = document;
      while (*value && !StartsWith(value, kCharsetValue)) ++value;
      // Turning "utf-8" into "_tf-8" keeps the page from being declared UTF-8 while its bytes
      // stayed in the narrow code page.
      if (*value) *value = '_';
    }
  }
  return true;
}

char* HtmlToPlainText(const char* text) {
  size_t length = StringLength(text);
  // The output is never longer than the input: "</p>" gives 4 bytes for 4, "<br>" 2 for 4, and
  // entities, tags and line breaks give less than they take.
  char* out = static_cast<char*>(MemAlloc(length + 1));
  if (!out) return nullptr;
  bool html = HasClosingTag(text);
  size_t used = 0;
  const char* p = text;
  for (;;) {
    while (*p && *p != '<') {
      char c = *p;
      // In HTML, each line break becomes a single space, with none at the start and none after a
      // space.
      if (html && (c == '\r' || c == '\n')) {
        if (used > 0 && out[used - 1] != ' ') out[used++] = ' ';
        ++p;
        continue;
      }
      // An entity of at most 20 bytes ending in ';', such as "&nbsp;", is dropped; a lone '&'
      // stays.
      if (html && c == '&') {
        const char* end = p + 1;
        while (*end && *end != ';' && end - p <= 20) ++end;
        if (*end == ';' && end - p <= 20) {
          p = end + 1;
          continue;
        }
      }
      // Runs of spaces collapse to one, in plain text too.
      if (!(c == ' ' && used > 0 && out[used - 1] == ' ')) out[used++] = c;
      ++p;
    }
    if (!*p) break;
    if (StartsWithTag(p, "</p>")) {
      MemCopy(out + used, "\r\n\r\n", 4);
      used += 4;
    } else if (StartsWithTag(p, "<br>")) {
      MemCopy(out + used, "\r\n", 2);
      used += 2;
    }
    // A style block is skipped up to its closing tag, any other tag up to its '>'; a tag with no
    // end drops the rest of the text.
    const char* close = StartsWithTag(p, "<style>") ? "</style>" : ">";
    while (*p && !StartsWithTag(p, close)) ++p;
    if (*p) p += StringLength(close);
  }
  out[used] = 0;
  return out;
}

}  // namespace tev
