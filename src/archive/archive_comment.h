// The archive comment (the self-extractor's script), stored in a "CMT"
// service block as text or as UTF-16LE.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/dyn_array.h"

namespace tev {

class ArchiveReader;

// True when `comment` (empty on entry) now holds the comment, at least one byte.
bool GetArchiveComment(ArchiveReader& archive, DynArray<uint8_t>& comment);
// Unpacks the "CMT" block just read as narrow text; its length, 0 on failure.
size_t ReadCommentData(ArchiveReader& archive, DynArray<uint8_t>& comment);

}  // namespace tev
