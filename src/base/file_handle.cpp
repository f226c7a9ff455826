#include "base/file_handle.h"

#include "report/error_state.h"
#include "report/report.h"
#include "base/dir_scanner.h"
#include "base/strings.h"
#include "base/sys/process.h"
#include "base/sys/text.h"

namespace tev {

namespace {

constexpr size_t kRegistrySlots = 256;
// Devices and pipes may refuse large reads that they would serve in pieces.
constexpr uint32_t kDeviceReadSize = 20000;
// Larger reads and writes are served in blocks of this size.
constexpr uint32_t kMaxIoSize = 0x7FFFFFFF;

struct OpenFileRegistry {
  FileHandle* slots[kRegistrySlots];
  int closeAllDepth;  // non-zero while CloseAll runs
};

OpenFileRegistry g_openFiles;

// When all slots are taken the file still works, but CloseAll cannot see it.
void Register(FileHandle* file) {
  FileHandle** freeSlot = nullptr;
  for (FileHandle*& slot : g_openFiles.slots) {
    if (slot == file) return;  // reopened while open: one slot is enough
    if (!slot && !freeSlot) freeSlot = &slot;
  }
  if (freeSlot) *freeSlot = file;
}

void Unregister(FileHandle* file) {
  for (FileHandle*& slot : g_openFiles.slots) {
    if (slot == file) {
      slot = nullptr;
      return;
    }
  }
}

bool NamesFit(const char* name, const char16_t* wideName) {
  return (!name || StringLength(name) < kFileNameSize) &&
         (!wideName || WideLength(wideName) < kFileNameSize);
}

}  // namespace

FileHandle::FileHandle()
    : handle(sys::kNoFile),
      createdForWrite(false),
      allowDelete(true),
      reportErrors(true),
      closeCount(0) {
  fileName[0] = 0;
  fileNameW[0] = 0;
}

FileHandle::~FileHandle() {
  if (IsOpen() && createdForWrite) Delete();
  // Also when Delete was not allowed: the handle must not outlive the object.
  if (IsOpen()) Close();
  // A slot kept by a failed close during CloseAll must not point to a dead object.
  Unregister(this);
}

void FileHandle::StoreNames(const char* name, const char16_t* wideName) {
  if (name) {
    CopyTruncated(fileName, name, kFileNameSize);
  } else if (!wideName || !sys::WideToNarrow(wideName, fileName, kFileNameSize)) {
    fileName[0] = 0;
  }
  if (wideName) {
    CopyWideTruncated(fileNameW, wideName, kFileNameSize);
  } else {
    fileNameW[0] = 0;
  }
}

bool FileHandle::Open(const char* name, const char16_t* wideName, bool forUpdate, bool shared) {
  createdForWrite = false;
  if (!NamesFit(name, wideName)) return false;
  sys::FileRef opened = sys::OpenExistingFile(name, wideName, forUpdate, shared);
  if (opened == sys::kNoFile) return false;
  handle = opened;
  StoreNames(name, wideName);
  Register(this);
  return true;
}

bool FileHandle::OpenReporting(const char* name, const char16_t* wideName) {
  if (Open(name, wideName)) return true;
  ReportOpenError(name);
  return false;
}

bool FileHandle::Create(const char* name, const char16_t* wideName) {
  if (!NamesFit(name, wideName)) return false;
  handle = sys::CreateOrTruncateFile(name, wideName);
  createdForWrite = true;
  StoreNames(name, wideName);
  if (!IsOpen()) return false;
  Register(this);
  return true;
}

bool FileHandle::CreateReporting(const char* name, const char16_t* wideName) {
  if (Create(name, wideName)) return true;
  ErrorState::SetErrorCode(ExitCode::kCreateError);
  ReportCreateError(name);
  return false;
}

bool FileHandle::Close() {
  bool closed = true;
  if (IsOpen()) {
    closed = sys::CloseFile(handle);
    if (closed || g_openFiles.closeAllDepth == 0) Unregister(this);
    handle = sys::kNoFile;
  }
  ++closeCount;
  if (!closed && reportErrors) ReportCloseError(fileName);
  return closed;
}

bool FileHandle::Delete() {
  if (!allowDelete) return false;
  if (IsOpen()) Close();
  return DeleteFileName(fileName, fileNameW);
}

int FileHandle::Read(void* data, size_t count) {
  uint32_t asked = count > kMaxIoSize ? kMaxIoSize : static_cast<uint32_t>(count);
  uint32_t done = 0;
  if (sys::ReadFromFile(handle, data, asked, &done)) return static_cast<int>(done);
  if (asked > kDeviceReadSize && IsDevice() &&
      sys::ReadFromFile(handle, data, kDeviceReadSize, &done)) {
    return static_cast<int>(done);
  }
  if (reportErrors) ReportReadError(fileName);
  return -1;
}

void FileHandle::Write(const void* data, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    uint32_t block = count > kMaxIoSize ? kMaxIoSize : static_cast<uint32_t>(count);
    WriteBlock(bytes, block);
    bytes += block;
    count -= block;
  }
}

