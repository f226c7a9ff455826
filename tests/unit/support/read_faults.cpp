/*
 * Makes reads of one chosen file fail past a given offset. FailReadsPast stores the file's
 * resolved path and the offset in two file-scope values. The wrapper resolves each read's
 * descriptor through /proc/self/fd and compares it to that path. A matching read that would run
 * past the offset reports nothing read, with EIO; every other read goes on to the real function.
 */
#include "support/read_faults.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

// Empty means nothing is armed; it holds the realpath form so it can equal what readlink gives
// back.
std::string g_path;
uint64_t g_offset = 0;

// Returns the path the descriptor links to, or empty when readlink fails; the buffer keeps one
// byte back.
std::string PathOf(intptr_t fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

namespace tev::testing {

void FailReadsPast(const std::string& path, uint64_t offset) {
  char resolved[4096];
  // If realpath fails, for instance on a file not yet created, the path is kept as given.
  g_path = realpath(path.c_str(), resolved) ? resolved : path;
  g_offset = offset;
}

}  // namespace tev::testing

// tev::sys::ReadFromFile(intptr_t, void*, uint32_t, uint32_t*) as the linker names it.
extern "C" bool __real__ZN3tev3sys12ReadFromFileElPvjPj(intptr_t file, void* data, uint32_t count, uint32_t* done);

extern "C" bool __wrap__ZN3tev3sys12ReadFromFileElPvjPj(intptr_t file, void* data, uint32_t count, uint32_t* done) {
  if (!g_path.empty() && PathOf(file) == g_path) {
    const off_t at = lseek(static_cast<int>(file), 0, SEEK_CUR);
    // It checks from the current position: with offset 100 and position 90, a 16-byte read ends at
    // 106 and fails. A 10-byte read ends exactly at 100 and passes.
    if (at >= 0 && static_cast<uint64_t>(at) + count > g_offset) {
      *done = 0;
      errno = EIO;
      return false;
    }
  }
  return __real__ZN3tev3sys12ReadFromFileElPvjPj(file, data, count, done);
}
