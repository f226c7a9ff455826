/*
 * Implements FileHandle's opening, creating, closing and deleting, its reads with an optional
 * read-ahead buffer, its block-wise writes and seeks, and the fixed-size registry that CloseAll
 * walks. Open, Create and CreateNew store the names and enter the object in g_openFiles. Close,
 * HandOver, ForgetClosedHandle and the destructor take the object out of the registry or pass its
 * slot on. While read-ahead is on, position_ is the reader's position and systemPosition_ the
 * system's; a seek moves only position_, and SyncSystemPosition brings the system up to date
 * before a direct read or when read-ahead ends. CloseAll first stops the finishing thread, then
 * closes or deletes every registered file with reports off.
 */
#include "base/file_handle.h"

#include "report/error_state.h"
#include "report/report.h"
#include "base/dir_scanner.h"
#include "base/file_finisher.h"
#include "base/memory.h"
#include "base/strings.h"
#include "base/sys/process.h"
#include "base/sys/text.h"

namespace tev {

namespace {

// Registry capacity: a file opened while every slot is taken still works but is not registered.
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
  // The whole array is scanned before a slot is taken, so an object already registered is not
  // entered a second time; the first empty slot is the one used.
  FileHandle** freeSlot = nullptr;
  for (FileHandle*& slot : g_openFiles.slots) {
    if (slot == file) return;  // reopened while open: one slot is enough
    if (!slot && !freeSlot) freeSlot = &slot;
  }
  if (freeSlot) *freeSlot = file;
}

// Gives file's slot to `successor`; a file without a slot leaves it without one.
void PassRegistration(FileHandle* file, FileHandle* successor) {
  for (FileHandle*& slot : g_openFiles.slots) {
    if (slot == file) {
      slot = successor;
      return;
    }
  }
}

// Clears the file's slot if it has one; an unregistered file is left as it is.
void Unregister(FileHandle* file) { PassRegistration(file, nullptr); }

// Null names pass. A name needs length at most 1023 so that it and its terminator fit the
// 1024-unit fields; a name of 1024 characters fails.
bool NamesFit(const char* name, const char16_t* wideName) {
  return (!name || StringLength(name) < kFileNameSize) &&
         (!wideName || WideLength(wideName) < kFileNameSize);
}

}  // namespace

// Starts with no handle and not created for writing; deletion and error reports are allowed.
FileHandle::FileHandle()
    : handle(sys::kNoFile),
      createdForWrite(false),
      createdNew(false),
      allowDelete(true),
      reportErrors(true),
      closeCount(0) {
  fileName[0] = 0;
  fileNameW[0] = 0;
}

FileHandle::~FileHandle() {
  // Delete closes first when it is allowed, so the next check finds the file still open only when
  // allowDelete was clear.
  if (IsOpen() && createdForWrite) Delete();
  // Also when Delete was not allowed: the handle must not outlive the object.
  if (IsOpen()) Close();
  // A slot kept by a failed close during CloseAll must not point to a dead object.
  Unregister(this);
  MemFree(readAhead_);
}

// The buffer is allocated once and kept across files. A call while read-ahead is already on does
// nothing more. Starting takes the current system position as both positions, so the first
// buffered read continues where the file stood.
void FileHandle::EnableReadAhead() {
  if (!readAhead_) {
    readAhead_ = static_cast<uint8_t*>(MemAlloc(kReadAheadSize));
    if (!readAhead_) ReportMemoryError();
  }
  if (readAheadOn_) return;
  if (IsOpen()) position_ = systemPosition_ = Tell();
  readAheadOn_ = true;
  aheadLength_ = 0;
}

// The system position is moved to the reader's before the buffer is dropped, so later direct calls
// continue from where the reader stood; buffered bytes are discarded.
void FileHandle::EndReadAhead() {
  if (!readAheadOn_) return;
  if (IsOpen()) SyncSystemPosition();
  readAheadOn_ = false;
  aheadLength_ = 0;
}