void FileHandle::WriteBlock(const void* data, uint32_t count) {
  for (;;) {
    uint32_t written = 0;
    // A write that reports success but moved fewer bytes failed as well.
    if (sys::WriteToFile(handle, data, count, &written) && written == count) return;
    if (!reportErrors) return;
    if (!AskRetryWrite(fileName)) ReportWriteError(fileName);
    // Retry the whole block from where it started.
    if (written > 0) Seek(Tell() - written, sys::kFromStart);
  }
}

bool FileHandle::SetPosition(int64_t offset, int origin, int64_t* position) {
  uint64_t distance = static_cast<uint64_t>(offset);
  int32_t high = static_cast<int32_t>(distance >> 32);
  // A stale last-error value must not make a valid low half 0xFFFFFFFF fatal.
  sys::SetLastErrorValue(0);
  uint32_t low = sys::SetFilePosition(handle, static_cast<uint32_t>(distance), &high, origin);
  if (low == 0xFFFFFFFF && sys::GetLastErrorValue() != 0) return false;
  *position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return true;
}

bool FileHandle::TrySeek(int64_t offset, int origin) {
  if (!IsOpen()) return true;
  if (offset < 0 && origin != sys::kFromStart) {
    offset += origin == sys::kFromCurrent ? Tell() : FileLength();
    origin = sys::kFromStart;
  }
  int64_t position;
  return SetPosition(offset, origin, &position);
}

void FileHandle::Seek(int64_t offset, int origin) {
  if (!TrySeek(offset, origin) && reportErrors) ReportSeekError(fileName);
}

int64_t FileHandle::Tell() {
  int64_t position;
  if (SetPosition(0, sys::kFromCurrent, &position)) return position;
  if (reportErrors) ReportSeekError(fileName);
  return -1;
}

int64_t FileHandle::FileLength() {
  SavedPosition saved(*this);
  Seek(0, sys::kFromEnd);
  return Tell();
}

uint8_t FileHandle::ReadByte() {
  uint8_t byte = 0;
  Read(&byte, 1);
  return byte;
}

void FileHandle::Prealloc(int64_t size) {
  if (TrySeek(size, sys::kFromStart)) {
    sys::SetEndOfFileHere(handle);
    Seek(0, sys::kFromStart);
  }
}

bool FileHandle::Truncate() { return sys::SetEndOfFileHere(handle); }

void FileHandle::SetOpenFileTime(const TimeRecord* modification, const TimeRecord* creation,
                                 const TimeRecord* access) {
  uint64_t c, a, m;
  sys::SetOpenFileTimes(handle, FileTimeOrNone(creation, &c), FileTimeOrNone(access, &a),
                        FileTimeOrNone(modification, &m));
}

bool FileHandle::SetAttributesByName(uint32_t attributes) {
  return SetAttributes(fileName, fileNameW, attributes);
}

bool FileHandle::IsDevice() { return IsOpen() && sys::IsCharDeviceOrPipe(handle); }

bool CloseAll() {
  ++g_openFiles.closeAllDepth;
  bool all = true;
  for (FileHandle*& slot : g_openFiles.slots) {
    FileHandle* file = slot;
    if (!file) continue;
    // Nothing in this pass may report or end the process again.
    file->reportErrors = false;
    if (file->createdForWrite ? file->Delete() : file->Close()) {
      slot = nullptr;
    } else {
      all = false;
    }
  }
  --g_openFiles.closeAllDepth;
  return all;
}

}  // namespace tev
