/*
 * Implements the file interface with POSIX file descriptors held in FileRef. Names go through
 * ToPosixPath, and opens, reads and writes repeat when interrupted by a signal (EINTR). An opened
 * folder is closed and refused. SetFilePosition splits 64-bit positions into halves as the
 * interface describes, and failures leave errno for GetLastErrorValue.
 */
#include "base/sys/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sys/names_posix.h"

namespace tev::sys {

namespace {

int Fd(FileRef file) { return static_cast<int>(file); }

// O_CLOEXEC keeps the descriptor out of programs started by exec; mode 0666, narrowed by the
// umask, applies only when O_CREAT creates the file.
FileRef OpenPath(const char* name, const char16_t* wideName, int flags) {
  char path[kPosixPathSize];
  if (!ToPosixPath(name, wideName, path, sizeof path)) return kNoFile;
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  // The system this mirrors cannot open a folder as a file.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    // errno is set after close, so the caller sees EISDIR.
    errno = EISDIR;
    return kNoFile;
  }
  return fd;
}

}  // namespace

// The sharing flag is ignored.
FileRef OpenExistingFile(const char* name, const char16_t* wideName, bool forUpdate, bool) {
  return OpenPath(name, wideName, forUpdate ? O_RDWR : O_RDONLY);
}

FileRef CreateOrTruncateFile(const char* name, const char16_t* wideName) {
  return OpenPath(name, wideName, O_RDWR | O_CREAT | O_TRUNC);
}

FileRef CreateNewFile(const char* name, const char16_t* wideName) {
  return OpenPath(name, wideName, O_RDWR | O_CREAT | O_EXCL);
}

bool CloseFile(FileRef file) { return close(Fd(file)) == 0; }

bool ReadFromFile(FileRef file, void* data, uint32_t count, uint32_t* done) {
  ssize_t n;
  do {
    n = read(Fd(file), data, count);
  } while (n < 0 && errno == EINTR);
  *done = n > 0 ? static_cast<uint32_t>(n) : 0;
  return n >= 0;
}

bool WriteToFile(FileRef file, const void* data, uint32_t count, uint32_t* done) {
  ssize_t n;
  do {
    n = write(Fd(file), data, count);
  } while (n < 0 && errno == EINTR);
  *done = n > 0 ? static_cast<uint32_t>(n) : 0;
  return n >= 0;
}

uint32_t SetFilePosition(FileRef file, uint32_t low, int32_t* high, int origin) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) {
    errno = EINVAL;
    return 0xFFFFFFFF;
  }
  // Rejoins the signed distance: high -1 and low 0xFFFFFFF6 give -10.
  int64_t distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) | low);
  off_t position = lseek(Fd(file), static_cast<off_t>(distance), kWhence[origin]);
  if (position < 0) return 0xFFFFFFFF;
  *high = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
  return static_cast<uint32_t>(position);
}

bool SetEndOfFileHere(FileRef file) {
  off_t position = lseek(Fd(file), 0, SEEK_CUR);
  // Past the end, ftruncate extends the file with zeros.
  return position >= 0 && ftruncate(Fd(file), position) == 0;
}

bool SetOpenFileTimes(FileRef file, const uint64_t* creation, const uint64_t* access,
                      const uint64_t* write) {
  (void)creation;  // POSIX keeps no settable creation time
  timespec times[2];
  ToUnixTime(access, &times[0]);
  ToUnixTime(write, &times[1]);
  return futimens(Fd(file), times) == 0;
}

bool IsCharDeviceOrPipe(FileRef file) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) return false;
  // Sockets count as well as devices and pipes.
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

}  // namespace tev::sys
