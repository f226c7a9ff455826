// Storage for the compressor's big tables: aligned to large pages and
// advised before first use, so the first touch already gets large pages.
#pragma once
#include <stddef.h>

#include <new>
#include <vector>

#include "base/sys/large_pages.h"

namespace tev {

template <class T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(size_t n) {
    size_t size = (n * sizeof(T) + sys::kLargePageSize - 1) / sys::kLargePageSize * sys::kLargePageSize;
    void* block = ::operator new(size, std::align_val_t(sys::kLargePageSize));
    sys::AdviseLargePages(block, size);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { ::operator delete(block, std::align_val_t(sys::kLargePageSize)); }

  template <class U>
  bool operator==(const LargePageAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const LargePageAllocator<U>&) const { return false; }
};

template <class T>
using LargeTable = std::vector<T, LargePageAllocator<T>>;

}  // namespace tev
