/*
 * Converts the document from the ANSI code page to UTF-8 by way of UTF-16, writing the result from
 * byte offset on. The buffer changes only when the whole result fits.
 */
#include <windows.h>

#include "base/memory.h"
#include "ui/viewer/html_document.h"

namespace tev {

bool ConvertDocumentToUtf8(char* buffer, size_t bufferSize, size_t offset) {
  if (bufferSize <= offset) return false;
  int units = MultiByteToWideChar(CP_ACP, 0, buffer, -1, nullptr, 0);
  if (units <= 0) return false;
  auto* wide = static_cast<wchar_t*>(MemAlloc(static_cast<size_t>(units) * sizeof(wchar_t)));
  if (!wide) return false;
  // Measured first, so that a document too big for the buffer stays intact.
  int room = static_cast<int>(bufferSize - offset);
  bool converted = MultiByteToWideChar(CP_ACP, 0, buffer, -1, wide, units) > 0;
  int needed = converted ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr) : 0;
  // needed counts the terminator, so needed <= room means nothing is cut. The narrow text now
  // lives in wide, so the result may overwrite it.
  converted = needed > 0 && needed <= room &&
              WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer + offset, room, nullptr, nullptr) > 0;
  MemFree(wide);
  return converted;
}

}  // namespace tev
