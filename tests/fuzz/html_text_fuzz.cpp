// The viewer's conversions of a script text: to plain text without markup,
// and to the page the browser shows (plain text turned to HTML, UTF-8).
// Neither may write past its buffer; the plain text never grows.
// Input: the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "ui/viewer/html_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  char* plain = tev::HtmlToPlainText(text.c_str());
  if (plain && std::strlen(plain) > std::strlen(text.c_str())) std::abort();
  tev::MemFree(plain);

  const size_t documentSize = tev::HtmlBufferSize(std::strlen(text.c_str()));
  std::vector<char> document(documentSize, 0);
  for (bool utf8 : {false, true}) {
    std::fill(document.begin(), document.end(), 0);
    if (tev::BuildHtmlDocument(text.c_str(), utf8, document.data(), documentSize) &&
        std::strlen(document.data()) >= documentSize)
      std::abort();
  }
  return 0;
}
