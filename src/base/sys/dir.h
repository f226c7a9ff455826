// Names in the file system: attributes, folders, deletion, full paths and
// directory searches. Names come in both forms, chosen as in base/sys/file.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev::sys {

constexpr uint32_t kNoAttributes = 0xFFFFFFFF;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;

// 0xFFFFFFFF when the name does not exist. POSIX reports only the folder bit
// and read-only (no write permission for the owner).
uint32_t GetAttributesOf(const char* name, const char16_t* wideName);
// POSIX maps read-only to the write permission bits and ignores the rest.
bool SetAttributesOf(const char* name, const char16_t* wideName, uint32_t attributes);

enum class FolderResult { kCreated = 0, kFailed = 1, kParentMissing = 2 };
FolderResult CreateFolder(const char* name, const char16_t* wideName);

bool DeleteNamedFile(const char* name, const char16_t* wideName);

// Whether a folder's times can be set (not on the systems without the NT file interface).
bool CanSetFolderTimes();
// Times in 100-ns units since 1601-01-01 UTC; a null time stays unchanged.
bool SetFolderTimesByName(const char* name, const uint64_t* creation, const uint64_t* access,
                          const uint64_t* write);

// The absolute form of a narrow name; false when it does not fit.
bool GetFullPathOf(const char* name, char* dst, size_t dstSize);

// The system's folder for temporary files, the current folder, and a change
// of it; false when the name does not fit or the system refuses.
bool GetTempFolder(char* dst, size_t dstSize);
bool GetCurrentFolder(char* dst, size_t dstSize);
bool SetCurrentFolder(const char* name);

// Deletes a file, or a folder with everything in it: without asking, without
// a progress window and not into a recycle bin.
bool DeleteTree(const char* name);

// One entry of a directory search, in the form the search used: `name` for a
// narrow search, `wideName` for a wide one (the other stays empty).
struct FoundEntry {
  char name[1024];
  char16_t wideName[1024];
  char shortName[16];  // the 8.3 alternate name, narrow; empty when none
  uint64_t size;
  uint32_t attributes;
  uint64_t creationTime;
  uint64_t accessTime;
  uint64_t writeTime;
};

using SearchRef = intptr_t;
constexpr SearchRef kNoSearch = 0;  // so a zero-filled scanner holds no search

// The mask's folder part names the folder; its name part may hold `*` and `?`.
// Exactly one of mask and wideMask is given: the search is narrow or wide.
SearchRef FindFirstEntry(const char* mask, const char16_t* wideMask, FoundEntry* entry);
bool FindNextEntry(SearchRef search, FoundEntry* entry);
void CloseSearch(SearchRef search);

}  // namespace tev::sys
