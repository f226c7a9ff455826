/*
 * Implements the directory interface on Win32. Calls that take a name pair use the W function when
 * UseWideName picks the wide name and the A function otherwise. Calls that take only a narrow name
 * always use the A function. Attributes, sizes and times pass through as the system reports them.
 * A search wraps the find handle together with a flag that records whether it is wide, so
 * FindNextEntry keeps to the same function family and fills the matching name field. Each non-zero
 * SearchRef must reach CloseSearch.
 */
#include <windows.h>
#include <shellapi.h>

#include "base/memory.h"
#include "base/sys/dir.h"
#include "base/sys/names_win32.h"
#include "base/sys/text.h"

namespace tev::sys {

namespace {

// The high half shifted up 32 bits, joined with the low half, gives one count of 100-ns units.
uint64_t Join(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Serves both WIN32_FIND_DATAA and WIN32_FIND_DATAW, whose fields share their names.
template <typename FindRecord>
void FillCommon(const FindRecord& found, FoundEntry* entry) {
  // High 1 and low 0 give a size of 4 GiB.
  entry->size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  entry->attributes = found.dwFileAttributes;
  entry->creationTime = Join(found.ftCreationTime);
  entry->accessTime = Join(found.ftLastAccessTime);
  entry->writeTime = Join(found.ftLastWriteTime);
}

// Marks the entry as wide by emptying name.
void FillWide(const WIN32_FIND_DATAW& found, FoundEntry* entry) {
  FillCommon(found, entry);
  entry->name[0] = 0;
  // Copies all MAX_PATH wide units of the found name; wideName has room for 1024.
  MemCopy(entry->wideName, found.cFileName, sizeof found.cFileName);
  // Terminates at MAX_PATH - 1 in case the found name fills its buffer.
  entry->wideName[MAX_PATH - 1] = 0;
  const char16_t* shortName = reinterpret_cast<const char16_t*>(found.cAlternateFileName);
  // The wide 8.3 name is converted to narrow text; when it does not fit in 16 bytes it is left
  // empty.
  if (!WideToNarrow(shortName, entry->shortName, sizeof entry->shortName)) entry->shortName[0] = 0;
}

// Marks the entry as narrow by emptying wideName, then copies both names with forced terminators.
void FillNarrow(const WIN32_FIND_DATAA& found, FoundEntry* entry) {
  FillCommon(found, entry);
  entry->wideName[0] = 0;
  MemCopy(entry->name, found.cFileName, sizeof found.cFileName);
  entry->name[MAX_PATH - 1] = 0;
  MemCopy(entry->shortName, found.cAlternateFileName, sizeof found.cAlternateFileName);
  // The 14-byte alternate name ends at index 13.
  entry->shortName[sizeof found.cAlternateFileName - 1] = 0;
}

// The find handle, and whether the W functions produced it.
struct Search {
  HANDLE handle;
  bool wide;
};

}  // namespace

uint32_t GetAttributesOf(const char* name, const char16_t* wideName) {
  // A failure returns INVALID_FILE_ATTRIBUTES, which equals kNoAttributes.
  return UseWideName(wideName) ? ::GetFileAttributesW(AsWide(wideName)) : ::GetFileAttributesA(name);
}

bool SetAttributesOf(const char* name, const char16_t* wideName, uint32_t attributes) {
  // The attribute bits go to the system unchanged; the kAttr constants equal Win32's
  // FILE_ATTRIBUTE values.
  return (UseWideName(wideName) ? ::SetFileAttributesW(AsWide(wideName), attributes)
                                : ::SetFileAttributesA(name, attributes)) != 0;
}

FolderResult CreateFolder(const char* name, const char16_t* wideName) {
  BOOL created = UseWideName(wideName) ? ::CreateDirectoryW(AsWide(wideName), nullptr)
                                       : ::CreateDirectoryA(name, nullptr);
  if (created) return FolderResult::kCreated;
  DWORD error = ::GetLastError();
  // Both not-found errors report kParentMissing, so the caller can create the parents first.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderResult::kParentMissing
                                                                          : FolderResult::kFailed;
}

bool DeleteNamedFile(const char* name, const char16_t* wideName) {
  return (UseWideName(wideName) ? ::DeleteFileW(AsWide(wideName)) : ::DeleteFileA(name)) != 0;
}

// Folders cannot be opened for their times without the NT file interface.
bool CanSetFolderTimes() { return GetNtMajorVersion() > 0; }

bool SetFolderTimesByName(const char* name, const uint64_t* creation, const uint64_t* access,
                          const uint64_t* write) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFile open a folder; only the narrow name is used.
  HANDLE folder = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  FILETIME c, a, w;
  // A null time makes ToFileTime return null, and SetFileTime leaves that time unchanged.
  BOOL done = ::SetFileTime(folder, ToFileTime(creation, &c), ToFileTime(access, &a),
                            ToFileTime(write, &w));
  ::CloseHandle(folder);
  return done != 0;
}

bool GetFullPathOf(const char* name, char* dst, size_t dstSize) {
  // GetFullPathNameA returns the length without the terminator when the name fits, and the needed
  // size with the terminator when it does not, so only length < dstSize means success.
  DWORD length = ::GetFullPathNameA(name, static_cast<DWORD>(dstSize), dst, nullptr);
  return length > 0 && length < dstSize;
}

bool GetTempFolder(char* dst, size_t dstSize) {
  // Same rule as above for the temporary folder.
  DWORD length = ::GetTempPathA(static_cast<DWORD>(dstSize), dst);
  return length > 0 && length < dstSize;
}

bool GetCurrentFolder(char* dst, size_t dstSize) {
  // Same rule as above for the current folder.
  DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(dstSize), dst);
  return length > 0 && length < dstSize;
}

