// A packed list of narrow strings, each with an optional wide form (masks
// and name lists). Strings come back in the order they were added.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/dyn_array.h"

namespace tev {

class StringList {
 public:
  // Returns the byte offset of the new string; an empty wide form is not kept.
  size_t AddString(const char* text, const char16_t* wideText = nullptr);
  void Rewind();
  // The next string and its wide form (null when it has none); false, with a
  // null narrow result, when the list is exhausted.
  bool NextString(const char** text, const char16_t** wideText);
  // NextString copied out: at most max bytes (and max units for the wide
  // form, an empty string when there is none).
  bool GetNextString(char* text, char16_t* wideText, size_t max);
  // Back to empty, memory freed.
  void ResetList();
  size_t Count() const { return count_; }

 private:
  DynArray<char> bytes_;
  size_t readOffset_ = 0;
  DynArray<char16_t> wide_;
  size_t wideReadOffset_ = 0;
  // For each string with a wide form, the byte offset of its narrow string.
  DynArray<uint32_t> wideIndex_;
  size_t wideIndexPos_ = 0;
  size_t count_ = 0;
};

}  // namespace tev
