// File-system queries and changes other than file contents: directory
// searches, one file's properties, folders, attributes, deletion and full
// paths. Each name comes in both forms; the wide one is used on a system with
// the wide file interface when it is non-empty.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/sys/dir.h"
#include "base/time_record.h"

namespace tev {

constexpr uint32_t kInvalidAttributes = sys::kNoAttributes;

struct FindData {
  char name[1024];          // the mask's folder part and the found name
  char16_t wideName[1024];  // the same, wide; empty when plain ASCII
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;  // writeTime as a DOS date and time
  bool isFolder;
  TimeRecord writeTime;
  TimeRecord creationTime;
  TimeRecord accessTime;
  char shortName[1024];  // the 8.3 alternate name, or empty
  uint64_t rawTimes[3];  // creation, last access, last write, as the system gave them
};

struct DirScanner {
  char mask[1024];
  char16_t wideMask[1024];
  bool firstCall;
  sys::SearchRef search;
};

void InitScanner(DirScanner& scanner);
// Derives the wide mask from the narrow one when the wide mask is empty.
void SetScanMask(DirScanner& scanner, const char* mask);
// The next match of the mask, never `.` or `..`; false at the end.
bool ScanNext(DirScanner& scanner, FindData& data);
void FreeScanner(DirScanner& scanner);

// Properties of one file or folder; false for a name with wildcards or when
// nothing is found.
bool FindOne(const char* name, const char16_t* wideName, FindData& data);

// 0 created (and the attributes set), 2 a parent is missing, 1 other failure.
int CreateDir(const char* name, const char16_t* wideName, uint32_t attributes);
// Creates every missing folder of a `\`-separated path; with skipLast the
// last part (a file about to be created) is left out.
void CreateFolderChain(const char* name, const char16_t* wideName, bool skipLast);
// Sets the given times that have a year; null times stay unchanged.
bool SetFolderTimes(const char* name, const TimeRecord* write, const TimeRecord* creation,
                    const TimeRecord* access);

bool FileExists(const char* name, const char16_t* wideName);
// kInvalidAttributes when the name does not exist.
uint32_t GetAttributes(const char* name, const char16_t* wideName);
inline bool HasFolderAttribute(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & sys::kAttrDirectory) != 0;
}
bool SetAttributes(const char* name, const char16_t* wideName, uint32_t attributes);
bool ClearAttributes(const char* name, const char16_t* wideName);
bool DeleteFileName(const char* name, const char16_t* wideName);

// The absolute form of a narrow name into a 1024-byte destination; the name
// itself when that fails.
void GetFullPath(const char* name, char* dst);

}  // namespace tev
