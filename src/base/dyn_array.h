// Growable arrays of bytes, 16-bit units and 32-bit integers on the process
// heap. Appends grow the capacity by a quarter plus 32 elements (or straight
// to the needed count when that is more), so repeated single appends stay
// cheap; the capacity never shrinks while the array lives.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "report/report.h"
#include "base/memory.h"

namespace tev {

template <typename T>
class DynArray {
 public:
  constexpr DynArray() = default;
  ~DynArray() { Clear(); }
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;

  T* Data() { return data_; }
  const T* Data() const { return data_; }
  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  // Adds n elements (uninitialised) at the end; out of memory is fatal.
  void Grow(size_t n) {
    if (n > kMaxCount - count_) ReportMemoryError();
    size_t newCount = count_ + n;
    if (newCount > capacity_) {
      size_t newCapacity = capacity_ + capacity_ / 4 + 32;
      if (newCapacity < newCount || newCapacity > kMaxCount) newCapacity = newCount;
      void* block = MemRealloc(data_, newCapacity * sizeof(T));
      if (!block) ReportMemoryError();
      data_ = static_cast<T*>(block);
      capacity_ = newCapacity;
    }
    count_ = newCount;
  }

  // Shrinking only lowers the count; the data and the capacity stay.
  void Resize(size_t n) {
    if (n > capacity_) {
      Grow(n - count_);
    } else {
      count_ = n;
    }
  }

  void PushByte(T value) {
    static_assert(sizeof(T) == 1, "PushByte is for byte arrays");
    Grow(1);
    data_[count_ - 1] = value;
  }

  // Replaces the contents with exactly n fresh (uninitialised) elements.
  void AllocExact(size_t n) {
    Clear();
    if (n > kMaxCount) ReportMemoryError();
    data_ = static_cast<T*>(MemAlloc(n * sizeof(T)));
    if (!data_ && n > 0) ReportMemoryError();
    count_ = capacity_ = n;
  }

  void Clear() {
    MemFree(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
  }

  void CopyFrom(const DynArray& other) {
    if (&other == this) return;
    Clear();
    Resize(other.count_);
    if (count_) MemCopy(data_, other.data_, count_ * sizeof(T));
  }

 private:
  // Keeps every byte size representable, so size arithmetic cannot wrap.
  static constexpr size_t kMaxCount = (static_cast<size_t>(-1) / 2) / sizeof(T);

  T* data_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tev
