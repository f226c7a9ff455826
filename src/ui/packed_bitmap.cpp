/*
 * Unpacks the dialogs' side picture from its packed resource, checks that the bitmap file it
 * yields has a supported uncompressed format and that all its rows lie inside it, then drops the
 * 14-byte file header. The caller gets a block that starts at the info header, plus the offset of
 * the pixel rows within that block.
 */
#include "ui/packed_bitmap.h"

#include "base/byte_order.h"
#include "base/memory.h"
#include "extract/packed_data_io.h"

namespace tev {
namespace {

constexpr size_t kFileHeadSize = 14;
constexpr size_t kInfoHeadSize = 40;

// The bitmap file's rows must lie within it: the system reads as many as its
// header says.
bool IsDrawableBitmapFile(const uint8_t* file, size_t size) {
  // Too short for both headers, or no "BM" signature.
  if (size < kFileHeadSize + kInfoHeadSize || file[0] != 'B' || file[1] != 'M') return false;
  const uint8_t* info = file + kFileHeadSize;
  uint32_t bitsOffset = LoadLe32(file + 10);
  uint32_t infoSize = LoadLe32(info);
  int32_t width = static_cast<int32_t>(LoadLe32(info + 4));
  int32_t height = static_cast<int32_t>(LoadLe32(info + 8));
  uint16_t bitCount = LoadLe16(info + 14);
  const uint32_t kUncompressed = 0;
  // The info header must lie inside the file, and only uncompressed bitmaps pass.
  if (infoSize < kInfoHeadSize || infoSize > size - kFileHeadSize || LoadLe32(info + 16) != kUncompressed) return false;
  if (bitsOffset < kFileHeadSize + infoSize || bitsOffset > size) return false;
  if (width <= 0 || width > 0xFFFF || height == 0 || height < -0xFFFF || height > 0xFFFF) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return false;
  // Each row is padded to a multiple of 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 =
  // 32 bytes per row.
  uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  // A negative height marks a top-down bitmap, and its magnitude is the row count.
  uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  return stride * rows <= size - bitsOffset;
}

}  // namespace

size_t UnpackBitmapResource(const uint8_t* resource, size_t size, DynArray<uint8_t>& dib) {
  dib.Clear();
  if (size < kPackedBitmapHeadSize) return 0;
  // The head holds the unpacked size at offset 0, the CRC-32 at offset 4 and the unpack version at
  // offset 8.
  if (!UnpackFromMemory(resource + kPackedBitmapHeadSize, size - kPackedBitmapHeadSize, resource[8],
                        LoadLe32(resource), LoadLe32(resource + 4), dib))
    return 0;
  if (!IsDrawableBitmapFile(dib.Data(), dib.Count())) {
    dib.Clear();
    return 0;
  }
  // The offset was counted from the file's start, so it moves back by the dropped file header. The
  // check above keeps it at least 40, so a successful result is never 0.
  size_t bitsOffset = LoadLe32(dib.Data() + 10) - kFileHeadSize;
  MemMove(dib.Data(), dib.Data() + kFileHeadSize, dib.Count() - kFileHeadSize);
  dib.Resize(dib.Count() - kFileHeadSize);
  return bitsOffset;
}

}  // namespace tev
