/*
 * Path-name helpers for narrow text (ANSI, possibly double-byte) and wide text. Templates use Step
 * and Unit so that one body serves both forms. They make archive names safe to extract, split
 * paths into folder, name and extension, find and repair device names and stray colons, advance
 * volume names, and match names to masks. Narrow text is walked with NextChar so a double-byte
 * character is not split. BuildLeadByteTable fills g_leadByteTable from the system's ANSI lead
 * bytes.
 */
#include "base/path.h"

#include "base/format.h"
#include "base/memory.h"
#include "base/strings.h"
#include "base/sys/text.h"

namespace tev {

LeadByteTable g_leadByteTable;

// multiByte becomes 1 only when the system reports lead bytes.
void BuildLeadByteTable() {
  g_leadByteTable.multiByte = sys::GetAnsiLeadBytes(g_leadByteTable.isLead) ? 1 : 0;
}

namespace {

// One body for the narrow and the wide form: narrow text steps by characters,
// wide text by units.
inline const char* Step(const char* p) { return NextChar(p); }
inline char* Step(char* p) { return NextChar(p); }
inline const char16_t* Step(const char16_t* p) { return p + 1; }
inline char16_t* Step(char16_t* p) { return p + 1; }

// Narrow units go through uint8_t, so bytes above 0x7F give 128..255 rather than negative values.
inline uint32_t Unit(char c) { return static_cast<uint8_t>(c); }
inline uint32_t Unit(char16_t c) { return c; }

template <typename T>
size_t Length(const T* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Returns the separator ending the component, or the terminator.
template <typename T>
T* ComponentEnd(T* p) {
  while (*p && !IsPathSeparator(Unit(*p))) p = Step(p);
  return p;
}

// The number of dots when [p, end) starts with a dot and holds only dots and
// spaces, else 0. The system drops trailing dots and spaces, so `.. ` and
// `...` climb like `..`.
template <typename T>
size_t DotOnlyComponent(const T* p, const T* end) {
  // Examples: `..` gives 2, `. .` gives 2, `.` gives 1, `.a` and `a.` give 0.
  if (p == end || *p != '.') return 0;
  size_t dots = 0;
  for (; p < end; ++p) {
    if (*p == '.') {
      ++dots;
    } else if (*p != ' ') {
      return 0;
    }
  }
  return dots;
}

template <typename T>
T* FindBackslash(T* p) {
  for (; *p; p = Step(p)) {
    if (*p == '\\') return p;
  }
  return nullptr;
}

// Example: for `a/../b/c` the first loop moves the start to `b/c`. A final `..` is not followed by
// a separator, so it is left for DropDotComponents.
template <typename T>
T* SafeStart(T* name) {
  T* start = name;
  // Everything up to and including the last parent reference before a
  // separator goes; a trailing one is dropped on its own later.
  for (T* p = name;;) {
    T* end = ComponentEnd(p);
    if (!*end) break;
    if (DotOnlyComponent(p, end) >= 2) start = end + 1;
    p = end + 1;
  }
  // Repeats until a pass strips nothing, because stripping can expose another prefix. Example:
  // `/C:/x` loses `/`, then `C:`, then `/`, leaving `x`.
  for (;;) {
    T* p = start;
    if (p[0] && IsDriveColon(Unit(p[1]))) p += 2;
    if (p[0] == '\\' && p[1] == '\\') {
      T* serverEnd = FindBackslash(p + 2);
      T* shareEnd = serverEnd ? FindBackslash(serverEnd + 1) : nullptr;
      if (shareEnd) p = shareEnd + 1;
    }
    // A leading run of separators and dot-only components.
    T* candidate = p;
    for (T* q = p;;) {
      if (IsPathSeparator(Unit(*q))) {
        candidate = ++q;
        continue;
      }
      T* end = ComponentEnd(q);
      // Stops at the final component, so a trailing `.` or `..` stays for DropDotComponents.
      if (end == q || !*end || DotOnlyComponent(q, end) == 0) break;
      q = end;
    }
    if (candidate == start) return start;
    start = candidate;
  }
}

// Removes, in place and each with its separator, the `.` components and a
// trailing parent reference (the only one SafeStart leaves, also after a cut).
template <typename T>
void DropDotComponents(T* s) {
  T* out = s;
  T* in = s;
  T separator = 0;
  // Each kept component after the first is preceded by the separator that came before it. Example:
  // `./a/./b/..` becomes `a/b`.
  for (;;) {
    T* end = ComponentEnd(in);
    if (DotOnlyComponent(in, end) == 0) {
      if (out != s) *out++ = separator;
      while (in < end) *out++ = *in++;
    }
    if (!*end) break;
    separator = *end;
    in = end + 1;
  }
  *out = 0;
}

// Copies at most capacity - 1 units, never splitting a double-byte character.
template <typename T>
void CopyWholeChars(T* dst, const T* src, size_t capacity) {
  const T* p = src;
  for (const T* next; *p; p = next) {
    next = Step(p);
    if (static_cast<size_t>(next - src) > capacity - 1) break;
  }
  size_t n = static_cast<size_t>(p - src);
  MemCopy(dst, src, n * sizeof(T));
  dst[n] = 0;
}

template <typename T>
T* MakeSafePathT(T* name, T* dst) {
  T* start = SafeStart(name);
  // With no dst the work is done in place and the result points into name. Otherwise name is
  // untouched, and dst gets at most kPathBufferSize - 1 units through temp.
  if (!dst) {
    DropDotComponents(start);
    return start;
  }
  T temp[kPathBufferSize];
  CopyWholeChars(temp, start, kPathBufferSize);
  DropDotComponents(temp);  // after the cut, so the cut cannot expose a `.` or `..`
  MemCopy(dst, temp, (Length(temp) + 1) * sizeof(T));
  return dst;
}

// Returns the text after the last separator. A path without separators loses a leading `X:`.
template <typename T>
T* GetNamePartT(T* path) {
  T* name = path;
  for (T* p = path; *p; p = Step(p)) {
    if (IsPathSeparator(Unit(*p))) name = Step(p);
  }
  if (name != path) return name;
  // The first byte must not be a lead byte, so the second byte of a double-byte character is not
  // taken for a colon.
  bool singleUnit = sizeof(T) > 1 || !IsLeadByte(static_cast<char>(path[0]));
  if (path[0] && singleUnit && IsDriveColon(Unit(path[1]))) return path + 2;
  return path;
}

inline uint32_t UpperAscii(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// word must be uppercase ASCII. The whole range must equal the whole word, so `CONX` does not
// match `CON`.
template <typename T>
bool EqualsAsciiNoCase(const T* p, const T* end, const char* word) {
  for (; p < end && *word; ++p, ++word) {
    if (UpperAscii(Unit(*p)) != static_cast<uint8_t>(*word)) return false;
  }
  return p == end && !*word;
}

// Whether [p, end) names a device: the text before the first dot, without
// trailing spaces, is a reserved name.
template <typename T>
bool IsDeviceComponent(const T* p, const T* end) {
  const T* base = p;
  while (base < end && *base != '.') ++base;
  while (base > p && base[-1] == ' ') --base;
  static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices) {
    if (EqualsAsciiNoCase(p, base, device)) return true;
  }
  // COM and LPT count only as three letters followed by one digit from 1 to 9.
  if (base - p != 4 || p[3] < '1' || p[3] > '9') return false;
  return EqualsAsciiNoCase(p, p + 3, "COM") || EqualsAsciiNoCase(p, p + 3, "LPT");
}

// Also true for any unit that IsDriveColon accepts, anywhere in the name.
template <typename T>
bool HasDeviceNameOrColonT(const T* name) {
  for (const T* p = name;;) {
    const T* end = ComponentEnd(p);
    if (IsDeviceComponent(p, end)) return true;
    for (const T* q = p; q < end; q = Step(q)) {
      if (IsDriveColon(Unit(*q))) return true;
    }
    if (!*end) return false;
    p = end + 1;
  }
}

// Device components are counted first, so the growth check is exact. When it fails, false is
// returned with the name unchanged. Example: `a/con` with capacity 6 needs 5 + 1 + 1 units and
// fails. With room it becomes `a/_con`, and colons become `_`.
template <typename T>
bool RepairDeviceNameOrColonT(T* name, size_t capacity) {
  size_t devices = 0;
  for (T* p = name;;) {
    T* end = ComponentEnd(p);
    if (IsDeviceComponent(p, end)) ++devices;
    if (!*end) break;
    p = end + 1;
  }
  size_t length = Length(name);
  if (length + devices + 1 > capacity) return false;
  for (T* p = name;;) {
    T* end = ComponentEnd(p);
    if (IsDeviceComponent(p, end)) {
      // Shifts the rest of the whole name, terminator included, one unit right.
      MemMove(p + 1, p, (Length(p) + 1) * sizeof(T));
      *p = '_';
      ++end;
    }
    for (T* q = p; q < end; q = Step(q)) {
      if (IsDriveColon(Unit(*q))) *q = '_';
    }
    if (!*end) return true;
    p = end + 1;
  }
}

// Colons are handled by each caller separately.
bool IsRefusedChar(uint8_t c) {
  return c < 32 || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

// Returns the last digit of the last run of digits, or name itself when name is empty or has no
// digit. Example: in `name.part9.tev` it returns the `9`. An earlier digit before that run, with
// no dot between them and lying past the first dot of the name part, is returned instead.
template <typename T>
T* FindVolumeNumberT(T* name) {
  size_t n = Length(name);
  if (n == 0) return name;
  size_t p = n - 1;
  while (!IsDigit(Unit(name[p])) && p > 0) --p;
  size_t q = p;
  while (IsDigit(Unit(name[q])) && q > 0) --q;
  for (; q > 0 && name[q] != '.'; --q) {
    if (IsDigit(Unit(name[q]))) {
      const char* firstDot = FindCharMb(GetNamePart(name), '.');
      return firstDot && name + q > firstDot ? name + q : name + p;
    }
  }
  return name + p;
}

// `name.part9.tev` -> `name.part10.tev`; `limit` counts the terminator.
bool IncrementVolumeNumber(char* name, size_t limit) {
  size_t i = static_cast<size_t>(FindVolumeNumber(name) - name);
  while (++name[i] == '9' + 1) {
    name[i] = '0';
    if (i == 0 || !IsDigit(Unit(name[i - 1]))) {
      size_t length = StringLength(name);
      if (length + 2 > limit) return false;
      MemMove(name + i + 1, name + i, length - i + 1);
      name[i] = '1';
      return true;
    }
    --i;
  }
  return true;
}

// `t00` -> `t01`, `t99` -> `u00`, `tev` -> `t00`; `extension` follows the dot.
bool IncrementOldExtension(char* name, char* extension, size_t limit) {
  if (!IsDigit(Unit(extension[1])) || !IsDigit(Unit(extension[2]))) {
    if (static_cast<size_t>(extension - name) + 4 > limit) return false;
    CopyString(extension + 1, "00");
    return true;
  }
  for (int i = 2; i > 0; --i) {
    if (++extension[i] <= '9') return true;
    extension[i] = '0';
  }
  if (extension[0] == 'z' || extension[0] == 'Z') return false;
  extension[0] = extension[0] == '9' ? 'A' : static_cast<char>(extension[0] + 1);
  return true;
}

// Uppercases through the system's ANSI rules, which WildcardMatch relies on.
char Upper(char c) { return sys::UpperAnsiChar(c); }

// Case-insensitive prefix test that never reads past the text's end.
bool StartsWithNoCase(const char* text, const char* prefix) {
  size_t n = StringLength(prefix);
  return StringLength(text) >= n && sys::CompareNoCaseN(text, prefix, n) == 0;
}

}  // namespace

const char* GetNamePart(const char* path) { return GetNamePartT(path); }
char* GetNamePart(char* path) { return GetNamePartT(path); }
const char16_t* GetNamePart(const char16_t* path) { return GetNamePartT(path); }
char16_t* GetNamePart(char16_t* path) { return GetNamePartT(path); }

// Points at the first unit of the last character; for an empty string it returns s.
const char* GetLastChar(const char* s) {
  const char* last = s;
  for (const char* p = s; *p; p = NextChar(p)) last = p;
  return last;
}

char* MakeSafePath(char* name, char* dst) { return MakeSafePathT(name, dst); }
char16_t* MakeSafePath(char16_t* name, char16_t* dst) { return MakeSafePathT(name, dst); }

// Only dots in the name part count, so `a.b\c` has no extension; null when there is none.
const char* GetExtension(const char* path) { return FindLastCharMb(GetNamePart(path), '.'); }
char* GetExtension(char* path) { return FindLastCharMb(GetNamePart(path), '.'); }

bool HasExtension(const char* path, const char* extension) {
  const char* dot = GetExtension(path);
  return dot && sys::CompareNoCase(dot + 1, extension) == 0;
}

// A non-empty wide name decides alone.
bool HasWildcards(const char* name, const char16_t* nameW) {
  if (nameW && *nameW) return FindAnyWideChar(nameW, u"*?") != nullptr;
  return name && FindAnyChar(name, "*?") != nullptr;
}

// Keeps the folder with its trailing separator: `a\b\c.txt` gives `a\b\`. A copy already cut
// shorter stays as cut.
void CopyFolderPart(const char* path, char* dst, size_t dstSize) {
  CopyWholeChars(dst, path, dstSize);
  size_t folderLength = static_cast<size_t>(GetNamePart(path) - path);
  if (folderLength < StringLength(dst)) dst[folderLength] = 0;
}

// Drops the name and its separator but keeps a root. Examples: `a\b` gives `a`, `C:\x` gives
// `C:\`, `\x` gives `\`, and `x` gives an empty string.
void RemoveNamePart(char* path) {
  size_t name = static_cast<size_t>(GetNamePart(path) - path);
  bool keepsRoot = name <= 1 ||
                   (IsDriveColon(Unit(path[1])) && (name == 2 || (name == 3 && IsPathSeparator(Unit(path[2])))));
  path[keepsRoot ? name : name - 1] = 0;
}

// Empty names are refused. A colon is allowed only as the first or second character, as in `C:`.
bool IsValidFileName(const char* name) {
  if (!name[0]) return false;
  if (name[1] && FindChar(name + 2, ':')) return false;
  for (const char* p = name; *p; p = NextChar(p)) {
    if (IsRefusedChar(static_cast<uint8_t>(*p))) return false;
  }
  return true;
}

// Applies IsValidFileName's rules by replacing each refused character with `_`.
void RepairFileName(char* name) {
  for (char* p = name; *p; p = NextChar(p)) {
    if (IsRefusedChar(static_cast<uint8_t>(*p)) || (*p == ':' && p - name >= 2)) *p = '_';
  }
}

bool HasDeviceNameOrColon(const char* name) { return HasDeviceNameOrColonT(name); }
bool HasDeviceNameOrColon(const char16_t* name) { return HasDeviceNameOrColonT(name); }
bool RepairDeviceNameOrColon(char* name, size_t capacity) { return RepairDeviceNameOrColonT(name, capacity); }
bool RepairDeviceNameOrColon(char16_t* name, size_t capacity) {
  return RepairDeviceNameOrColonT(name, capacity);
}

const char* FindVolumeNumber(const char* name) { return FindVolumeNumberT(name); }
char* FindVolumeNumber(char* name) { return FindVolumeNumberT(name); }

// Works on a copy, so name changes only on success. Examples: with new numbering, `arc.part1.exe`
// becomes `arc.part1.tev`, then `arc.part2.tev`. With old numbering, `arc.exe` becomes `arc.tev`,
// then `arc.t00`.
bool AdvanceVolumeName(char* name, size_t capacity, bool oldNumbering) {
  size_t limit = capacity < kPathBufferSize ? capacity : kPathBufferSize;
  char work[kPathBufferSize];
  if (limit == 0 || !CopyTruncated(work, name, limit)) return false;
  char* dot = GetExtension(work);
  if (!dot) {
    if (StringLength(work) + 5 > limit) return false;
    AppendString(work, ".tev");
  } else if (!dot[1] || HasExtension(work, "exe") || HasExtension(work, "sfx")) {
    if (static_cast<size_t>(dot - work) + 5 > limit) return false;
    CopyString(dot + 1, "tev");
  }
  dot = GetExtension(work);
  bool advanced = oldNumbering ? IncrementOldExtension(work, dot + 1, limit) : IncrementVolumeNumber(work, limit);
  if (!advanced) return false;
  CopyString(name, work);
  return true;
}

char* SlashesToBackslashes(char* path) {
  for (char* p = path; *p; p = NextChar(p)) {
    if (*p == '/') *p = '\\';
  }
  return path;
}

// When src does not fit, dst becomes empty (if it has room for anything) and is returned.
char* SlashesToBackslashes(const char* src, char* dst, size_t dstSize) {
  if (dst != src) {
    if (StringLength(src) >= dstSize) {
      if (dstSize) dst[0] = 0;
      return dst;
    }
    CopyString(dst, src);
  }
  return SlashesToBackslashes(dst);
}

bool IsDriveLetterPath(const char* path) {
  char letter = sys::UpperOemChar(path[0]);
  return letter >= 'A' && letter <= 'Z' && IsDriveColon(Unit(path[1]));
}

// Examples: `C:\x` gives `C:\`, and `\\srv\share\x` gives `\\srv\share\`. `\\srv\share` is copied
// whole. `\\srv` or a root that does not fit gives an empty result.
void GetPathRoot(const char* path, char* dst, size_t dstSize) {
  if (dstSize == 0) return;
  dst[0] = 0;
  if (IsDriveLetterPath(path)) {
    FormatText(dst, dstSize, "%c:\\", path[0]);
    return;
  }
  if (path[0] != '\\' || path[1] != '\\') return;
  const char* serverEnd = FindCharMb(path + 2, '\\');
  if (!serverEnd) return;
  const char* shareEnd = FindCharMb(serverEnd + 1, '\\');
  size_t length = shareEnd ? static_cast<size_t>(shareEnd + 1 - path) : StringLength(path);
  if (length >= dstSize) return;
  MemCopy(dst, path, length);
  dst[length] = 0;
}

// Example: `file.txt;2` gives 2, and with `cut` becomes `file.txt`. The wide suffix is used only
// when the narrow one is absent or gives 0.
uint32_t TakeVersionSuffix(char* name, char16_t* nameW, bool cut) {
  uint32_t version = 0;
  char* semicolon = FindLastCharMb(name, ';');
  if (semicolon) {
    version = ParseDecimal(semicolon + 1);
    if (cut) *semicolon = 0;
  }
  char16_t* semicolonW = nameW ? FindLastWideChar(nameW, u';') : nullptr;
  if (semicolonW) {
    if (version == 0) version = ParseDecimalWide(semicolonW + 1);
    if (cut) *semicolonW = 0;
  }
  return version;
}

// Case-insensitive through Upper. `*.` matches names with no dot or ending in a dot, and `*.*`
// matches everything left. A trailing `.` in the mask also matches the end of a name, so `abc.`
// matches `abc`.
bool WildcardMatch(const char* mask, const char* name) {
  for (;;) {
    char m = Upper(*mask);
    char c = Upper(*name);
    if (m == 0) return c == 0;
    if (m == '*') {
      ++mask;
      if (*mask == 0) return true;
      if (*mask == '.') {
        if (mask[1] == '*' && mask[2] == 0) return true;
        const char* dot = FindChar(name, '.');
        if (mask[1] == 0) return !dot || dot[1] == 0;
        if (dot) {
          name = dot;
          // Shortcut for a mask like `*.txt` against a name with one dot: the extensions are
          // compared directly. Otherwise each later start of the name is tried in turn.
          if (!FindAnyChar(mask, "*?") && !FindChar(dot + 1, '.')) {
            return sys::CompareNoCase(mask + 1, dot + 1) == 0;
          }
        }
      }
      for (; *name; ++name) {
        if (WildcardMatch(mask, name)) return true;
      }
      return false;
    }
    if (m == '?') {
      if (c == 0) return false;
    } else if (m != c) {
      if (m == '.' && c == 0) return WildcardMatch(mask + 1, name);
      return false;
    }
    ++mask;
    ++name;
  }
}

namespace {

// Names the builder keeps for itself; the prefix is ASCII, so no locale is needed.
bool IsReservedName(const char* name) {
  static const char kPrefix[] = "__tev_";
  for (size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

bool MatchNameToMask(const char* mask, const char* path) {
  // "*", the self-extractor's one mask, takes every name but the reserved
  // ones; the general rules below compare through the system, name by name.
  if (mask[0] == '*' && mask[1] == 0 && path[0] != '*') return !IsReservedName(GetNamePart(path));
  size_t maskLength = StringLength(mask);
  // The mask names the path itself or a folder holding it: mask `docs` matches `docs\a.txt`, not
  // `docsx`.
  if (StartsWithNoCase(path, mask)) {
    char next = path[maskLength];
    if (next == 0 || IsPathSeparator(Unit(next))) return true;
  }
  char maskFolder[kPathBufferSize];
  char pathFolder[kPathBufferSize];
  CopyFolderPart(mask, maskFolder, sizeof maskFolder);
  CopyFolderPart(path, pathFolder, sizeof pathFolder);
  // A mask ending in a separator, such as `docs\`, matches the files directly in that folder.
  if (sys::CompareNoCase(mask, pathFolder) == 0) return true;
  // A wildcard in the folder part makes the whole path match against the whole mask.
  if (HasWildcards(maskFolder)) return WildcardMatch(mask, path);
  if (!HasWildcards(mask)) {
    if (sys::CompareNoCase(pathFolder, maskFolder) != 0) return false;
  } else if (maskFolder[0] && !StartsWithNoCase(pathFolder, maskFolder)) {
    return false;
  }
  const char* pathName = GetNamePart(path);
  if (IsReservedName(pathName)) return false;
  return WildcardMatch(GetNamePart(mask), pathName);
}

}  // namespace tev
