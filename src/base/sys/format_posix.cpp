/*
 * Formats with vsnprintf into at most kMaxFormattedLength bytes and returns the length stored.
 */
#include <stdio.h>

#include "base/format.h"

namespace tev {

size_t FormatTextV(char* dst, size_t dstSize, const char* format, va_list args) {
  if (dstSize > kMaxFormattedLength) dstSize = kMaxFormattedLength;
  int n = vsnprintf(dst, dstSize, format, args);
  if (n < 0) {
    dst[0] = 0;
    return 0;
  }
  // vsnprintf returns the full length: with dstSize 8 and 20 characters, 7 are kept and 7
  // returned.
  return static_cast<size_t>(n) < dstSize ? static_cast<size_t>(n) : dstSize - 1;
}

size_t FormatText(char* dst, size_t dstSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatTextV(dst, dstSize, format, args);
  va_end(args);
  return n;
}

}  // namespace tev
