/*
 * Wraps the system's directory search and file-property calls so that every name can be given
 * narrow, wide or both. QueryStep is the one place that opens or advances a search: it picks the
 * wide interface when the system reports an NT major version, converts the mask to the form that
 * interface needs, and fills FindData with the found name joined to the mask's folder, both name
 * forms, the attributes and the times. DirScanner carries the mask pair, the open search and a
 * first-call flag from one ScanNext to the next. InitScanner must run before SetScanMask, which
 * closes any search still open; FreeScanner closes the last one.
 */
#include "base/dir_scanner.h"

#include "base/memory.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/sys/process.h"
#include "base/sys/text.h"

namespace tev {

namespace {

// Matches the 1024-element name arrays of FindData and DirScanner; every local name buffer here
// has this size.
constexpr size_t kNameSize = 1024;

enum class Step { kFound, kEnd, kSkip };

// Any NT major version above 0 selects the wide search; otherwise narrow names go to the system.
bool UseWideInterface() { return sys::GetNtMajorVersion() > 0; }

bool IsDotEntry(const char* name) {
  // True only for exactly "." or ".."; a name such as "..a" is a real entry.
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The search name with its name part replaced by the found name. False when
// that does not fit: a cut name would point at another file.
template <typename Char>
bool JoinFoundName(const Char* search, const Char* found, Char* out) {
  // For the mask C:\a\*.txt the folder part is the 5 characters C:\a\, so a found name of up to
  // 1018 characters fits (5 + 1018 + terminator = 1024) and one of 1019 is refused.
  size_t folder = static_cast<size_t>(GetNamePart(search) - search);
  size_t length = 0;
  while (found[length]) ++length;
  if (folder + length >= kNameSize) return false;
  MemCopy(out, search, folder * sizeof(Char));
  MemCopy(out + folder, found, (length + 1) * sizeof(Char));
  return true;
}

void FillEntry(const sys::FoundEntry& entry, FindData& data) {
  data.size = entry.size;
  data.attributes = entry.attributes;
  data.isFolder = (entry.attributes & sys::kAttrDirectory) != 0;
  CopyTruncated(data.shortName, entry.shortName, sizeof data.shortName);
  data.rawTimes[0] = entry.creationTime;
  data.rawTimes[1] = entry.accessTime;
  data.rawTimes[2] = entry.writeTime;
  TimeFromFileTime(data.creationTime, entry.creationTime);
  TimeFromFileTime(data.accessTime, entry.accessTime);
  TimeFromFileTime(data.writeTime, entry.writeTime);
  data.dosTime = TimeToDos(data.writeTime);
}

// One step of a directory search: the first entry when *search is not open
// yet, else the next one.
Step QueryStep(const char* mask, const char16_t* wideMask, bool first, sys::SearchRef* search,
               FindData& data) {
  sys::FoundEntry entry;
  if (UseWideInterface()) {
    char16_t searchName[kNameSize];
    // The wide mask wins when set; the narrow one is converted only as a fallback, and a failed
    // conversion ends the search as if nothing matched.
    if (wideMask && *wideMask) {
      CopyWideTruncated(searchName, wideMask, kNameSize);
    } else if (!mask || !sys::NarrowToWide(mask, searchName, kNameSize)) {
      return Step::kEnd;
    }
    if (first) {
      *search = sys::FindFirstEntry(nullptr, searchName, &entry);
      if (*search == sys::kNoSearch) return Step::kEnd;
    } else if (!sys::FindNextEntry(*search, &entry)) {
      return Step::kEnd;
    }
    // kSkip leaves the search open, so the caller moves on to the next entry instead of ending the
    // listing.
    if (!JoinFoundName<char16_t>(searchName, entry.wideName, data.wideName)) return Step::kSkip;
    sys::WideToNarrow(data.wideName, data.name, kNameSize);
    // The narrow name is always filled; the wide one is emptied for plain ASCII to keep the
    // FindData rule.
    if (IsPlainAscii(data.wideName)) data.wideName[0] = 0;
  } else {
    char searchName[kNameSize];
    if (mask && *mask) {
      CopyTruncated(searchName, mask, kNameSize);
    } else if (!wideMask || !sys::WideToNarrow(wideMask, searchName, kNameSize)) {
      return Step::kEnd;
    }
    if (first) {
      *search = sys::FindFirstEntry(searchName, nullptr, &entry);
      if (*search == sys::kNoSearch) return Step::kEnd;
    } else if (!sys::FindNextEntry(*search, &entry)) {
      return Step::kEnd;
    }
    if (!JoinFoundName<char>(searchName, entry.name, data.name)) return Step::kSkip;
    // In the narrow branch the wide name is filled only for a non-ASCII name that converts.
    if (IsPlainAscii(data.name) || !sys::NarrowToWide(data.name, data.wideName, kNameSize)) {
      data.wideName[0] = 0;
    }
  }
  FillEntry(entry, data);
  return Step::kFound;
}

}  // namespace

void InitScanner(DirScanner& scanner) {
  scanner.mask[0] = 0;
  scanner.wideMask[0] = 0;
  scanner.firstCall = true;
  scanner.search = sys::kNoSearch;
}

void SetScanMask(DirScanner& scanner, const char* mask) {
  // A search still open for an earlier mask would otherwise be lost.
  FreeScanner(scanner);
  CopyTruncated(scanner.mask, mask, sizeof scanner.mask);
  // Only an empty wide mask is derived from the narrow one; a failed conversion leaves it empty,
  // so the narrow mask is used.
  if (!scanner.wideMask[0] && !sys::NarrowToWide(mask, scanner.wideMask, kNameSize)) {
    scanner.wideMask[0] = 0;
  }
  scanner.firstCall = true;
}

bool ScanNext(DirScanner& scanner, FindData& data) {
  if (!scanner.mask[0] && !scanner.wideMask[0]) return false;
  for (;;) {
    // firstCall is cleared before the query, so a first step that opens nothing makes every later
    // call stop at the next check.
    bool first = scanner.firstCall;
    scanner.firstCall = false;
    if (!first && scanner.search == sys::kNoSearch) return false;
    Step step = QueryStep(scanner.mask, scanner.wideMask, first, &scanner.search, data);
    if (step == Step::kEnd) return false;
    // Skipped entries and the dot entries loop on to the following entry.
    if (step == Step::kFound && !IsDotEntry(GetNamePart(data.name))) return true;
  }
}

void FreeScanner(DirScanner& scanner) {
  if (scanner.search != sys::kNoSearch) sys::CloseSearch(scanner.search);
  scanner.search = sys::kNoSearch;
}

bool FindOne(const char* name, const char16_t* wideName, FindData& data) {
  // The first check covers the narrow name alone, the second the pair; a wildcard would let the
  // search return some other file.
  if (HasWildcards(name, nullptr) || HasWildcards(name, wideName)) return false;
  sys::SearchRef search = sys::kNoSearch;
  Step step = QueryStep(name, wideName, true, &search, data);
  // Closed whatever the step gave, since only one entry is wanted.
  if (search != sys::kNoSearch) sys::CloseSearch(search);
  return step == Step::kFound;
}

int CreateDir(const char* name, const char16_t* wideName, uint32_t attributes) {
  sys::FolderResult result = sys::CreateFolder(name, wideName);
  // Attributes go only to a folder this call created, never to one that already existed.
  if (result == sys::FolderResult::kCreated) SetAttributes(name, wideName, attributes);
  return static_cast<int>(result);
}

void CreateFolderChain(const char* name, const char16_t* wideName, bool skipLast) {
  if (!name) name = "";
  char narrowPart[kNameSize];
  char16_t widePart[kNameSize];
  bool endsInSeparator = false;
  if (wideName && *wideName) {
    // Each folder's narrow name ends at the narrow name's separator of the
    // same rank, however many bytes its characters take, so the chain holds
    // the very folders the file's own name goes through.
    const char* narrow = name;
    size_t i = 0;
    // Each backslash prefix is created in turn, so a\b\c.txt creates a and then a\b; the scan
    // stops at 1023 units.
    for (; wideName[i] && i < kNameSize - 1; ++i) {
      if (wideName[i] != '\\') continue;
      MemCopy(widePart, wideName, i * sizeof(char16_t));
      widePart[i] = 0;
      while (*narrow && *narrow != '\\') narrow = NextChar(narrow);
      size_t narrowBytes = static_cast<size_t>(narrow - name);
      // The narrow prefix is cut from the narrow name when it has a separator of the same rank and
      // fits; otherwise it is converted from the wide prefix.
      if (*narrow == '\\' && narrowBytes < kNameSize) {
        MemCopy(narrowPart, name, narrowBytes);
        narrowPart[narrowBytes] = 0;
        ++narrow;
      } else if (!sys::WideToNarrow(widePart, narrowPart, kNameSize)) {
        narrowPart[0] = 0;
      }
      CreateDir(narrowPart, widePart, 0);
    }
    // A trailing separator means the loop already made the whole path, so the final CreateDir is
    // skipped; '/' counts here although only backslashes split.
    endsInSeparator = i > 0 && (wideName[i - 1] == '\\' || wideName[i - 1] == '/');
  } else {
    const char* last = nullptr;
    for (const char* p = name; *p && p - name < static_cast<ptrdiff_t>(kNameSize - 1);
         p = NextChar(p)) {
      if (*p == '\\') {
        size_t length = static_cast<size_t>(p - name);
        MemCopy(narrowPart, name, length);
        narrowPart[length] = 0;
        CreateDir(narrowPart, nullptr, 0);
      }
      last = p;
    }
    endsInSeparator = last && (*last == '\\' || *last == '/');
  }
  if (!skipLast && !endsInSeparator) CreateDir(name, wideName, 0);
}

bool SetFolderTimes(const char* name, const TimeRecord* write, const TimeRecord* creation,
                    const TimeRecord* access) {
  if (!sys::CanSetFolderTimes()) return false;
  uint32_t attributes = GetAttributes(name, nullptr);
  // A read-only folder has its flag cleared for the change and its attributes put back afterwards,
  // whether the times were set or not.
  bool readOnly = attributes != kInvalidAttributes && (attributes & sys::kAttrReadOnly);
  if (readOnly) ClearAttributes(name, nullptr);
  uint64_t c, a, w;
  bool done = sys::SetFolderTimesByName(name, FileTimeOrNone(creation, &c),
                                        FileTimeOrNone(access, &a), FileTimeOrNone(write, &w));
  if (readOnly) SetAttributes(name, nullptr, attributes);
  return done;
}

bool FileExists(const char* name, const char16_t* wideName) {
  return GetAttributes(name, wideName) != kInvalidAttributes;
}

uint32_t GetAttributes(const char* name, const char16_t* wideName) {
  return sys::GetAttributesOf(name, wideName);
}

bool SetAttributes(const char* name, const char16_t* wideName, uint32_t attributes) {
  return sys::SetAttributesOf(name, wideName, attributes);
}

bool ClearAttributes(const char* name, const char16_t* wideName) {
  return SetAttributes(name, wideName, 0);
}

bool DeleteFileName(const char* name, const char16_t* wideName) {
  return sys::DeleteNamedFile(name, wideName);
}

void GetFullPath(const char* name, char* dst) {
  char full[kNameSize];
  // On failure the name is copied as it is, unless dst is the same buffer and already holds it.
  if (sys::GetFullPathOf(name, full, sizeof full)) {
    CopyTruncated(dst, full, kNameSize);
  } else if (dst != name) {
    CopyTruncated(dst, name, kNameSize);
  }
}

}  // namespace tev
