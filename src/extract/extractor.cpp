#include "extract/extractor.h"

#include "report/error_state.h"
#include "report/report.h"
#include "report/run_state.h"
#include "base/dir_scanner.h"
#include "base/file_finisher.h"
#include "base/file_handle.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/sys/dir.h"
#include "base/sys/text.h"
#include "extract/file_creation.h"
#include "extract/security_streams.h"
#include "ui/messages.h"

namespace tev {
namespace {

constexpr uint64_t kPreallocRatio = 2048;             // more than this unpacked per packed byte: no preallocation
constexpr uint64_t kPreallocSmallSize = 100000000;  // always preallocated below this, unless damaged
// Smaller files gain nothing from it: setting and cutting the size costs
// more system calls than the file's own writes.
constexpr uint64_t kPreallocMinSize = 1 << 20;

bool MatchesAnyMask(StringList& masks, const char* name) {
  char mask[kNameBufferSize];
  masks.Rewind();
  while (masks.GetNextString(mask, nullptr, kNameBufferSize))
    if (MatchNameToMask(mask, name)) return true;
  return false;
}

// prefix + name; false when that does not fit (a cut name is another file).
bool JoinPath(char* dst, const char* prefix, const char* name, size_t capacity) {
  size_t prefixLength = StringLength(prefix);
  if (prefixLength >= capacity) return false;
  MemCopy(dst, prefix, prefixLength);
  return CopyTruncated(dst + prefixLength, name, capacity - prefixLength);
}

// The wide prefix, or the narrow one converted when there is none, + name.
bool JoinWidePath(char16_t* dst, const char16_t* prefixW, const char* prefix, const char16_t* name,
                  size_t capacity) {
  if (prefixW[0]) {
    if (!CopyWideTruncated(dst, prefixW, capacity)) return false;
  } else if (!sys::NarrowToWide(prefix, dst, capacity)) {
    return false;
  }
  size_t prefixLength = WideLength(dst);
  return CopyWideTruncated(dst + prefixLength, name, capacity - prefixLength);
}

}  // namespace

bool IsSupportedMethod(const FileEntryHead& head) {
  if (head.method == kMethodStored) return true;
  return head.method > kMethodStored && head.method <= kMethodBest &&
         (head.unpackVersion == kUnpackVersion29 || head.unpackVersion == kUnpackVersion36);
}

// What ProcessHeader decides about one file or folder entry.
struct Extractor::Entry {
  char arcFileName[kNameBufferSize];
  char16_t arcFileNameW[kNameBufferSize];
  bool extractThis;
  bool nameRefused;  // no safe name below the destination: reported, never created
  bool extractActual;
  bool skipping;
  bool noOutput;
};

Extractor::Extractor()
    : extractedCount(0),
      arcName{},
      arcNameW{},
      password{},
      lastEntryExtracted(false),
      avSeen(false),
      passedOverServiceBlocks(0),
      destName{},
      destNameW{},
      decoder(this) {
  decoder.Init();
}

Extractor::~Extractor() { SecureWipe(password, sizeof password); }

void Extractor::ExtractAll(ExtractOptions& options) {
  options.archiveNames.Rewind();
  while (options.archiveNames.GetNextString(arcName, arcNameW, kNameBufferSize)) {
    arcName[kNameBufferSize - 1] = 0;
    arcNameW[kNameBufferSize - 1] = 0;
    ExtractOneArchive(options);
  }
  FinishQueuedFiles();
  StopFinishing();
  SetPendingFolderTimes();
  if (extractedCount == 0) ErrorState::SetErrorCode(ExitCode::kWarning);
}

void Extractor::ExtractOneArchive(ExtractOptions& options) {
  ArchiveReader archive(&options);
  if (!archive.OpenReporting(arcName, arcNameW[0] ? arcNameW : nullptr)) {
    ErrorState::SetErrorCode(ExitCode::kOpenError);
    return;
  }
  if (!archive.RecogniseArchive(true)) {
    if (HasExtension(arcName, "tev")) ErrorState::SetErrorCode(ExitCode::kWarning);
    return;
  }
  if (!archive.IsOpen()) return;
  archiveSize = archive.FileLength();
  continuesInNextVolume = false;
  if (options.password[0]) CopyTruncated(password, options.password, sizeof password);
  lastEntryExtracted = false;
  avSeen = false;
  while (ProcessHeader(options, archive, archive.LoadBlockHeader())) {
  }
  srcArchive = nullptr;
  destFile = nullptr;
}

// Anything but a file header; false when the archive is done.
bool Extractor::ProcessOtherBlock(ArchiveReader& archive) {
  const int type = archive.lastBlockType;
  if (type == kAuthenticityInfoBlock || type == kAuthenticitySignatureBlock) avSeen = true;
  if (type == kServiceBlock && StringsEqual(archive.serviceHead.name, kAuthenticityServiceName)) avSeen = true;
  // Descriptors and streams belong to the file or folder just extracted.
  if (type == kServiceBlock && lastEntryExtracted) {
    FinishQueuedFiles();
    if (!ApplyServiceBlock(archive, destName, destNameW, password)) ++passedOverServiceBlocks;
  }
  if (type == kEndBlock) {
    if (!(archive.endHead.flags & kEndNextVolume)) return false;
    if (!archive.SwitchToNextVolume(nullptr)) {
      ErrorState::SetErrorCode(ExitCode::kWarning);
      return false;
    }
    avSeen = false;
    // The new volume's first header is read again by the next round.
    archive.Seek(archive.blockStart, sys::kFromStart);
    return true;
  }
  archive.GoToNextBlock();
  return true;
}

// The selection and the safe relative names of a file or folder entry.
void Extractor::PrepareNames(ExtractOptions& options, ArchiveReader& archive, Entry& entry) {
  FileEntryHead& head = archive.fileHead;
  sys::OemToAnsi(head.name, head.name, sizeof head.name);
  CopyTruncated(entry.arcFileName, head.name, kNameBufferSize);
  entry.arcFileNameW[0] = 0;
  entry.extractThis = MatchesAnyMask(options.fileMasks, entry.arcFileName);
  entry.nameRefused = head.nameTooLong;

  const bool useWide = (head.flags & kFileUnicodeName) != 0;
  if (useWide) {
    MakeSafePath(head.nameW, entry.arcFileNameW);
    // Device names and colons must never reach the file system as such.
    if (!RepairDeviceNameOrColon(entry.arcFileNameW, kNameBufferSize)) entry.nameRefused = true;
    char converted[kNameBufferSize];
    if (sys::WideToNarrow(entry.arcFileNameW, converted, kNameBufferSize) && IsValidFileName(converted))
      CopyTruncated(entry.arcFileName, converted, kNameBufferSize);
  }
  char storedName[kNameBufferSize];
  CopyTruncated(storedName, entry.arcFileName, kNameBufferSize);
  MakeSafePath(entry.arcFileName, entry.arcFileName);
  if (!RepairDeviceNameOrColon(entry.arcFileName, kNameBufferSize)) entry.nameRefused = true;
  // A name with nothing left below the destination is reported under its stored form.
  if (entry.arcFileName[0] == 0 || (useWide && entry.arcFileNameW[0] == 0)) {
    entry.nameRefused = true;
    CopyTruncated(entry.arcFileName, storedName, kNameBufferSize);
  }
}

bool Extractor::ProcessHeader(ExtractOptions& options, ArchiveReader& archive, size_t headerSize) {
  if (headerSize == 0) {
    if (!continuesInNextVolume) return false;
    if (!archive.SwitchToNextVolume(nullptr)) {
      ErrorState::SetErrorCode(ExitCode::kWarning);
      return false;
    }
    avSeen = false;
  }
  if (archive.lastBlockType != kFileBlock) return ProcessOtherBlock(archive);

  lastEntryExtracted = false;
  if (avSeen) return false;  // nothing after authenticity information is extracted
  FileEntryHead& head = archive.fileHead;
  Entry entry;
  PrepareNames(options, archive, entry);
  if (IsVolumeLabel(head)) {
    archive.GoToNextBlock();
    return true;
  }
  if (head.flags & kFileVersionSuffix) entry.extractThis = false;
  NormalizeAttributes(head);
  continuesInNextVolume = (head.flags & kFileContinuedInNext) != 0;
  volumeSwitchFailed = false;
  archive.Seek(archive.nextBlockStart - static_cast<int64_t>(head.packedSize64), sys::kFromStart);

  entry.noOutput = false;
  entry.extractActual = false;
  entry.skipping = false;
  if (!entry.extractThis) entry.skipping = archive.solid;
  if (entry.extractThis || archive.solid) {
    if (!NotifyFile(entry.arcFileName, entry.skipping)) return false;
    if ((head.flags & kFileEncrypted) && password[0] == 0 &&
        !AskPassword(kPasswordPurposeFile, entry.arcFileName, password, kPasswordSize) && !IsRunning()) {
      // A cancel; an empty answer goes on and fails the checksum.
      LogErrorLine(nullptr);
      LogErrorLine(LoadMessage(kMsgWrongPassword), entry.arcFileName);
      return false;
    }
    if (!entry.nameRefused && !JoinPath(destName, options.destPath, entry.arcFileName, kNameBufferSize))
      entry.nameRefused = true;
    destNameW[0] = 0;
    if (!entry.nameRefused && (head.flags & kFileUnicodeName) &&
        !JoinWidePath(destNameW, options.destPathW, options.destPath, entry.arcFileNameW, kNameBufferSize))
      entry.nameRefused = true;
    if (entry.nameRefused) CopyTruncated(destName, entry.arcFileName, kNameBufferSize);

    entry.extractActual = !entry.skipping && !(head.flags & kFileContinuedFromPrevious);
    // Old ciphers are not supported: such entries would decode with no key.
    bool oldCipher = (head.flags & kFileEncrypted) && head.unpackVersion < kFirstCipherVersion;
    if (!IsSupportedMethod(head) || oldCipher) {
      ReportMessage(kMsgUnknownMethod, entry.arcFileName);
      entry.extractActual = false;
      ErrorState::SetErrorCode(ExitCode::kWarning);
    }
    FileHandle output;
    if (IsDirectory(head)) {
      if (entry.extractActual && options.testOnly) ++extractedCount;
      else if (entry.extractActual) ExtractFolder(archive, entry);
      archive.GoToNextBlock();
      return true;
    }
    if (entry.extractActual && options.testOnly) entry.noOutput = true;
    else if (entry.extractActual) CreateFile(archive, entry, output);
    if (!entry.extractActual && archive.solid) {
      // Decoded without output, to keep the solid decoder state in step.
      entry.skipping = entry.noOutput = entry.extractActual = true;
    }
    if (entry.extractActual) UnpackFile(options, archive, entry, output);
  }
  if (volumeSwitchFailed || !archive.IsOpen()) return false;
  if (!entry.extractActual && !archive.solid) archive.GoToNextBlock();
  return true;
}

void Extractor::ExtractFolder(ArchiveReader& archive, const Entry& entry) {
  const FileEntryHead& head = archive.fileHead;
  ++extractedCount;
  if (entry.nameRefused) {
    ReportCreateError(destName);
    ErrorState::SetErrorCode(ExitCode::kCreateError);
    return;
  }
  const char16_t* wide = destNameW[0] ? destNameW : nullptr;
  bool created = CreateDir(destName, wide, head.attributes) == 0;
  bool exists = false;
  if (!created) {
    uint32_t attributes = GetAttributes(destName, wide);
    exists = attributes != kInvalidAttributes;
    if (exists && !HasFolderAttribute(attributes)) {
      // A file stands where the folder goes: offer to replace it.
      bool declined;
      CreateOutputFile(nullptr, destName, destNameW, &declined, head.unpackedSize64, head.fileTime);
      exists = false;
      wide = destNameW[0] ? destNameW : nullptr;
    }
    CreateFolderChain(destName, wide, true);
    created = CreateDir(destName, wide, head.attributes) == 0;
  }
  if (created) {
    lastEntryExtracted = true;
  } else if (exists) {
    SetAttributes(destName, wide, head.attributes);
    lastEntryExtracted = true;
  } else {
    ReportMessage(kMsgCannotCreateFolder, destName);
    ErrorState::SetErrorCode(ExitCode::kCreateError);
  }
  if (lastEntryExtracted) {
    pendingFolderNames.AddString(destName);
    pendingFolderTimes.Grow(1);
    pendingFolderTimes[pendingFolderTimes.Count() - 1] = head.modificationTime;
  }
}

void Extractor::SetPendingFolderTimes() {
  char name[kNameBufferSize];
  pendingFolderNames.Rewind();
  for (size_t i = 0; pendingFolderNames.GetNextString(name, nullptr, kNameBufferSize); ++i)
    SetFolderTimes(name, &pendingFolderTimes[i], nullptr, nullptr);
  pendingFolderNames.ResetList();
  pendingFolderTimes.Clear();
}

void Extractor::CreateFile(ArchiveReader& archive, Entry& entry, FileHandle& output) {
  const FileEntryHead& head = archive.fileHead;
  bool declined = false;
  if (!entry.nameRefused &&
      CreateOutputFile(&output, destName, destNameW, &declined, head.unpackedSize64, head.fileTime))
    return;
  entry.extractActual = false;
  if (declined) return;
  ReportCreateError(destName);
  ErrorState::SetErrorCode(ExitCode::kCreateError);
  if (entry.nameRefused || IsValidFileName(destName)) return;
  RepairFileName(destName);
  destNameW[0] = 0;
  CreateFolderChain(destName, nullptr, true);
  if (CreateOutputFile(&output, destName, nullptr, &declined, head.unpackedSize64, head.fileTime))
    entry.extractActual = true;
  else
    ReportCreateError(destName);
}

void Extractor::UnpackData(const FileEntryHead& head) {
  if (head.method == kMethodStored) {
    CopyStored(head.unpackedSize64);
    return;
  }
  decoder.destSize = head.unpackedSize64;
  decoder.Unpack(head.unpackVersion, (head.flags & kFileSolid) != 0);
}

void Extractor::UnpackFile(ExtractOptions& options, ArchiveReader& archive, Entry& entry, FileHandle& output) {
  const FileEntryHead& head = archive.fileHead;
  const uint64_t unpacked = head.unpackedSize64;
  // A new file already has just the archive attribute.
  const bool attributesByName = !(output.createdNew && head.attributes == sys::kAttrArchive);
  // A small file whose attributes need no call by name is finished on the
  // second thread, the device check included.
  uint8_t* finishLater = nullptr;
  if (!entry.noOutput && !options.keepBroken && !attributesByName && unpacked <= kFinishLaterLimit &&
      !(head.flags & (kFileContinuedFromPrevious | kFileContinuedInNext)))
    finishLater = FinishLaterBuffer();
  // Files are written in their order: on a nearly full disk a large file
  // must not take the room of the small ones queued before it.
  if (!entry.noOutput && !finishLater) FinishQueuedFiles();
  if (!entry.skipping) {
    if (!entry.noOutput && !finishLater && output.IsDevice()) ReportWriteError(destName);
    ++extractedCount;
  }
  packedRead = 0;
  unpackedCrc = 0xFFFFFFFF;
  splitPartCrc = 0xFFFFFFFF;
  decryption = 0;
  if (head.flags & kFileEncrypted)
    SetEncryption(head.unpackVersion, password, (head.flags & kFileHasSalt) ? head.salt : nullptr,
                  head.unpackVersion >= kNewHashVersion);
  packedLeft = static_cast<int64_t>(head.packedSize64);
  srcArchive = &archive;
  destFile = &output;
  noOutput = entry.noOutput;
  skipUnpackedCrc = entry.skipping;

  bool preallocated = false;
  if (!entry.noOutput && !archive.headerDamaged && unpacked >= kPreallocMinSize &&
      head.packedSize64 > unpacked / kPreallocRatio &&
      (unpacked < kPreallocSmallSize || static_cast<uint64_t>(archive.FileLength()) > head.packedSize64)) {
    output.Prealloc(static_cast<int64_t>(unpacked));
    preallocated = true;
  }
  output.allowDelete = !options.keepBroken;
  if (finishLater) SetUnpackToMemory(finishLater, static_cast<int32_t>(unpacked));
  if (!(head.flags & kFileContinuedFromPrevious)) UnpackData(head);
  toMemory = false;
  if (archive.IsOpen()) archive.GoToNextBlock();

  bool broken = false;
  if (!entry.skipping && unpackedCrc != ~head.fileChecksum) {
    bool encrypted = (head.flags & kFileEncrypted) != 0;
    ReportMessage(encrypted ? kMsgEncryptedCrcFailed : kMsgCrcFailed, entry.arcFileName);
    broken = true;
    ErrorState::SetErrorCode(ExitCode::kCrcError);
  }
  if (entry.noOutput || (broken && !options.keepBroken)) return;  // a broken output is deleted with its handle
  // A preallocated file must not keep a zero tail past the bytes written.
  if (broken || preallocated) output.Truncate();
  if (finishLater) {
    FinishLater(output, static_cast<uint32_t>(memNext - finishLater),
                options.setModificationTime ? &head.modificationTime : nullptr);
    lastEntryExtracted = true;
    return;
  }
  output.SetOpenFileTime(options.setModificationTime ? &head.modificationTime : nullptr, nullptr, nullptr);
  output.Close();
  if (attributesByName) output.SetAttributesByName(head.attributes);
  lastEntryExtracted = true;
}

}  // namespace tev
