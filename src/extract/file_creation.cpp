#include "extract/file_creation.h"

#include "report/report.h"
#include "archive/archive_reader.h"
#include "base/dir_scanner.h"
#include "base/file_finisher.h"
#include "base/file_handle.h"
#include "base/format.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/sys/rename.h"
#include "base/sys/text.h"

namespace tev {
namespace {

constexpr int kTemporaryNameStep = 123;
constexpr int kTemporaryNameLimit = 10000;

// `name` with its name part replaced by `part`; false when it does not fit.
bool ReplaceNamePart(char* dst, const char* name, const char* part) {
  size_t folderLength = static_cast<size_t>(GetNamePart(name) - name);
  if (folderLength >= kNameBufferSize) return false;
  MemCopy(dst, name, folderLength);
  return CopyTruncated(dst + folderLength, part, kNameBufferSize - folderLength);
}

}  // namespace

bool FreeShortNameAlias(const char* name, const char16_t* nameW) {
  FindData found;
  if (!FindOne(name, nameW, found)) return false;
  const char* longName = GetNamePart(found.name);
  if (longName[0] == 0 || found.shortName[0] == 0) return false;
  if (sys::CompareNoCase(longName, found.shortName) == 0) return false;
  if (sys::CompareNoCase(GetNamePart(name), found.shortName) != 0) return false;

  char temporary[kNameBufferSize];
  bool haveTemporary = false;
  for (int number = 0; number < kTemporaryNameLimit && !haveTemporary; number += kTemporaryNameStep) {
    char part[16];
    FormatText(part, sizeof part, "rtmp%d", number);
    haveTemporary = ReplaceNamePart(temporary, name, part) && !FileExists(temporary, nullptr);
  }
  char existing[kNameBufferSize];
  if (!haveTemporary || !ReplaceNamePart(existing, name, longName)) return false;
  if (!sys::MoveFileName(existing, temporary)) return false;
  // An empty placeholder takes the old alias while the file moves back.
  FileHandle placeholder;
  bool placed = !FileExists(name, nullptr) && placeholder.Create(name, nullptr);
  sys::MoveFileName(temporary, existing);
  if (placed) {
    placeholder.Close();
    placeholder.Delete();
  }
  return true;
}

bool CreateOutputFile(FileHandle* output, char* name, char16_t* nameW, bool* declined, uint64_t size,
                      uint32_t fileTime) {
  *declined = false;
  bool aliasTried = false;
  auto wide = [&]() -> const char16_t* { return nameW && nameW[0] ? nameW : nullptr; };
  // Mostly nothing stands in the way: one system call then settles it.
  if (output && output->CreateNew(name, wide())) return true;
  // A file still being finished may be the one in the way.
  FinishQueuedFiles();
  while (FileExists(name, wide())) {
    if (!aliasTried) {
      aliasTried = true;
      if (FreeShortNameAlias(name, wide())) continue;
    }
    char answerName[kNameBufferSize];
    CopyTruncated(answerName, name, kNameBufferSize);
    char answer = 0;
    AskOverwrite(&answer, answerName, size, fileTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *declined = true;
      return false;
    }
    if (answer == 'C') Exit(ExitCode::kUserBreak);
    if (answer == 'R') {
      char renamed[kNameBufferSize];
      // A bare name replaces only the name part; a path replaces the whole name.
      if (GetNamePart(answerName) == answerName) {
        if (!ReplaceNamePart(renamed, name, answerName)) continue;
      } else {
        CopyTruncated(renamed, answerName, kNameBufferSize);
      }
      CopyTruncated(name, renamed, kNameBufferSize);
      if (nameW) nameW[0] = 0;
    }
  }
  if (output && output->Create(name, wide())) return true;
  // Typically a missing folder, or a read-only file in the way.
  ClearAttributes(name, wide());
  CreateFolderChain(name, wide(), true);
  if (output) return output->Create(name, wide());
  return DeleteFileName(name, wide());
}

}  // namespace tev
