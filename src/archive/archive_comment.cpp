/*
 * Reads the archive comment, held in a "CMT" service block, into a byte array as narrow text.
 * GetArchiveComment checks the reader's hasComment flag, moves to the first block after the
 * archive block and searches for that service block. ReadCommentData then unpacks the block's data
 * and, when the block's service flags mark UTF-16LE, converts it to narrow text in place.
 * SavedPosition puts the reader back where it was once the lookup ends.
 */
#include "archive/archive_comment.h"

#include "archive/archive_reader.h"
#include "report/error_state.h"
#include "base/file_handle.h"
#include "base/strings.h"
#include "base/sys/text.h"
#include "extract/packed_data_io.h"

namespace tev {

bool GetArchiveComment(ArchiveReader& archive, DynArray<uint8_t>& comment) {
  if (!archive.hasComment) return false;
  SavedPosition saved(archive);
  // With the old-comment flag no comment is returned, but the header just past the fixed 13-byte
  // archive block is still loaded, which updates the reader's block fields.
  if (archive.mainHead.flags & kArchiveOldComment) {
    // Old-style comments inside the archive block are not supported.
    archive.Seek(archive.archiveStart + static_cast<int64_t>(kMarkerSize + kArchiveHeadSize), sys::kFromStart);
    archive.LoadBlockHeader();
    return false;
  }
  archive.Seek(archive.archiveStart + static_cast<int64_t>(kMarkerSize) + archive.mainHead.headSize,
               sys::kFromStart);
  return archive.FindServiceBlock(kCommentServiceName) != 0 && ReadCommentData(archive, comment) > 0;
}

size_t ReadCommentData(ArchiveReader& archive, DynArray<uint8_t>& comment) {
  const bool isWide = (archive.serviceHead.attributes & kCommentUtf16) != 0;
  if (archive.serviceHead.unpackedSize > kMaxCommentSize) {
    ErrorState::SetErrorCode(ExitCode::kCrcError);
    return 0;
  }
  if (!ReadServiceData(archive, &comment, nullptr)) return 0;
  if (!isWide) return comment.Count();

  // An odd trailing byte is dropped by the division. For example, 10 bytes give 5 units, so
  // capacity is 4 * 5 + 1 = 21 bytes: four narrow bytes per unit plus a terminator.
  size_t units = comment.Count() / 2;
  DynArray<char16_t> text;
  text.Resize(units + 1);
  Utf16LeToWide(comment.Data(), text.Data(), units);
  text[units] = 0;
  size_t capacity = 4 * units + 1;
  comment.Resize(capacity);
  sys::WideToNarrow(text.Data(), reinterpret_cast<char*>(comment.Data()), capacity);
  comment[capacity - 1] = 0;
  size_t length = StringLength(reinterpret_cast<const char*>(comment.Data()));
  comment.Resize(length);
  return length;
}

}  // namespace tev
