// The archive as the rest of the program sees it: a file that knows where the
// archive starts inside it, reads and checks block headers, walks from block
// to block and moves on to further volumes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "archive/block_format.h"
#include "base/dyn_array.h"
#include "base/file_handle.h"
#include "base/time_record.h"
#include "crypt/aes128.h"
#include "crypt/key_derivation.h"
#include "extract/packed_data_io.h"

namespace tev {

struct ExtractOptions;
class HeaderBuffer;

constexpr size_t kNameBufferSize = 1024;

struct BlockHead {
  uint16_t headChecksum;
  int blockType;
  uint16_t flags;
  uint16_t headSize;
};

struct ArchiveHead : BlockHead {
  uint16_t reserved1;
  uint32_t reserved2;
  uint8_t encryptionVersion;  // 0 when absent
};

// The record of a file block and of a service block.
struct FileEntryHead : BlockHead {
  uint32_t packedSize;
  uint32_t unpackedSize;
  uint8_t hostSystem;
  uint32_t fileChecksum;
  uint32_t fileTime;  // MS-DOS date and time
  uint8_t unpackVersion;
  uint8_t method;
  uint16_t nameSize;
  uint32_t attributes;  // service flags in a service block
  uint32_t highPackedSize;
  uint32_t highUnpackedSize;
  char name[kNameBufferSize];       // OEM code page as stored
  char16_t nameW[kNameBufferSize];  // empty without a Unicode name
  bool nameTooLong;                 // the stored name did not fit the buffers
  DynArray<uint8_t> serviceData;
  uint8_t salt[kSaltSize];
  TimeRecord modificationTime;
  TimeRecord creationTime;
  TimeRecord accessTime;
  TimeRecord archivingTime;
  uint64_t packedSize64;
  uint64_t unpackedSize64;
};
using ServiceHead = FileEntryHead;

struct EndHead : BlockHead {
  uint32_t archiveDataChecksum;
  uint16_t volumeNumber;
};

inline bool IsDirectory(const FileEntryHead& head) {
  return (head.flags & kFileDictionaryMask) == kFileDictionaryMask;
}
inline bool IsVolumeLabel(const FileEntryHead& head) {
  return head.hostSystem < kFirstForeignHostSystem && (head.attributes & kAttributeVolumeLabel) != 0;
}
// Attributes from other systems mean nothing here: folder or plain file.
void NormalizeAttributes(FileEntryHead& head);

// Decodes the compact Unicode name encoding against the narrow name (bytes
// past narrowLength read as 0). Never reads outside either input; the result
// is always terminated within maxLen units.
void DecodeUnicodeName(const uint8_t* narrow, size_t narrowLength, const uint8_t* encoded, size_t encodedSize,
                       char16_t* dest, size_t maxLen);

class ArchiveReader : public FileHandle {
 public:
  // With no options the reader keeps its own (empty) header password.
  explicit ArchiveReader(ExtractOptions* options = nullptr);
  ~ArchiveReader();

  // On a file just opened: find the marker at 0 or within the first 512 KiB,
  // read and check the archive block, look for a comment block.
  bool RecogniseArchive(bool tolerateBadMainHeader);
  bool OpenArchiveReporting(const char* name, const char16_t* nameW);
  void RequireArchive(bool tolerateBadMainHeader);

  // Reads the header at the current position; its size, or 0 for none.
  size_t LoadBlockHeader();
  void GoToNextBlock();
  size_t FindBlockOfType(int blockType);
  size_t FindServiceBlock(const char* name);
  // Moves to the next volume; `io` is given when an entry's packed data runs on.
  bool SwitchToNextVolume(PackedDataIO* io);

  const char* Password() const { return password_; }

  Aes128Decryptor headerDecryptor;
  DynArray<uint8_t> headerBytes;  // the storage of every header read
  uint8_t headerSalt[kSaltSize];
  PackedDataIO serviceDataIO;
  uint8_t marker[kMarkerSize];
  int lastBlockType;
  BlockHead lastBlockHead;
  ArchiveHead mainHead;
  FileEntryHead fileHead;
  EndHead endHead;
  ServiceHead serviceHead;
  int64_t blockStart;
  int64_t nextBlockStart;
  bool solid;
  bool hasComment;
  bool encryptedHeaders;
  int32_t archiveStart;
  bool headerDamaged;
  uint16_t lastHeaderChecksum;

 private:
  bool FindMarker();
  void ScanForComment();
  bool OpenNextVolumeFile(const char* previousName);
  void ReportHeaderCorrupt(const char* name);
  size_t RefuseHeader();
  size_t ReportUnexpectedEnd();
  void CheckEndOfHeaders();
  bool ParseBlock(HeaderBuffer& header, uint64_t& next);
  void StartHeaderDecryption();
  void ParseFileHead(HeaderBuffer& buffer, FileEntryHead& head, bool isService);
  bool IsPaddedEndBlock();

  char* password_;  // the options' password, or ownPassword_
  char ownPassword_[kPasswordSize];
};

}  // namespace tev