// One absolute seek when the two positions differ; with equal positions no system call is made.
bool FileHandle::SyncSystemPosition() {
  if (systemPosition_ == position_) return true;
  int64_t moved;
  if (!SetPosition(position_, sys::kFromStart, &moved)) return false;
  systemPosition_ = moved;
  return true;
}

// A name longer than the fields is cut by the copy helpers. fileName falls back to the converted
// wide name, or to empty when conversion fails or neither name is given.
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

// The created flags are cleared even when the open then fails; handle and names change only on
// success.
bool FileHandle::Open(const char* name, const char16_t* wideName, bool forUpdate, bool shared) {
  createdForWrite = false;
  createdNew = false;
  if (!NamesFit(name, wideName)) return false;
  sys::FileRef opened = sys::OpenExistingFile(name, wideName, forUpdate, shared);
  if (opened == sys::kNoFile) return false;
  handle = opened;
  StoreNames(name, wideName);
  Register(this);
  // Zeroing the buffer length and both positions keeps bytes buffered from a previous file from
  // being served; readAheadOn_ keeps its value.
  aheadLength_ = 0;
  position_ = systemPosition_ = 0;
  return true;
}

bool FileHandle::OpenReporting(const char* name, const char16_t* wideName) {
  if (Open(name, wideName)) return true;
  ReportOpenError(name);
  return false;
}

// TakeCreated also gets a failed result (kNoFile), so the failed attempt's names are stored for
// reports.
bool FileHandle::Create(const char* name, const char16_t* wideName) {
  if (!NamesFit(name, wideName)) return false;
  return TakeCreated(sys::CreateOrTruncateFile(name, wideName), name, wideName, false);
}

// Unlike Create, a failure here never reaches TakeCreated, so the previous handle and names stay.
bool FileHandle::CreateNew(const char* name, const char16_t* wideName) {
  if (!NamesFit(name, wideName)) return false;
  sys::FileRef created = sys::CreateNewFile(name, wideName);
  return created != sys::kNoFile && TakeCreated(created, name, wideName, true);
}

// Turns read-ahead off, since created files are written. The object is registered only when the
// handle is open.
bool FileHandle::TakeCreated(sys::FileRef created, const char* name, const char16_t* wideName, bool isNew) {
  handle = created;
  createdForWrite = true;
  createdNew = isNew;
  readAheadOn_ = false;
  aheadLength_ = 0;
  StoreNames(name, wideName);
  if (!IsOpen()) return false;
  Register(this);
  return true;
}

// The exit code is set before the report so that it is already in place if the report ends the
// process.
bool FileHandle::CreateReporting(const char* name, const char16_t* wideName) {
  if (Create(name, wideName)) return true;
  ErrorState::SetErrorCode(ExitCode::kCreateError);
  ReportCreateError(name);
  return false;
}

// The handle is dropped even when the system close fails.
bool FileHandle::Close() {
  bool closed = true;
  if (IsOpen()) {
    closed = sys::CloseFile(handle);
    // While CloseAll runs, a failed close keeps its slot, so the file stays registered and
    // CloseAll returns false. Outside CloseAll the slot is freed in both cases.
    if (closed || g_openFiles.closeAllDepth == 0) Unregister(this);
    handle = sys::kNoFile;
  }
  // closeCount grows even when nothing was open, so a SavedPosition taken earlier will not
  // restore.
  ++closeCount;
  if (!closed && reportErrors) ReportCloseError(fileName);
  return closed;
}

// `to` must be closed: its handle is overwritten without being closed. Read-ahead state is not
// moved. An empty wide name passes null, which empties to.fileNameW.
void FileHandle::HandOver(FileHandle& to) {
  to.handle = handle;
  to.createdForWrite = createdForWrite;
  to.createdNew = createdNew;
  to.allowDelete = allowDelete;
  to.reportErrors = reportErrors;
  to.StoreNames(fileName, fileNameW[0] ? fileNameW : nullptr);
  // If this object had no slot, `to` gets none either.
  PassRegistration(this, &to);
  handle = sys::kNoFile;
  ++closeCount;
}

