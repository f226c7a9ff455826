// The extraction driver: walks an archive's headers and decides for each what
// happens (a file created and unpacked, a folder made, a volume crossed, the
// rest passed over), with the names made safe below the destination and
// every file's checksum, time and attributes seen to.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "archive/archive_reader.h"
#include "base/string_list.h"
#include "base/time_record.h"
#include "extract/packed_data_io.h"
#include "unpack/lz_decoder.h"

namespace tev {

struct ExtractOptions {
  StringList fileMasks;         // "*" in the self-extractor
  StringList archiveNames;      // narrow, optionally with a wide form
  char destPath[kNameBufferSize] = {};  // prefix of every output name; empty: the current folder
  char16_t destPathW[kNameBufferSize] = {};
  char password[kPasswordSize] = {};  // filled by the header password prompt
  bool keepBroken = false;  // keep a file that fails its checksum
  bool setModificationTime = true;
  bool testOnly = false;  // decode and check every entry; create and change nothing
};

class Extractor : public PackedDataIO {
 public:
  Extractor();
  ~Extractor();

  // Extracts every archive named in the options; nothing extracted at all is a warning.
  void ExtractAll(ExtractOptions& options);
  void ExtractOneArchive(ExtractOptions& options);
  // Handles the header just read; false when the archive is done.
  bool ProcessHeader(ExtractOptions& options, ArchiveReader& archive, size_t headerSize);

  int extractedCount;
  char arcName[kNameBufferSize];
  char16_t arcNameW[kNameBufferSize];
  char password[kPasswordSize];
  bool lastEntryExtracted;  // service blocks that follow apply to it
  bool avSeen;              // authenticity information met in this volume
  char destName[kNameBufferSize];
  char16_t destNameW[kNameBufferSize];
  LzDecoder decoder;  // one for the whole extraction: solid entries go on from the last

 private:
  struct Entry;
  bool ProcessOtherBlock(ArchiveReader& archive);
  void PrepareNames(ExtractOptions& options, ArchiveReader& archive, Entry& entry);
  void ExtractFolder(ArchiveReader& archive, const Entry& entry);
  void CreateFile(ArchiveReader& archive, Entry& entry, FileHandle& output);
  void UnpackFile(ExtractOptions& options, ArchiveReader& archive, Entry& entry, FileHandle& output);
  void UnpackData(const FileEntryHead& head);
  void SetPendingFolderTimes();

  // Folder times wait until the extraction ends: every file written into a
  // folder would change its time again.
  StringList pendingFolderNames;
  DynArray<TimeRecord> pendingFolderTimes;
};

// Whether this build can unpack the entry's data.
bool IsSupportedMethod(const FileEntryHead& head);

}  // namespace tev
