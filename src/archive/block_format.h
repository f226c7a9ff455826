// The on-disk layout of Tev archives (format 2.9): the marker, the block
// types and flags, and the byte offsets of every fixed field. Shared by the
// reader and the writer; all integers are little-endian.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev {

// The marker "Tev!" 0x1A 0x07 0x00 is never kept as one string: the archive
// search in the self-extractor would stop at such a copy inside its own image.
constexpr size_t kMarkerSize = 7;

inline bool MatchesMarker(const uint8_t* p) {
  return p[0] == 'T' && p[1] == 'e' && p[2] == 'v' && p[3] == '!' && p[4] == 0x1A && p[5] == 0x07 &&
         p[6] == 0x00;
}

inline void WriteMarker(uint8_t* p) {
  p[0] = 'T';
  p[1] = 'e';
  p[2] = 'v';
  p[3] = '!';
  p[4] = 0x1A;
  p[5] = 0x07;
  p[6] = 0x00;
}

// Block types.
enum BlockType : int {
  kArchiveBlock = 0x73,
  kFileBlock = 0x74,
  kOldCommentBlock = 0x75,
  kAuthenticityInfoBlock = 0x76,
  kAuthenticitySignatureBlock = 0x79,
  kServiceBlock = 0x7A,
  kEndBlock = 0x7B,
};

// Common head: checksum(2) type(1) flags(2) head size(2).
constexpr size_t kBlockHeadSize = 7;
constexpr size_t kHeadChecksumOffset = 0;
constexpr size_t kBlockTypeOffset = 2;
constexpr size_t kBlockFlagsOffset = 3;
constexpr size_t kHeadSizeOffset = 5;
static_assert(kHeadSizeOffset + 2 == kBlockHeadSize, "common head is 7 bytes");

// Flags common to every block type.
constexpr uint16_t kFlagHasDataSize = 0x8000;  // a 4-byte data size follows the common head

// Archive block: common head, reserved 1 (2), reserved 2 (4), [encryption version (1)].
constexpr size_t kArchiveHeadSize = 13;
constexpr size_t kArchiveHeadSizeWithVersion = 14;
static_assert(kBlockHeadSize + 2 + 4 == kArchiveHeadSize, "archive block layout");
static_assert(kArchiveHeadSize + 1 == kArchiveHeadSizeWithVersion, "encryption version byte");

constexpr uint16_t kArchiveOldComment = 0x0002;
constexpr uint16_t kArchiveSolid = 0x0008;
constexpr uint16_t kArchiveNewVolumeNaming = 0x0010;
constexpr uint16_t kArchiveEncryptedHeaders = 0x0080;
constexpr uint16_t kArchiveHasEncryptionVersion = 0x0200;

// The newest cipher version this reader understands; 36 and up also selects
// the key derivation's newer hashing mode.
constexpr int kMaxEncryptionVersion = 36;
constexpr int kNewHashVersion = 36;

// An old-style comment inside the archive block, and the old comment block,
// are checked over their first 13 bytes only.
constexpr size_t kShortCheckedHeadSize = 13;

// File and service blocks share one layout.
constexpr size_t kPackedSizeOffset = 7;
constexpr size_t kUnpackedSizeOffset = 11;
constexpr size_t kHostSystemOffset = 15;
constexpr size_t kFileChecksumOffset = 16;
constexpr size_t kFileTimeOffset = 20;
constexpr size_t kUnpackVersionOffset = 24;
constexpr size_t kMethodOffset = 25;
constexpr size_t kNameSizeOffset = 26;
constexpr size_t kAttributesOffset = 28;
constexpr size_t kFileHeadFixedSize = 32;
constexpr size_t kHighSizesSize = 8;  // high packed size (4), high unpacked size (4)
static_assert(kAttributesOffset + 4 == kFileHeadFixedSize, "file block fixed fields");
static_assert(kPackedSizeOffset + 4 == kUnpackedSizeOffset && kUnpackedSizeOffset + 4 == kHostSystemOffset &&
                  kHostSystemOffset + 1 == kFileChecksumOffset && kFileChecksumOffset + 4 == kFileTimeOffset &&
                  kFileTimeOffset + 4 == kUnpackVersionOffset && kUnpackVersionOffset + 1 == kMethodOffset &&
                  kMethodOffset + 1 == kNameSizeOffset && kNameSizeOffset + 2 == kAttributesOffset,
              "file block fields are contiguous");

