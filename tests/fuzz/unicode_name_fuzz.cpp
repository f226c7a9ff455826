// The name field of a file block: the narrow name, a zero, the encoded
// Unicode name (or UTF-8 alone, without the zero); decoded as the header
// reader does, then made safe as the extraction does. The safe
// name must stay below the destination whatever the field held.
// Input: the name field itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "archive/archive_reader.h"
#include "base/path.h"
#include "base/strings.h"

namespace {

bool IsParentReference(const char16_t* start, const char16_t* end) {
  if (start == end || *start != u'.') return false;
  int dots = 0;
  for (const char16_t* p = start; p < end; ++p) {
    if (*p == u'.') ++dots;
    else if (*p != u' ') return false;
  }
  return dots >= 2;
}

// Walks the components as the file system resolves them from the
// destination; false when the name reaches above it or names a root or drive.
template <typename Char>
bool StaysBelow(const Char* name) {
  char16_t wide[tev::kNameBufferSize * 2];
  size_t length = 0;
  while (name[length] && length + 1 < sizeof wide / sizeof *wide) {
    wide[length] = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[length]));
    ++length;
  }
  if (length > 0 && tev::IsPathSeparator(wide[0])) return false;
  if (length > 1 && tev::IsDriveColon(wide[1])) return false;
  int depth = 0;
  const char16_t* start = wide;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && !tev::IsPathSeparator(wide[i])) continue;
    if (IsParentReference(start, wide + i) && --depth < 0) return false;
    if (wide + i > start && !IsParentReference(start, wide + i)) ++depth;
    start = wide + i + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4095) return 0;
  size_t narrowLength = 0;
  while (narrowLength < size && data[narrowLength]) ++narrowLength;
  const size_t encodedSize = narrowLength < size ? size - narrowLength - 1 : 0;

  char16_t wide[tev::kNameBufferSize];
  wide[tev::kNameBufferSize - 1] = 0xFFFF;
  if (narrowLength == size) {
    const std::string utf8(reinterpret_cast<const char*>(data), size);
    tev::Utf8ToWide(utf8.c_str(), wide, tev::kNameBufferSize - 1);
  } else {
    tev::DecodeUnicodeName(data, narrowLength, data + narrowLength + 1, encodedSize, wide, tev::kNameBufferSize);
  }
  size_t wideLength = 0;
  while (wideLength < tev::kNameBufferSize && wide[wideLength]) ++wideLength;
  if (wideLength >= tev::kNameBufferSize) std::abort();  // not terminated within the buffer

  char16_t safeWide[tev::kNameBufferSize];
  if (!StaysBelow(tev::MakeSafePath(wide, safeWide))) std::abort();

  char narrow[tev::kNameBufferSize];
  size_t n = narrowLength < tev::kNameBufferSize - 1 ? narrowLength : tev::kNameBufferSize - 1;
  for (size_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(data[i]);
  narrow[n] = 0;
  if (!StaysBelow(tev::MakeSafePath(narrow))) std::abort();
  return 0;
}
