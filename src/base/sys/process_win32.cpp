/*
 * Thin Win32 wrappers for heap and page allocation, process exit, tick count, last-error access,
 * environment variables, sleeping and an NT version probe. Heap calls share one process-heap
 * handle, fetched lazily; page blocks come straight from the virtual-memory allocator.
 */
#include <windows.h>

#include "base/memory.h"
#include "base/sys/process.h"

namespace tev {

namespace {

// The process heap never changes: asked for once, not on every allocation.
HANDLE g_heap;

HANDLE Heap() {
  // Filled on the first allocation, free or reallocation that needs it.
  if (!g_heap) g_heap = GetProcessHeap();
  return g_heap;
}

}  // namespace

void* MemAlloc(size_t size) { return HeapAlloc(Heap(), 0, size); }
void* MemAllocPages(size_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }
// The size goes unused: MEM_RELEASE takes a size of 0 and frees the whole reservation.
void MemFreePages(void* block, size_t) {
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}
void MemFree(void* block) {
  if (block) HeapFree(Heap(), 0, block);
}
void* MemRealloc(void* block, size_t size) {
  // HeapReAlloc needs an existing block, so a null one becomes a fresh allocation, as realloc
  // does.
  if (!block) return MemAlloc(size);
  return HeapReAlloc(Heap(), 0, block, size);
}

namespace sys {

void EndProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

uint32_t GetTickCount() { return ::GetTickCount(); }

uint32_t GetLastErrorValue() { return ::GetLastError(); }
void SetLastErrorValue(uint32_t value) { ::SetLastError(value); }

bool SetEnvironmentValue(const char* name, const char* value) {
  return ::SetEnvironmentVariableA(name, value) != 0;
}

bool ExpandEnvironmentText(const char* text, char* out, size_t outSize) {
  DWORD needed = ::ExpandEnvironmentStringsA(text, out, static_cast<DWORD>(outSize));
  // The count includes the terminator, so a count above outSize means the text did not fit (e.g.
  // 12 needed with outSize 10); out is then emptied.
  if (needed == 0 || needed > outSize) {
    if (outSize > 0) out[0] = 0;
    return false;
  }
  return true;
}

void Pause(uint32_t milliseconds) { ::Sleep(milliseconds); }

int GetNtMajorVersion() {
  // Asked once; the answer decides where the wide file functions are used.
  static bool asked;
  static int cached;
  if (!asked) {
    OSVERSIONINFOA info;
    MemSet(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    bool nt = GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    // 0 marks a system outside the NT family or a failed query, so callers test for a result above
    // 0.
    cached = nt ? static_cast<int>(info.dwMajorVersion) : 0;
    asked = true;
  }
  return cached;
}

}  // namespace sys
}  // namespace tev
