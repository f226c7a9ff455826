// The character-set part of the operating-system interface: the ANSI code
// page's lead bytes, case-insensitive comparison and upper-casing, and the
// OEM/ANSI and ANSI/UTF-16 conversions. On POSIX the ANSI code page is UTF-8
// and the OEM code page is CP437.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev::sys {

// Fills isLead[0..255] with 1 for the lead bytes of the ANSI code page's
// double-byte characters; returns whether that code page has characters of
// more than one byte that need lead-byte stepping.
bool GetAnsiLeadBytes(uint8_t isLead[256]);

// Locale-aware, case-insensitive comparison: 0 equal, negative less, positive
// greater. The counted form compares at most n characters of each string and
// never reads past either string's terminator.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);

// Upper-cases one single-byte character of the ANSI / OEM code page.
char UpperAnsiChar(char c);
char UpperOemChar(char c);

// Whole-string OEM <-> ANSI conversions. dst may be src itself (or a disjoint
// buffer); capacity counts dst's bytes with the terminator (> 0). The result
// is always terminated, cut on a character boundary when it does not fit, and
// the return value is false when it was cut.
bool OemToAnsi(const char* src, char* dst, size_t capacity);
bool AnsiToOem(const char* src, char* dst, size_t capacity);

// ANSI code page <-> UTF-16, terminator included. False when the result does
// not fit in capacity units/bytes or cannot be converted; dst is then empty.
bool NarrowToWide(const char* src, char16_t* dst, size_t capacity);
bool WideToNarrow(const char16_t* src, char* dst, size_t capacity);

}  // namespace tev::sys
