// The few runtime pieces the compiler expects: the memory primitives it may
// emit calls to, the stack probe for large frames, and the C++ allocation
// operators on the process heap.
#include <windows.h>

#include "report/report.h"
#include "base/memory.h"

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    d += n;
    s += n;
    while (n--) *--d = *--s;
  }
  return dst;
}

void* memset(void* dst, int value, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  while (n--) *d++ = static_cast<unsigned char>(value);
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  auto* p = static_cast<const unsigned char*>(a);
  auto* q = static_cast<const unsigned char*>(b);
  for (; n; --n, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

size_t strlen(const char* s) {
  const char* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

void __cxa_pure_virtual() { tev::Exit(tev::ExitCode::kFatalError); }

}  // extern "C"

// Called before a frame of more than a page is opened (size in eax): touches
// each page of it in order from the top, so the guard page below the stack
// grows it one page at a time instead of being skipped. Keeps every register.
asm(R"(
  .text
  .globl ___chkstk_ms
___chkstk_ms:
  pushl %ecx
  pushl %eax
  leal 12(%esp), %ecx
1:
  cmpl $0x1000, %eax
  jb 2f
  subl $0x1000, %ecx
  orl $0, (%ecx)
  subl $0x1000, %eax
  jmp 1b
2:
  subl %eax, %ecx
  orl $0, (%ecx)
  popl %eax
  popl %ecx
  ret
)");

namespace {
// A failed allocation is always fatal; callers of new never see null.
void* AllocateOrDie(size_t size) {
  void* p = tev::MemAlloc(size ? size : 1);
  if (!p) tev::ReportMemoryError();
  return p;
}
}  // namespace

void* operator new(size_t size) { return AllocateOrDie(size); }
void* operator new[](size_t size) { return AllocateOrDie(size); }
void operator delete(void* p) noexcept { tev::MemFree(p); }
void operator delete[](void* p) noexcept { tev::MemFree(p); }
void operator delete(void* p, size_t) noexcept { tev::MemFree(p); }
void operator delete[](void* p, size_t) noexcept { tev::MemFree(p); }