constexpr uint16_t kFileContinuedFromPrevious = 0x0001;
constexpr uint16_t kFileContinuedInNext = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileHasComment = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDictionaryMask = 0x00E0;  // all three bits: a folder
constexpr uint16_t kFileDictionary4096K = 0x00C0;
constexpr uint16_t kFileHighSizes = 0x0100;
constexpr uint16_t kFileUnicodeName = 0x0200;
constexpr uint16_t kFileHasSalt = 0x0400;
constexpr uint16_t kFileVersionSuffix = 0x0800;
constexpr uint16_t kFileExtendedTime = 0x1000;

// Without high size fields this unpacked size means "not stated".
constexpr uint32_t kUnknownUnpackedSize = 0xFFFFFFFF;
constexpr uint32_t kUnknownUnpackedSizeHigh = 0x7FFFFFFF;

constexpr size_t kMaxNameFieldTaken = 4095;  // bytes of a name field the reader keeps

// Host systems 0..2 store MS-DOS attributes; 3 and up something else.
constexpr int kFirstForeignHostSystem = 3;

// Unpack methods and versions.
constexpr int kMethodStored = 0x30;
constexpr int kMethodBest = 0x35;
constexpr int kFirstCipherVersion = 29;  // older ciphers are not supported
constexpr int kPackedCrcVersion = 20;    // split parts carry a packed-data checksum from here
constexpr int kMaxUnpackVersion = 36;
constexpr int kUnpackVersion29 = 29;
constexpr int kUnpackVersion36 = 36;

// File attributes as stored for MS-DOS style hosts.
constexpr uint32_t kAttributeVolumeLabel = 0x08;
constexpr uint32_t kAttributeFolder = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

// Service flags of a "CMT" block.
constexpr uint32_t kCommentUtf16 = 0x0001;

// End-of-archive block: common head, [archive data checksum (4)], [volume number (2)].
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndHasDataChecksum = 0x0002;
constexpr uint16_t kEndPaddedEncrypted = 0x0004;
constexpr uint16_t kEndHasVolumeNumber = 0x0008;

// Extended time: a 2-byte flags field, four 4-bit groups from the top
// (modification, creation, last access, archiving).
constexpr int kExtendedTimeCount = 4;
constexpr unsigned kTimePresent = 8;
constexpr unsigned kTimeAddSecond = 4;
constexpr unsigned kTimeRemainderBytesMask = 3;

// Encrypted headers: an 8-byte salt, then the header padded to whole AES
// blocks. Headers before (marker + archive block + this offset) are plain.
constexpr size_t kCipherBlockSize = 16;
constexpr int64_t kFirstEncryptedHeaderOffset = 20;
static_assert(kMarkerSize + kArchiveHeadSize == kFirstEncryptedHeaderOffset, "first encrypted header");

// Service block names.
constexpr const char kCommentServiceName[] = "CMT";
constexpr const char kSecurityServiceName[] = "ACL";
constexpr const char kStreamServiceName[] = "STM";
constexpr const char kAuthenticityServiceName[] = "AV";

// The most a comment may hold once unpacked: a script with its texts is far
// smaller; a larger stated size is damage, not a reason to run out of memory.
constexpr uint32_t kMaxCommentSize = 1 << 20;

// The reader refuses positions past this: far beyond any real file, and
// sums of two such values still fit a signed 64-bit position.
constexpr uint64_t kMaxArchivePosition = uint64_t(1) << 62;

}  // namespace tev
