/*
 * Stores every narrow string back to back in one byte array and the wide forms back to back in a
 * second array. They are linked through wideIndex_, which holds the narrow offset of each string
 * that has a wide form. NextString walks both arrays with separate cursors and pairs a narrow
 * string with the next wide one only when its offset equals the next index entry. Strings
 * therefore come back in the order they were added, and Rewind must reset all three cursors
 * together.
 */
#include "base/string_list.h"

#include "base/memory.h"
#include "base/strings.h"

namespace tev {

size_t StringList::AddString(const char* text, const char16_t* wideText) {
  size_t offset = bytes_.Count();
  size_t length = StringLength(text) + 1;
  bytes_.Grow(length);
  MemCopy(bytes_.Data() + offset, text, length);
  if (wideText && *wideText) {
    wideIndex_.Grow(1);
    wideIndex_[wideIndex_.Count() - 1] = static_cast<uint32_t>(offset);
    size_t wideOffset = wide_.Count();
    size_t wideLength = WideLength(wideText) + 1;
    wide_.Grow(wideLength);
    MemCopy(wide_.Data() + wideOffset, wideText, wideLength * sizeof(char16_t));
  }
  ++count_;
  return offset;
}

void StringList::Rewind() {
  readOffset_ = 0;
  wideReadOffset_ = 0;
  wideIndexPos_ = 0;
}

bool StringList::NextString(const char** text, const char16_t** wideText) {
  if (readOffset_ >= bytes_.Count()) {
    *text = nullptr;
    if (wideText) *wideText = nullptr;
    return false;
  }
  const char* narrow = bytes_.Data() + readOffset_;
  const char16_t* wide = nullptr;
  // Wide forms lie in the same order as their narrow strings, so only the next index entry can
  // match; a string without one leaves wideIndexPos_ and wideReadOffset_ where they are.
  if (wideIndexPos_ < wideIndex_.Count() && wideIndex_[wideIndexPos_] == readOffset_) {
    ++wideIndexPos_;
    wide = wide_.Data() + wideReadOffset_;
    wideReadOffset_ += WideLength(wide) + 1;
  }
  readOffset_ += StringLength(narrow) + 1;
  *text = narrow;
  if (wideText) *wideText = wide;
  return true;
}

bool StringList::GetNextString(char* text, char16_t* wideText, size_t max) {
  const char* narrow;
  const char16_t* wide;
  if (!NextString(&narrow, &wide)) return false;
  CopyBounded(text, narrow, max);
  if (wideText) {
    // A string without a wide form yields an empty wide string rather than leaving the caller's
    // buffer unchanged.
    CopyWideBounded(wideText, wide ? wide : u"", max);
  }
  return true;
}

void StringList::ResetList() {
  Rewind();
  bytes_.Clear();
  wide_.Clear();
  wideIndex_.Clear();
  count_ = 0;
}

}  // namespace tev
