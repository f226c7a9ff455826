/*
 * Maps the file interface onto Win32 handles stored in FileRef, so a failed CreateFile yields
 * INVALID_HANDLE_VALUE, which equals kNoFile. Opens choose the A or W function through
 * UseWideName, and every other call forwards to its Win32 counterpart with the result converted to
 * bool.
 */
#include <windows.h>

#include "base/sys/file.h"
#include "base/sys/names_win32.h"

namespace tev::sys {

namespace {

HANDLE Handle(FileRef file) { return reinterpret_cast<HANDLE>(file); }

FileRef OpenByName(const char* name, const char16_t* wideName, DWORD access, DWORD share,
                   DWORD disposition, DWORD flags) {
  HANDLE h = UseWideName(wideName)
                 ? ::CreateFileW(AsWide(wideName), access, share, nullptr, disposition, flags, nullptr)
                 : ::CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
  return reinterpret_cast<FileRef>(h);
}

}  // namespace

FileRef OpenExistingFile(const char* name, const char16_t* wideName, bool forUpdate, bool shared) {
  // Reading is always allowed.
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shared ? FILE_SHARE_WRITE : 0);
  // FILE_FLAG_SEQUENTIAL_SCAN hints that the file is read in order.
  return OpenByName(name, wideName, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

FileRef CreateOrTruncateFile(const char* name, const char16_t* wideName) {
  // CREATE_ALWAYS truncates an existing file; others may only read it meanwhile.
  return OpenByName(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0);
}

FileRef CreateNewFile(const char* name, const char16_t* wideName) {
  // CREATE_NEW fails when the name exists.
  return OpenByName(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, 0);
}

bool CloseFile(FileRef file) { return ::CloseHandle(Handle(file)) != 0; }

bool ReadFromFile(FileRef file, void* data, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = ::ReadFile(Handle(file), data, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

bool WriteToFile(FileRef file, const void* data, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = ::WriteFile(Handle(file), data, count, &n, nullptr);
  *done = n;
  return ok != 0;
}

uint32_t SetFilePosition(FileRef file, uint32_t low, int32_t* high, int origin) {
  LONG highPart = *high;
  // Origins 0, 1 and 2 equal FILE_BEGIN, FILE_CURRENT and FILE_END; a failure returns 0xFFFFFFFF.
  DWORD result = ::SetFilePointer(Handle(file), static_cast<LONG>(low), &highPart, static_cast<DWORD>(origin));
  *high = highPart;
  return result;
}

bool SetEndOfFileHere(FileRef file) { return ::SetEndOfFile(Handle(file)) != 0; }

bool SetOpenFileTimes(FileRef file, const uint64_t* creation, const uint64_t* access,
                      const uint64_t* write) {
  FILETIME c, a, w;
  return ::SetFileTime(Handle(file), ToFileTime(creation, &c), ToFileTime(access, &a),
                       ToFileTime(write, &w)) != 0;
}

bool IsCharDeviceOrPipe(FileRef file) {
  DWORD type = ::GetFileType(Handle(file));
  // Disk files and unknown types give false.
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

}  // namespace tev::sys
