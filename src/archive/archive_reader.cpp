/*
 * Opens archives and walks their blocks. FindMarker sets archiveStart, RecogniseArchive reads and
 * checks the archive block and looks for comment blocks, and the Find methods step from header to
 * header through LoadBlockHeader and GoToNextBlock. LoadBlockHeader sets blockStart,
 * nextBlockStart and lastBlockType, which every walk relies on. SwitchToNextVolume closes the
 * current volume, opens the next one by name or asks the user for it, and stops at the continuing
 * part of a split entry. If that fails, it reopens the previous volume at its saved position.
 */
#include "archive/archive_reader.h"

#include "report/error_state.h"
#include "report/report.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/sys/text.h"
#include "extract/extractor.h"
#include "ui/messages.h"

namespace tev {
namespace {

constexpr size_t kSearchBufferSize = 524288;  // the marker is looked for in the first 512 KiB
constexpr size_t kSearchReadSize = kSearchBufferSize - 16;
constexpr unsigned kUserBreakInterval = 128;  // headers read between two user-break checks

bool IsEntryBlock(int type) { return type == kFileBlock || type == kServiceBlock; }

}  // namespace

// Without options, password_ points at ownPassword_, so a header password asked for later is
// written into this reader.
ArchiveReader::ArchiveReader(ExtractOptions* options)
    : headerSalt{},
      marker{},
      lastBlockType(0),
      lastBlockHead{},
      mainHead{},
      fileHead{},
      endHead{},
      serviceHead{},
      blockStart(0),
      nextBlockStart(0),
      solid(false),
      hasComment(false),
      encryptedHeaders(false),
      archiveStart(0),
      headerDamaged(false),
      lastHeaderChecksum(0),
      password_(options ? options->password : ownPassword_),
      ownPassword_{} {
  // The archive block fields start out as a plain 13-byte archive block, so offsets computed from
  // mainHead.headSize are usable before any header is read.
  mainHead.blockType = kArchiveBlock;
  mainHead.headSize = kArchiveHeadSize;
  EnableReadAhead();
}

// Only the reader's own buffer is wiped; a password held in the options is left to its owner.
ArchiveReader::~ArchiveReader() { SecureWipe(ownPassword_, sizeof ownPassword_); }

// The archive starts at 0, or at the first marker found from offset 7 on.
bool ArchiveReader::FindMarker() {
  // The first seven bytes are read first, so when they are not the marker the search below starts
  // at file offset 7.
  if (Read(marker, kMarkerSize) != static_cast<int>(kMarkerSize)) return false;
  archiveStart = 0;
  if (MatchesMarker(marker)) return true;
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(kSearchBufferSize));
  if (!buffer) ReportMemoryError();
  int64_t searchStart = Tell();
  int got = Read(buffer, kSearchReadSize);
  bool found = false;
  // The bound i + 7 <= got keeps the seven reads of MatchesMarker inside the bytes actually read,
  // and the 'T' test skips most positions cheaply. For example, a marker at buffer index 100 gives
  // archiveStart = 7 + 100 = 107.
  for (int i = 0; got > 0 && i + static_cast<int>(kMarkerSize) <= got; ++i) {
    if (buffer[i] == 'T' && MatchesMarker(buffer + i)) {
      archiveStart = static_cast<int32_t>(searchStart + i);
      // Reading the marker again leaves the position just past it, where the archive block header
      // begins.
      Seek(archiveStart, 0);
      found = Read(marker, kMarkerSize) == static_cast<int>(kMarkerSize);
      break;
    }
  }
  MemFree(buffer);
  return found;
}