bool SetCurrentFolder(const char* name) { return ::SetCurrentDirectoryA(name) != 0; }

bool DeleteTree(const char* name) {
  // The shell takes a list of names, each zero-terminated, ended by an empty one.
  char names[MAX_PATH * 4 + 2];
  size_t length = 0;
  while (name[length]) ++length;
  // An empty name is refused, and the name plus two terminators must fit in the list.
  if (length == 0 || length + 2 > sizeof names) return false;
  MemCopy(names, name, length);
  // The second zero is the empty name that ends the list.
  names[length] = names[length + 1] = 0;
  SHFILEOPSTRUCTA operation;
  MemSet(&operation, 0, sizeof operation);
  operation.wFunc = FO_DELETE;
  operation.pFrom = names;
  // Without FOF_ALLOWUNDO nothing goes to the recycle bin.
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // Fails when the shell reports an error or when any part of the operation was aborted.
  return ::SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

SearchRef FindFirstEntry(const char* mask, const char16_t* wideMask, FoundEntry* entry) {
  Search* search = new Search;
  // Chooses by wideMask alone, without UseWideName's NT and empty-name checks.
  search->wide = wideMask != nullptr;
  if (search->wide) {
    WIN32_FIND_DATAW found;
    search->handle = ::FindFirstFileW(AsWide(wideMask), &found);
    if (search->handle != INVALID_HANDLE_VALUE) FillWide(found, entry);
  } else {
    WIN32_FIND_DATAA found;
    search->handle = ::FindFirstFileA(mask, &found);
    if (search->handle != INVALID_HANDLE_VALUE) FillNarrow(found, entry);
  }
  // No match or a bad mask frees the Search and gives kNoSearch.
  if (search->handle == INVALID_HANDLE_VALUE) {
    delete search;
    return kNoSearch;
  }
  return reinterpret_cast<SearchRef>(search);
}

// Needs a non-zero SearchRef; FindNextFile returns false at the end of the entries or on an error.
bool FindNextEntry(SearchRef handle, FoundEntry* entry) {
  Search* search = reinterpret_cast<Search*>(handle);
  if (search->wide) {
    WIN32_FIND_DATAW found;
    if (!::FindNextFileW(search->handle, &found)) return false;
    FillWide(found, entry);
  } else {
    WIN32_FIND_DATAA found;
    if (!::FindNextFileA(search->handle, &found)) return false;
    FillNarrow(found, entry);
  }
  return true;
}

// Needs a non-zero SearchRef, since its handle is closed before the delete.
void CloseSearch(SearchRef handle) {
  Search* search = reinterpret_cast<Search*>(handle);
  ::FindClose(search->handle);
  delete search;
}

}  // namespace tev::sys
