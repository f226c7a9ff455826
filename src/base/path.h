// Paths and names in their narrow (ANSI code page, possibly double-byte) and
// wide (UTF-16) forms. Every narrow scan steps with NextChar, so a trail byte
// equal to a separator is never taken for one.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev {

// The ANSI code page's lead bytes; written once at start-up.
struct LeadByteTable {
  uint8_t isLead[256];
  uint8_t multiByte;  // 0: every narrow operation steps byte by byte
};

extern LeadByteTable g_leadByteTable;

// Fills g_leadByteTable; the first action of start-up, before any path is handled.
void BuildLeadByteTable();

inline bool IsLeadByte(char c) {
  return g_leadByteTable.multiByte && g_leadByteTable.isLead[static_cast<uint8_t>(c)];
}

// The next character: two bytes over a lead byte, else one. A lead byte
// directly before the terminator is a cut character and steps one byte.
inline const char* NextChar(const char* p) { return p + (IsLeadByte(p[0]) && p[1] ? 2 : 1); }
inline char* NextChar(char* p) { return p + (IsLeadByte(p[0]) && p[1] ? 2 : 1); }

// Path buffers hold 1023 characters and the terminator.
constexpr size_t kPathBufferSize = 1024;

inline bool IsPathSeparator(uint32_t c) { return c == '\\' || c == '/'; }
inline bool IsDriveColon(uint32_t c) { return c == ':'; }

// The text after the last separator; with none, the text after an `X:` drive
// prefix, else the path itself.
const char* GetNamePart(const char* path);
char* GetNamePart(char* path);
const char16_t* GetNamePart(const char16_t* path);
char16_t* GetNamePart(char16_t* path);

// The start of the last character; the string itself when it is empty.
const char* GetLastChar(const char* s);

// Makes a name read from an archive relative to the destination folder: drops
// drive and UNC prefixes, leading separators, everything up to the last parent
// reference (a component of only dots and spaces, starting with a dot, with
// two or more dots) that a separator follows, a trailing parent reference on
// its own (`a\b\..` gives `a\b`; `..` alone gives the empty name) and every
// `.` component (the same with a single dot). A name that becomes empty must
// not be extracted.
// Without dst the name is cleaned in place from its safe start, which is
// returned. With dst (which may be name itself) the result, cut to 1023
// characters, goes to dst, which is returned.
char* MakeSafePath(char* name, char* dst = nullptr);
char16_t* MakeSafePath(char16_t* name, char16_t* dst = nullptr);

// The last `.` of the name part, or null.
const char* GetExtension(const char* path);
char* GetExtension(char* path);
// `extension` is given without its dot; compared case-insensitively.
bool HasExtension(const char* path, const char* extension);
// A non-empty wide name decides; otherwise the narrow one.
bool HasWildcards(const char* name, const char16_t* nameW = nullptr);

// The text before the name part (folder with its separator, or `X:`).
void CopyFolderPart(const char* path, char* dst, size_t dstSize);
// Cuts a path to its folder: `dir\name` and `dir\` become `dir`, while `\name`,
// `X:name` and `X:\name` keep their root.
void RemoveNamePart(char* path);

// Names the file system refuses: empty, control characters, `?*<>|"`, or a
// `:` from the third character on.
bool IsValidFileName(const char* name);
// Replaces those characters (and such colons) by `_`.
void RepairFileName(char* name);

// A reserved device name as any component (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, CONIN$, CONOUT$, CLOCK$, any case, with any extension or trailing
// dots and spaces) or a `:` anywhere: for names already made safe.
bool HasDeviceNameOrColon(const char* name);
bool HasDeviceNameOrColon(const char16_t* name);
// Prefixes such components with `_` and turns every `:` into `_`. False, with
// the name unchanged, when the result would not fit in capacity.
bool RepairDeviceNameOrColon(char* name, size_t capacity);
bool RepairDeviceNameOrColon(char16_t* name, size_t capacity);

// The last digit of a volume name's number (`name.part01.tev` -> the `1`).
const char* FindVolumeNumber(const char* name);
char* FindVolumeNumber(char* name);
// Turns a volume name into the next one, in place: `name.part1.tev` ->
// `name.part2.tev`, or with old numbering `name.exe` -> `name.t00` ->
// `name.t01`. False, with the name unchanged, when the result would exceed
// 1023 characters or capacity, or the old numbering would pass `z`/`Z`.
bool AdvanceVolumeName(char* name, size_t capacity, bool oldNumbering);

// `/` to `\`, in place or into dst. A source that does not fit dstSize gives
// an empty dst.
char* SlashesToBackslashes(char* path);
char* SlashesToBackslashes(const char* src, char* dst, size_t dstSize);

// A letter (upper-cased through the OEM code page) followed by `:`.
bool IsDriveLetterPath(const char* path);
// `X:\` for a drive path, `\\server\share\` (or the whole `\\server\share`)
// for a UNC path, else empty.
void GetPathRoot(const char* path, char* dst, size_t dstSize);

// The number after the last `;` (0 when none); with cut, the `;` ends the
// name. A wide name, when given, is cut too and supplies the number when the
// narrow one gave 0.
uint32_t TakeVersionSuffix(char* name, char16_t* nameW, bool cut);

// Case-insensitive match of `*` and `?` masks, byte by byte; `*.*` and `*.`
// also match names without a dot.
bool WildcardMatch(const char* mask, const char* name);
// Whether an archived path is selected by a mask: the mask may name the file,
// a folder holding it, or a pattern. Names starting with "__tev_" never match
// a pattern.
bool MatchNameToMask(const char* mask, const char* path);

}  // namespace tev
