// The text viewer's document rules: how a script text (plain text or HTML)
// becomes the page the browser shows, and the plain text shown without one.
#pragma once
#include <stddef.h>

namespace tev {

// The size of the buffers that BuildHtmlDocument and PlainTextToHtml need
// for a text of `textLength` bytes.
constexpr size_t HtmlBufferSize(size_t textLength) { return 6 * textLength + 256; }

// True when a "</" has its '>' 2 to 19 bytes after the '<'.
bool HasClosingTag(const char* text);

// Plain text to HTML in place: a style block first, runs of empty lines as
// "<br>", repeated spaces as "&nbsp;". `buffer` holds `bufferSize` bytes
// (HtmlBufferSize of its text); false when memory ran short (unchanged).
bool PlainTextToHtml(char* buffer, size_t bufferSize);

// The page for `text` into `document` (HtmlBufferSize bytes, zero-filled);
// with `utf8Allowed` it is sent as UTF-8 behind a byte order mark. Returns
// false when memory ran short.
bool BuildHtmlDocument(const char* text, bool utf8Allowed, char* document, size_t documentSize);

// The text without its markup, for a plain text control: tags dropped,
// "</p>" an empty line, "<br>" a line break, entities dropped. Null when
// memory ran short; the caller frees the result with MemFree.
char* HtmlToPlainText(const char* text);

// Backend: the narrow text in `buffer` converted to UTF-8, written from
// byte `offset` on within `bufferSize`; false when it could not be.
bool ConvertDocumentToUtf8(char* buffer, size_t bufferSize, size_t offset);

}  // namespace tev
