#include "base/memory.h"
#include "base/strings.h"
#include "ui/viewer/html_document.h"

namespace tev {

// Narrow text is UTF-8 here already: it only moves to make room.
bool ConvertDocumentToUtf8(char* buffer, size_t bufferSize, size_t offset) {
  size_t length = StringLength(buffer);
  if (offset + length + 1 > bufferSize) return false;
  MemMove(buffer + offset, buffer, length + 1);
  return true;
}

}  // namespace tev
