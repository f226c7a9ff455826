#include "base/sys/process.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "base/memory.h"

namespace tev {

void* MemAlloc(size_t size) { return malloc(size ? size : 1); }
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
  return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

uint32_t GetLastErrorValue() { return static_cast<uint32_t>(errno); }
void SetLastErrorValue(uint32_t value) { errno = static_cast<int>(value); }

bool SetEnvironmentValue(const char* name, const char* value) {
  return setenv(name, value, 1) == 0;
}

int GetNtMajorVersion() { return 0; }

}  // namespace sys
}  // namespace tev
