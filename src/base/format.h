// printf-style formatting with the system formatter's rules (%s %d %u %x %c
// with widths and zero padding, %%); results are always cut to fit and
// terminated, and never exceed 1023 characters.
#pragma once
#include <stdarg.h>
#include <stddef.h>

namespace tev {

constexpr size_t kMaxFormattedLength = 1024;

// Returns the length of the (possibly cut) result; dstSize must be at least 1.
size_t FormatText(char* dst, size_t dstSize, const char* format, ...);
size_t FormatTextV(char* dst, size_t dstSize, const char* format, va_list args);

}  // namespace tev