bool ArchiveReader::RecogniseArchive(bool tolerateBadMainHeader) {
  if (!FindMarker()) return false;
  // The first block must be a readable archive block.
  if (LoadBlockHeader() == 0 || lastBlockType != kArchiveBlock) return false;
  // A header that failed or was not an archive block has already ended the call, so mainHead now
  // holds what was just read.
  GoToNextBlock();
  // lastHeaderChecksum is computed by LoadBlockHeader over every byte taken. RequireArchive(true),
  // used for later volumes, goes on after reporting a mismatch.
  if (lastHeaderChecksum != mainHead.headChecksum) {
    ReportMessage(kMsgArchiveHeaderCorrupt, nullptr);
    if (!tolerateBadMainHeader) return false;
  }
  solid = (mainHead.flags & kArchiveSolid) != 0;
  hasComment = (mainHead.flags & kArchiveOldComment) != 0;
  encryptedHeaders = (mainHead.flags & kArchiveEncryptedHeaders) != 0;
  // A newer cipher version than 36 is refused with a warning code, before any header is deciphered
  // with it.
  if (mainHead.encryptionVersion > kMaxEncryptionVersion) {
    ErrorState::SetErrorCode(ExitCode::kWarning);
    return false;
  }
  // The scan can set hasComment even when the archive block has no old-comment flag.
  ScanForComment();
  return true;
}

// Service blocks right after the archive block may hold the comment; an
// archive with encrypted headers asks for the password here.
void ArchiveReader::ScanForComment() {
  // LoadBlockHeader overwrites blockStart and nextBlockStart, so they are saved by hand.
  // lastBlockType and serviceHead keep what the scan read last.
  SavedPosition saved(*this);
  int64_t savedBlockStart = blockStart;
  int64_t savedNextBlockStart = nextBlockStart;
  // The scan stops at the first block that is not a service block, or at a header that fails. The
  // IsOpen test covers a failed encrypted header check, which closes the file.
  while (IsOpen() && LoadBlockHeader() != 0 && lastBlockType == kServiceBlock) {
    if (StringsEqual(serviceHead.name, kCommentServiceName)) hasComment = true;
    GoToNextBlock();
  }
  blockStart = savedBlockStart;
  nextBlockStart = savedNextBlockStart;
}

bool ArchiveReader::OpenArchiveReporting(const char* name, const char16_t* nameW) {
  if (!OpenReporting(name, nameW)) return false;
  if (!RecogniseArchive(false)) {
    ReportMessage(kMsgUnknownFormat, nullptr);
    Close();
    return false;
  }
  return true;
}

// The program exits when the file is not a recognisable archive, so the caller never sees a
// failure.
void ArchiveReader::RequireArchive(bool tolerateBadMainHeader) {
  if (RecogniseArchive(tolerateBadMainHeader)) return;
  ReportMessage(kMsgUnknownFormat, nullptr);
  Exit(ExitCode::kFatalError);
}

void ArchiveReader::GoToNextBlock() { Seek(nextBlockStart, 0); }

size_t ArchiveReader::FindBlockOfType(int blockType) {
  // Counting from 1 makes the first user-break check happen on the 128th header read and then on
  // every 128th after it.
  for (unsigned count = 1;; ++count) {
    if (count % kUserBreakInterval == 0) CheckUserBreak();
    size_t size = LoadBlockHeader();
    if (size == 0) return 0;
    // The type test comes before the end test, so asking for kEndBlock returns the end block's
    // header size.
    if (lastBlockType == blockType) return size;
    if (lastBlockType == kEndBlock) return 0;
    GoToNextBlock();
  }
}

size_t ArchiveReader::FindServiceBlock(const char* name) {
  for (;;) {
    size_t size = LoadBlockHeader();
    // Unlike FindBlockOfType, this loop makes no user-break checks.
    if (size == 0 || lastBlockType == kEndBlock) return 0;
    if (lastBlockType == kServiceBlock && StringsEqual(serviceHead.name, name)) return size;
    GoToNextBlock();
  }
}

