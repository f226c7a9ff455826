#include <windows.h>

#include "base/format.h"
#include "base/memory.h"

namespace tev {

size_t FormatTextV(char* dst, size_t dstSize, const char* format, va_list args) {
  // wvsprintfA stops at 1024 characters; format into a buffer that always
  // holds that much, then cut to the caller's size.
  char full[kMaxFormattedLength + 1];
  int n = wvsprintfA(full, format, args);
  if (n < 0) n = 0;
  size_t len = static_cast<size_t>(n);
  if (len > kMaxFormattedLength - 1) len = kMaxFormattedLength - 1;
  if (len >= dstSize) len = dstSize - 1;
  MemCopy(dst, full, len);
  dst[len] = 0;
  return len;
}

size_t FormatText(char* dst, size_t dstSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatTextV(dst, dstSize, format, args);
  va_end(args);
  return n;
}

}  // namespace tev
