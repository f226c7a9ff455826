// Narrow and wide string operations and the portable character-set
// conversions (UTF-8, UTF-16LE byte pairs). Narrow strings are bytes in the
// ANSI code page (UTF-8 on POSIX); wide strings are UTF-16 units. Capacities
// count characters of the destination's kind, terminator included.
// Memory fill/copy/move/compare live in base/memory.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev {

// --- Narrow strings -------------------------------------------------------

size_t StringLength(const char* s);

// First / last occurrence of a byte value; never the terminator.
const char* FindChar(const char* s, char c);
char* FindChar(char* s, char c);
const char* FindLastChar(const char* s, char c);
char* FindLastChar(char* s, char c);
// First position whose byte is one of `set`.
const char* FindAnyChar(const char* s, const char* set);

// Multi-byte aware forms: trail bytes of a double-byte character never match.
const char* FindCharMb(const char* s, char c);
char* FindCharMb(char* s, char c);
const char* FindLastCharMb(const char* s, char c);
char* FindLastCharMb(char* s, char c);

// Copies with the terminator; returns the position of dst's terminator.
char* CopyString(char* dst, const char* src);
// Copies at most count bytes, stopping after the terminator; no padding. When
// src is longer than count, dst is left unterminated.
void CopyBounded(char* dst, const char* src, size_t count);
// Copies at most capacity - 1 characters and always terminates (capacity > 0).
// Returns false when src was cut.
bool CopyTruncated(char* dst, const char* src, size_t capacity);
void AppendString(char* dst, const char* src);

bool StringsEqual(const char* a, const char* b);
// Equality of at most n bytes, stopping at a common terminator.
bool PrefixesEqual(const char* a, const char* b, size_t n);

inline bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Value of the leading decimal digits; no sign, no blanks, 0 without digits.
// Wraps silently on overflow.
uint32_t ParseDecimal(const char* s);

// True when every character lies in 32..127.
bool IsPlainAscii(const char* s);

// --- Wide strings ---------------------------------------------------------

size_t WideLength(const char16_t* s);
// Copies with the terminator; returns the position after the copied terminator.
char16_t* CopyWide(char16_t* dst, const char16_t* src);
// Copies at most count units, stopping after the terminator; no padding and no
// terminator when cut. A count of 0 copies nothing.
void CopyWideBounded(char16_t* dst, const char16_t* src, size_t count);
// As CopyTruncated, for wide strings.
bool CopyWideTruncated(char16_t* dst, const char16_t* src, size_t capacity);
void AppendWide(char16_t* dst, const char16_t* src);
const char16_t* FindWideChar(const char16_t* s, char16_t c);
char16_t* FindWideChar(char16_t* s, char16_t c);
const char16_t* FindLastWideChar(const char16_t* s, char16_t c);
char16_t* FindLastWideChar(char16_t* s, char16_t c);
const char16_t* FindAnyWideChar(const char16_t* s, const char16_t* set);
uint32_t ParseDecimalWide(const char16_t* s);
bool IsPlainAscii(const char16_t* s);

// --- Conversions ----------------------------------------------------------

// 16-bit units to byte pairs (low byte first) and back, independent of the
// host's byte order: at most count units, stopping after the unit 0.
void WideToUtf16Le(const char16_t* src, uint8_t* dst, size_t count);
void Utf16LeToWide(const uint8_t* src, char16_t* dst, size_t count);

// Decodes one UTF-8 sequence at *p into *value and advances *p. Overlong forms
// and encoded surrogates pass; false (with *p unchanged) at the terminator, a
// stray continuation byte, a lead byte 0xF8 or above, a missing continuation
// byte, or a value above 0x10FFFF.
bool DecodeUtf8Char(const char** p, uint32_t* value);

// Lenient UTF-8 decoding for names stored in that form: stops silently at the
// first bad sequence or when the next character does not fit, and always
// terminates (capacity > 0; one unit is kept for the terminator).
void Utf8ToWide(const char* src, char16_t* dst, size_t capacity);

// sys::OemToAnsi into one process-wide 1024-byte buffer, overwritten by each
// call; for names shown inside messages.
const char* OemToAnsiStatic(const char* src);

}  // namespace tev
