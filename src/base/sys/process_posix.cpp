/*
 * Supplies the memory functions and the process interface on POSIX. Byte allocations use malloc,
 * and page blocks use anonymous mmap with a large-page hint. The rest wraps exit, the monotonic
 * clock, errno, the environment and sleeping.
 */
#include "base/sys/process.h"

#include <errno.h>
#include <string.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/memory.h"

namespace tev {

// Size 0 is raised to 1, so a successful call never returns null.
void* MemAlloc(size_t size) { return malloc(size ? size : 1); }
void* MemAllocPages(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // The model reaches all over its heap: large pages spare most TLB misses.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}
void MemFreePages(void* block, size_t size) {
  // size must be the one given to MemAllocPages.
  if (block) munmap(block, size);
}
void MemFree(void* block) { free(block); }
void* MemRealloc(void* block, size_t size) { return realloc(block, size ? size : 1); }

namespace sys {

void EndProcess(int code) {
  // Exit codes are bytes on POSIX, as they are for most Windows callers.
  _exit(code & 0xFF);
}

uint32_t GetTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The count wraps at 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

uint32_t GetLastErrorValue() { return static_cast<uint32_t>(errno); }
void SetLastErrorValue(uint32_t value) { errno = static_cast<int>(value); }

bool SetEnvironmentValue(const char* name, const char* value) {
  return setenv(name, value, 1) == 0;
}

// With HOME set to "/h", "%HOME%/x" gives "/h/x". With A unset and B set to "1", "%A%B%" gives
// "%A1". A lone "%" is copied.
bool ExpandEnvironmentText(const char* text, char* out, size_t outSize) {
  size_t used = 0;
  auto append = [&](const char* from, size_t count) {
    // The terminator needs room too, so used + count must stay below outSize.
    if (used + count >= outSize) return false;
    MemCopy(out + used, from, count);
    used += count;
    return true;
  };
  const char* p = text;
  bool fits = true;
  while (*p && fits) {
    const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
    if (!close) {
      fits = append(p, 1);
      ++p;
      continue;
    }
    std::string name(p + 1, close);
    const char* value = name.empty() ? nullptr : getenv(name.c_str());
    if (value) {
      fits = append(value, strlen(value));
      p = close + 1;
    } else {
      // Unknown: the first percent sign stays, the second may open the next name.
      fits = append(p, static_cast<size_t>(close - p));
      // The second percent sign is read again as a possible opening.
      p = close;
    }
  }
  if (!fits) {
    if (outSize > 0) out[0] = 0;
    return false;
  }
  out[used] = 0;
  return true;
}

void Pause(uint32_t milliseconds) {
  timespec duration = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  // Resumes with the remaining time after each signal.
  while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
  }
}

// No NT here.
int GetNtMajorVersion() { return 0; }

}  // namespace sys
}  // namespace tev
