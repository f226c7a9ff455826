// Process-heap memory and raw byte operations for the whole core.
// Core code uses these instead of the C library, so the stub needs no runtime.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <new>  // placement new only; header-only, needs no runtime

namespace tev {

// Heap wrappers: null on failure, never report (callers decide).
void* MemAlloc(size_t size);
// Whole pages from the system for the large model heaps: zero-filled and
// touched only when used. Null on failure.
void* MemAllocPages(size_t size);
void MemFreePages(void* block, size_t size);
void MemFree(void* block);
void* MemRealloc(void* block, size_t size);

inline void MemCopy(void* dst, const void* src, size_t n) { __builtin_memcpy(dst, src, n); }
inline void MemMove(void* dst, const void* src, size_t n) { __builtin_memmove(dst, src, n); }
inline void MemSet(void* dst, int value, size_t n) { __builtin_memset(dst, value, n); }
inline int MemCompare(const void* a, const void* b, size_t n) { return __builtin_memcmp(a, b, n); }

// Overwrites secrets; the compiler may not drop these stores.
void SecureWipe(void* block, size_t n);

// Wipes a local secret when it goes out of scope.
class ScopedWipe {
 public:
  ScopedWipe(void* block, size_t n) : block_(block), size_(n) {}
  ~ScopedWipe() { SecureWipe(block_, size_); }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  void* block_;
  size_t size_;
};

}  // namespace tev