// No system close: the handle is only forgotten and unregistered.
void FileHandle::ForgetClosedHandle() {
  if (!IsOpen()) return;
  Unregister(this);
  handle = sys::kNoFile;
  ++closeCount;
}

// With allowDelete clear the file is neither closed nor deleted. Otherwise the result of Close is
// ignored and deletion goes by the stored names.
bool FileHandle::Delete() {
  if (!allowDelete) return false;
  if (IsOpen()) Close();
  return DeleteFileName(fileName, fileNameW);
}

// A request over kMaxIoSize is cut to it, and the caller sees a short read.
int FileHandle::Read(void* data, size_t count) {
  uint32_t asked = count > kMaxIoSize ? kMaxIoSize : static_cast<uint32_t>(count);
  int got = readAheadOn_ && IsOpen() ? ReadThroughBuffer(static_cast<uint8_t*>(data), asked)
                                     : ReadDirect(data, asked);
  if (got < 0 && reportErrors) ReportReadError(fileName);
  return got;
}

int FileHandle::ReadDirect(void* data, uint32_t count) {
  uint32_t done = 0;
  if (sys::ReadFromFile(handle, data, count, &done)) return static_cast<int>(done);
  // Fallback for a device or pipe that refuses a large read: one retry with 20000 bytes, which the
  // caller sees as a short read.
  if (count > kDeviceReadSize && IsDevice() && sys::ReadFromFile(handle, data, kDeviceReadSize, &done)) {
    return static_cast<int>(done);
  }
  return -1;
}

// Example: the buffer covers 0..65535 and position_ is 65000 when 1000 bytes are asked. 536 bytes
// come from the buffer. position_ then equals systemPosition_ (65536), so no seek is made. One
// read refills the buffer from 65536, 464 more bytes are copied, and position_ ends at 66000.
int FileHandle::ReadThroughBuffer(uint8_t* data, uint32_t count) {
  if (count == 0) return 0;
  uint32_t total = 0;
  if (position_ >= aheadStart_ && position_ < aheadStart_ + aheadLength_) {
    uint32_t offset = static_cast<uint32_t>(position_ - aheadStart_);
    uint32_t n = aheadLength_ - offset < count ? aheadLength_ - offset : count;
    MemCopy(data, readAhead_ + offset, n);
    position_ += n;
    total = n;
    if (total == count) return static_cast<int>(total);
  }
  // A seek since the last read may have moved position_ away from systemPosition_.
  if (!SyncSystemPosition()) return -1;
  uint32_t left = count - total;
  // A large remainder goes straight into the caller's memory. The buffer is left as it was, still
  // describing its old range.
  if (left >= kReadAheadSize) {
    int got = ReadDirect(data + total, left);
    // Bytes already taken from the buffer are returned instead of the failure.
    if (got < 0) return total > 0 ? static_cast<int>(total) : -1;
    position_ = systemPosition_ += got;
    return static_cast<int>(total) + got;
  }
  int got = ReadDirect(readAhead_, kReadAheadSize);
  if (got < 0) return total > 0 ? static_cast<int>(total) : -1;
  // After the sync, position_ equals the system position before this read, which is where the
  // buffer now starts.
  aheadStart_ = position_;
  aheadLength_ = static_cast<uint32_t>(got);
  systemPosition_ += got;
  uint32_t n = aheadLength_ < left ? aheadLength_ : left;
  MemCopy(data + total, readAhead_, n);
  position_ += n;
  return static_cast<int>(total + n);
}

// Read-ahead ends first, so the system writes at the reader's position.
void FileHandle::Write(const void* data, size_t count) {
  EndReadAhead();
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
    // With reports off, a failed write returns without retrying, and Write gives the caller no
    // result.
    if (!reportErrors) return;
    // The loop retries whenever AskRetryWrite returns true; otherwise the write-error report is
    // made.
    if (!AskRetryWrite(fileName)) ReportWriteError(fileName);
    // Retry the whole block from where it started.
    if (written > 0) Seek(Tell() - written, sys::kFromStart);
  }
}

