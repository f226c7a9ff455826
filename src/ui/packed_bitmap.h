// The dialogs' side picture is kept packed in the stub: a resource holding
// the bitmap file's size and CRC-32 (4 bytes each, little-endian), the unpack
// version (1 byte) and the file packed by our own LZ coder. res/make-images.sh
// writes it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/dyn_array.h"

namespace tev {

constexpr size_t kPackedBitmapHeadSize = 9;

// Unpacks the resource into `dib`: a BITMAPINFO (header and colours) followed
// by uncompressed pixel rows. Returns where the rows start, or 0 (dib empty)
// when the resource is damaged or holds no such bitmap.
size_t UnpackBitmapResource(const uint8_t* resource, size_t size, DynArray<uint8_t>& dib);

}  // namespace tev
