// The one file object of the program. Every open file is also entered in a
// process-wide registry so that a fatal end (CloseAll, from Exit) can close
// them all and delete the outputs that were created and not finished.
//
// While reportErrors is set, failures end the process through the report
// operations: reads, seeks, position queries and closes with code 2, writes
// after a Retry/Cancel question with code 5. With it clear they come back to
// the caller.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/sys/file.h"
#include "base/time_record.h"

namespace tev {

constexpr size_t kFileNameSize = 1024;  // 1023 characters and the terminator

class FileHandle {
 public:
  FileHandle();
  // An open file created for writing is deleted (unfinished output); any
  // other open file is closed.
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Names longer than 1023 characters are refused. On failure the previous
  // handle and names stay.
  bool Open(const char* name, const char16_t* wideName, bool forUpdate = false,
            bool shared = false);
  // Read-only Open that logs "Cannot open %s" on failure.
  bool OpenReporting(const char* name, const char16_t* wideName);
  // Creates or truncates for reading and writing.
  bool Create(const char* name, const char16_t* wideName);
  // Creates a file where nothing of that name exists; sets createdNew.
  bool CreateNew(const char* name, const char16_t* wideName);
  // Create that sets exit code 9 and logs "Cannot create %s" on failure.
  bool CreateReporting(const char* name, const char16_t* wideName);

  // True when nothing was open; closeCount grows in every case.
  bool Close();
  // Moves the open file, its names, flags and registration to `to` (closed);
  // this object ends closed.
  void HandOver(FileHandle& to);
  // For a handle closed elsewhere: this object ends closed, as after Close.
  void ForgetClosedHandle();
  // Closes and deletes the file by name; does nothing while allowDelete is clear.
  bool Delete();

  // One read: the bytes read (short or 0 at the end), or -1 on failure.
  int Read(void* data, size_t count);
  // Writes every byte; a failure (also a short write) asks Retry/Cancel.
  void Write(const void* data, size_t count);
  // Origins: sys::kFromStart, kFromCurrent, kFromEnd.
  void Seek(int64_t offset, int origin);
  bool TrySeek(int64_t offset, int origin);
  int64_t Tell();
  int64_t FileLength();
  // 0 when nothing could be read.
  uint8_t ReadByte();

  // Gives the file its final size before its data is written from position 0.
  void Prealloc(int64_t size);
  // Ends the file at the current position.
  bool Truncate();
  // A null time, or one with year 0, stays unchanged.
  void SetOpenFileTime(const TimeRecord* modification, const TimeRecord* creation,
                       const TimeRecord* access);
  bool SetAttributesByName(uint32_t attributes);
  // A character device or a pipe.
  bool IsDevice();

  bool IsOpen() const { return handle != sys::kNoFile; }

  // Serves reads of less than kReadAheadSize bytes from a buffer filled by
  // one system read, and keeps the position here: a file read in many small
  // pieces (an archive's headers and small entries) then costs one system
  // call per buffer instead of a read and a seek per piece. For files that
  // are only read; a write, a cut or a preallocation ends it.
  void EnableReadAhead();
  static constexpr uint32_t kReadAheadSize = 0x10000;

  sys::FileRef handle;
  bool createdForWrite;  // decides whether destruction and CloseAll delete the file
  bool createdNew;       // no file of that name existed before
  bool allowDelete;
  bool reportErrors;
  char fileName[kFileNameSize];
  char16_t fileNameW[kFileNameSize];
  uint32_t closeCount;  // lets SavedPosition notice a close in between

 private:
  // fileName becomes the narrow name, or the wide one converted when there
  // is none; fileNameW the wide name or empty.
  void StoreNames(const char* name, const char16_t* wideName);
  void WriteBlock(const void* data, uint32_t count);
  // A file just created (or, when `created` is kNoFile, a failed attempt's
  // names) taken over as this object's.
  bool TakeCreated(sys::FileRef created, const char* name, const char16_t* wideName, bool isNew);
  // Moves by offset from origin; *position receives the new position.
  bool SetPosition(int64_t offset, int origin, int64_t* position);
  // One system read with the fallback for devices; -1 on failure.
  int ReadDirect(void* data, uint32_t count);
  int ReadThroughBuffer(uint8_t* data, uint32_t count);
  // Puts the system's position where the reader's is.
  bool SyncSystemPosition();
  void EndReadAhead();

  uint8_t* readAhead_ = nullptr;
  bool readAheadOn_ = false;
  int64_t aheadStart_ = 0;     // file position of readAhead_[0]
  uint32_t aheadLength_ = 0;   // valid bytes in readAhead_
  int64_t position_ = 0;       // the reader's position while read-ahead is on
  int64_t systemPosition_ = 0; // the system's position then
};

// Closes every registered file, deleting those created for writing, with
// error reports turned off. True when every one was closed or deleted.
bool CloseAll();

// Restores a file's position at the end of a scope, unless the file was
// closed meanwhile (it may have been reopened as another volume).
class SavedPosition {
 public:
  explicit SavedPosition(FileHandle& file)
      : file_(file), position_(file.Tell()), closeCount_(file.closeCount) {}
  ~SavedPosition() {
    if (file_.closeCount == closeCount_) file_.Seek(position_, sys::kFromStart);
  }
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

 private:
  FileHandle& file_;
  int64_t position_;
  uint32_t closeCount_;
};

}  // namespace tev