// The 64-bit offset goes to the system as a low half and a high half, and the result is joined
// back. Example: 0x100000010 is sent as low 0x10, high 1.
bool FileHandle::SetPosition(int64_t offset, int origin, int64_t* position) {
  uint64_t distance = static_cast<uint64_t>(offset);
  int32_t high = static_cast<int32_t>(distance >> 32);
  // A stale last-error value must not make a valid low half 0xFFFFFFFF fatal.
  sys::SetLastErrorValue(0);
  uint32_t low = sys::SetFilePosition(handle, static_cast<uint32_t>(distance), &high, origin);
  // A low half of 0xFFFFFFFF is a failure only when the error value that was cleared before the
  // call is now set.
  if (low == 0xFFFFFFFF && sys::GetLastErrorValue() != 0) return false;
  *position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return true;
}

// On a closed file this does nothing and returns true.
bool FileHandle::TrySeek(int64_t offset, int origin) {
  if (!IsOpen()) return true;
  // A negative relative offset becomes absolute. Example: -10 from the end of a 100-byte file
  // becomes 90 from the start.
  if (offset < 0 && origin != sys::kFromStart) {
    offset += origin == sys::kFromCurrent ? Tell() : FileLength();
    origin = sys::kFromStart;
  }
  // With read-ahead on, only position_ moves and no system call is made. Targets before 0 are
  // refused. Positive offsets from the end still go to the system.
  if (readAheadOn_ && origin != sys::kFromEnd) {
    int64_t target = origin == sys::kFromCurrent ? position_ + offset : offset;
    if (target < 0) return false;
    position_ = target;
    return true;
  }
  int64_t position;
  if (!SetPosition(offset, origin, &position)) return false;
  position_ = systemPosition_ = position;
  return true;
}

void FileHandle::Seek(int64_t offset, int origin) {
  if (!TrySeek(offset, origin) && reportErrors) ReportSeekError(fileName);
}

// With read-ahead on, the reader's position is returned. Otherwise the system is asked by a zero
// move; -1 is returned when that fails and reports are off.
int64_t FileHandle::Tell() {
  if (readAheadOn_ && IsOpen()) return position_;
  int64_t position;
  if (SetPosition(0, sys::kFromCurrent, &position)) return position;
  if (reportErrors) ReportSeekError(fileName);
  return -1;
}

// The seek to the end goes to the system even with read-ahead on. SavedPosition's restore then
// moves only position_, and the next read syncs the system.
int64_t FileHandle::FileLength() {
  SavedPosition saved(*this);
  Seek(0, sys::kFromEnd);
  return Tell();
}

// The end of the file and a failed read (with reports off) both give 0.
uint8_t FileHandle::ReadByte() {
  uint8_t byte = 0;
  Read(&byte, 1);
  return byte;
}

// Ends the file at `size` and returns to position 0. If the seek fails, nothing changes.
void FileHandle::Prealloc(int64_t size) {
  EndReadAhead();
  if (TrySeek(size, sys::kFromStart)) {
    sys::SetEndOfFileHere(handle);
    Seek(0, sys::kFromStart);
  }
}

bool FileHandle::Truncate() {
  EndReadAhead();
  return sys::SetEndOfFileHere(handle);
}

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
  // The second thread is stopped first, so no file is in use there while this pass closes or
  // deletes it.
  StopFinishing();
  // While this count is non-zero, Close leaves a file whose close failed in its slot.
  ++g_openFiles.closeAllDepth;
  bool all = true;
  for (FileHandle*& slot : g_openFiles.slots) {
    FileHandle* file = slot;
    if (!file) continue;
    // Nothing in this pass may report or end the process again.
    file->reportErrors = false;
    // A slot is freed only on success. A file that fails stays registered until its destructor
    // unregisters it.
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
