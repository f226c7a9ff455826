// Open files through the operating system. Calls that take a name take both
// forms: the Win32 backend uses the wide one on an NT system when it is
// non-empty, else the narrow one; the POSIX backend uses the narrow (UTF-8)
// name, reading `\` as `/`.
#pragma once
#include <stdint.h>

namespace tev::sys {

// A system file handle; kNoFile matches INVALID_HANDLE_VALUE.
using FileRef = intptr_t;
constexpr FileRef kNoFile = -1;

// Origins of SetFilePosition.
constexpr int kFromStart = 0;
constexpr int kFromCurrent = 1;
constexpr int kFromEnd = 2;

// An existing file for reading (and writing when forUpdate); others may read
// it meanwhile, and write it too when shared. Folders are refused.
FileRef OpenExistingFile(const char* name, const char16_t* wideName, bool forUpdate, bool shared);
// Creates or truncates a file for reading and writing.
FileRef CreateOrTruncateFile(const char* name, const char16_t* wideName);
// Creates a file for reading and writing; fails when anything has that name.
FileRef CreateNewFile(const char* name, const char16_t* wideName);
bool CloseFile(FileRef file);

// One system read or write; *done receives the bytes moved.
bool ReadFromFile(FileRef file, void* data, uint32_t count, uint32_t* done);
bool WriteToFile(FileRef file, const void* data, uint32_t count, uint32_t* done);

// Moves by the signed 64-bit distance *high:low from the origin. Returns the
// low half of the new position and stores its high half in *high; a failure
// returns 0xFFFFFFFF and sets the last-error value. 0xFFFFFFFF is also a valid
// low half, so callers clear the last-error value before the call.
uint32_t SetFilePosition(FileRef file, uint32_t low, int32_t* high, int origin);

// Ends (or extends) the file at the current position.
bool SetEndOfFileHere(FileRef file);

// Times in 100-ns units since 1601-01-01 UTC; a null time stays unchanged.
bool SetOpenFileTimes(FileRef file, const uint64_t* creation, const uint64_t* access,
                      const uint64_t* write);

// A character device, a pipe or a socket.
bool IsCharDeviceOrPipe(FileRef file);

}  // namespace tev::sys