// Opens the volume after `previousName`; asks the user when it is missing.
// A name that does not move on is refused: it would read one volume for ever.
bool ArchiveReader::OpenNextVolumeFile(const char* previousName) {
  const bool newNaming = (mainHead.flags & kArchiveNewVolumeNaming) != 0;
  char name[kNameBufferSize];
  CopyTruncated(name, previousName, kNameBufferSize);
  // A name that cannot advance, or does not change, is refused before anything is opened.
  if (!AdvanceVolumeName(name, kNameBufferSize, !newNaming) || StringsEqual(name, previousName)) return false;
  if (Open(name, nullptr)) return true;
  // When the archive uses the new volume naming and the name built from it does not open, the
  // old-style name is tried too.
  if (newNaming) {
    char oldName[kNameBufferSize];
    CopyTruncated(oldName, previousName, kNameBufferSize);
    if (AdvanceVolumeName(oldName, kNameBufferSize, true) && !StringsEqual(oldName, previousName) && Open(oldName, nullptr))
      return true;
  }
  while (AskNextVolume(name)) {
    // AskNextVolume is passed the name buffer and is called again until a name that differs from
    // the previous one opens, or until it returns false.
    if (!StringsEqual(name, previousName) && Open(name, nullptr)) return true;
  }
  return false;
}

bool ArchiveReader::SwitchToNextVolume(PackedDataIO* io) {
  // The split entry's block type is taken before the volume changes. hd keeps referring to the
  // same record, which FindBlockOfType later refills from the new volume.
  const int splitType = lastBlockType;
  FileEntryHead& hd = splitType == kServiceBlock ? serviceHead : fileHead;
  const bool splitHeader = IsEntryBlock(splitType) && (hd.flags & kFileContinuedInNext);
  // splitPartCrc is a running CRC register, reset to 0xFFFFFFFF for each part. Its complement is
  // compared with the stored checksum, unless the unpack version is below 20 or the stored value
  // is 0xFFFFFFFF.
  if (io && splitHeader && hd.unpackVersion >= kPackedCrcVersion && hd.fileChecksum != 0xFFFFFFFF &&
      io->splitPartCrc != ~hd.fileChecksum)
    ReportMessage(kMsgPackedCrcFailed, hd.name);

  // The offset and names are kept so that a failed switch can reopen this volume where it stopped.
  int64_t position = Tell();
  char previousName[kNameBufferSize];
  char16_t previousNameW[kNameBufferSize];
  CopyTruncated(previousName, fileName, kNameBufferSize);
  CopyWideTruncated(previousNameW, fileNameW, kNameBufferSize);
  Close();
  bool switched = OpenNextVolumeFile(previousName);
  if (switched) {
    RequireArchive(true);
    // A split entry must be found again in the new volume and must carry the
    // continued-from-previous flag. Otherwise only the first block after the archive block is
    // loaded, so lastBlockType describes the new volume. A missing block or flag counts as a
    // failed switch.
    LogLine(LoadMessage(kMsgExtractingFrom), GetNamePart(fileName));
    // The entry must go on in the new volume, marked as a continuation.
    if (splitHeader)
      switched = FindBlockOfType(splitType) != 0 && (hd.flags & kFileContinuedFromPrevious);
    else
      LoadBlockHeader();
  }
  if (!switched) {
    ReportMessage(kMsgVolumeAbsent, nullptr);
    Close();
    // The wide name is passed only when it is not empty.
    if (Open(previousName, previousNameW[0] ? previousNameW : nullptr)) Seek(position, sys::kFromStart);
    return false;
  }
  if (lastBlockType == kFileBlock) {
    NormalizeAttributes(fileHead);
    // nextBlockStart minus the packed size is the start of the entry's packed data. For example, a
    // header at 20 with headSize 60 and 1000 packed bytes gives next = 1080, and the seek goes to
    // 80.
    Seek(nextBlockStart - static_cast<int64_t>(fileHead.packedSize64), sys::kFromStart);
    // The entry goes on being read: its name serves messages, like the first part's.
    if (io) sys::OemToAnsi(fileHead.name, fileHead.name, sizeof fileHead.name);
  }
  if (io) {
    // The flag is read from the new volume's header, so it says whether the data runs on past this
    // volume too.
    io->continuesInNextVolume = splitHeader && (hd.flags & kFileContinuedInNext);
    if (splitHeader) io->packedLeft = static_cast<int64_t>(hd.packedSize64);
    io->archiveSize = FileLength();
    io->packedRead = 0;
    // The CRC register starts fresh for the packed data of the new part.
    io->splitPartCrc = 0xFFFFFFFF;
  }
  return true;
}

}  // namespace tev
