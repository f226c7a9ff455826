// Reading one block header: deciphering, checking and parsing it into the
// reader's records, and working out where the next block starts. Every size
// and position in a header is untrusted: arithmetic is unsigned and checked,
// and fields never reach past the bytes taken for the header.
#include "report/error_state.h"
#include "report/report.h"
#include "report/run_state.h"
#include "archive/archive_reader.h"
#include "archive/header_buffer.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/sys/text.h"
#include "crypt/key_derivation.h"
#include "ui/messages.h"

namespace tev {
namespace {

// The purpose code passed to AskPassword when headers must be deciphered.
constexpr int kPasswordPurposeHeaders = 2;
constexpr char kDamagedServiceSuffix[] = "- ???";
constexpr char kUnknownName[] = "???";

enum class HeaderResult { kOk, kEnd, kTruncated, kCorrupt };

// Both the amount and the sum must stay within 2^62. On failure the position is left unchanged.
bool AddWithinLimit(uint64_t& position, uint64_t amount) {
  if (amount > kMaxArchivePosition || position > kMaxArchivePosition - amount) return false;
  position += amount;
  return true;
}

// The extended time flags hold four 4-bit groups, starting with the top one. For example, 0x8C00
// keeps the modification time from fileTime as stored, and reads a 4-byte DOS creation time and
// adds one second to it.
void ReadExtendedTime(HeaderBuffer& buffer, FileEntryHead& head, bool keep) {
  uint32_t timeFlags = buffer.Get2();
  TimeRecord* const times[kExtendedTimeCount] = {&head.modificationTime, &head.creationTime, &head.accessTime,
                                                 &head.archivingTime};
  for (int i = 0; i < kExtendedTimeCount; ++i) {
    unsigned group = (timeFlags >> ((kExtendedTimeCount - 1 - i) * 4)) & 0xF;
    if (!(group & kTimePresent)) continue;
    TimeRecord time;
    TimeFromDos(time, i == 0 ? head.fileTime : buffer.Get4());
    // DOS seconds are even, so one more second never reaches the next minute.
    if ((group & kTimeAddSecond) && time.second < 59) ++time.second;
    // The remainder bytes are the high-order ones of a 3-byte value. One byte is shifted by 16;
    // three bytes are shifted by 0, 8 and 16.
    unsigned count = group & kTimeRemainderBytesMask;
    uint32_t remainder = 0;
    for (unsigned j = 0; j < count; ++j) remainder |= buffer.Get1() << (8 * (j + 3 - count));
    constexpr uint32_t kMaxRemainder = 9999999;  // below one second, in 100 ns units
    time.remainder = remainder > kMaxRemainder ? kMaxRemainder : remainder;
    // Service blocks still consume these bytes, so the fields after them stay aligned, but the
    // times are not kept.
    if (keep) *times[i] = time;
  }
}

}  // namespace

// Folders become kAttributeFolder and everything else kAttributeArchive, but only for host systems
// 3 and up.
void NormalizeAttributes(FileEntryHead& head) {
  if (head.hostSystem >= kFirstForeignHostSystem)
    head.attributes = IsDirectory(head) ? kAttributeFolder : kAttributeArchive;
}

// encoded[0] is a high byte shared by all codes. Each flags byte then gives four 2-bit codes,
// starting with the top bits: 0 is one byte with a zero high byte, 1 is one byte with the shared
// high byte, 2 is two bytes, low byte first, and 3 is a run copied from the narrow name.
void DecodeUnicodeName(const uint8_t* narrow, size_t narrowLength, const uint8_t* encoded, size_t encodedSize,
                       char16_t* dest, size_t maxLen) {
  if (maxLen == 0) return;
  auto narrowAt = [&](size_t i) -> unsigned { return i < narrowLength ? narrow[i] : 0; };
  size_t decPos = 0;
  size_t encPos = 1;
  const unsigned high = encodedSize > 0 ? encoded[0] : 0;
  unsigned flags = 0;
  int flagBits = 0;
  while (encPos < encodedSize && decPos < maxLen) {
    if (flagBits == 0) {
      flags = encoded[encPos++];
      flagBits = 8;
    }
    const unsigned code = flags >> 6;
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
    // Every code's bytes must lie within the encoding; a cut code ends the name.
    size_t need = code == 2 ? 2 : 1;
    // A run whose length byte has bit 7 set also needs a correction byte, so it takes two bytes.
    if (code == 3 && encPos < encodedSize && (encoded[encPos] & 0x80)) need = 2;
    if (encodedSize - encPos < need) break;
    if (code == 0) {
      dest[decPos++] = static_cast<char16_t>(encoded[encPos++]);
    } else if (code == 1) {
      dest[decPos++] = static_cast<char16_t>(encoded[encPos++] + (high << 8));
    } else if (code == 2) {
      dest[decPos++] = static_cast<char16_t>(encoded[encPos] + (encoded[encPos + 1] << 8));
      encPos += 2;
    } else {
      unsigned length = encoded[encPos++];
      if (length & 0x80) {
        const unsigned correction = encoded[encPos++];
        // A length byte of 0x81 with correction 5 writes 3 units, each one the narrow byte plus 5
        // (modulo 256) under the shared high byte.
        for (length = (length & 0x7F) + 2; length > 0 && decPos < maxLen; --length, ++decPos)
          dest[decPos] = static_cast<char16_t>(((narrowAt(decPos) + correction) & 0xFF) + (high << 8));
      } else {
        // A length byte of 3 copies 5 narrow bytes from the same positions. Past narrowLength
        // these read as 0.
        for (length += 2; length > 0 && decPos < maxLen; --length, ++decPos)
          dest[decPos] = static_cast<char16_t>(narrowAt(decPos));
      }
    }
  }
  // When the name fills dest, its last unit gives way to the terminator.
  if (decPos >= maxLen) decPos = maxLen - 1;
  dest[decPos] = 0;
}

void ArchiveReader::ReportHeaderCorrupt(const char* name) {
  ReportMessage(kMsgHeaderCorrupt, name);
}

// The user is asked only when the password is empty. If asking fails and IsRunning() is false, the
// file is closed and the program exits. The key comes from the salt just read, with the newer
// hashing from version 36 on.
void ArchiveReader::StartHeaderDecryption() {
  if (password_[0] == 0 && !AskPassword(kPasswordPurposeHeaders, fileName, password_, kPasswordSize) &&
      !IsRunning()) {
    Close();
    Exit(ExitCode::kUserBreak);
  }
  DeriveCipherKey(headerDecryptor, password_, headerSalt, mainHead.encryptionVersion >= kNewHashVersion, false);
}

// Fills `head` from a file or service block; the caller checks the buffer.
void ArchiveReader::ParseFileHead(HeaderBuffer& buffer, FileEntryHead& head, bool isService) {
  // The common head fields come from the header just read, not from the buffer.
  static_cast<BlockHead&>(head) = lastBlockHead;
  head.packedSize = buffer.Get4();
  head.unpackedSize = buffer.Get4();
  head.hostSystem = static_cast<uint8_t>(buffer.Get1());
  head.fileChecksum = buffer.Get4();
  head.fileTime = buffer.Get4();
  head.unpackVersion = static_cast<uint8_t>(buffer.Get1());
  head.method = static_cast<uint8_t>(buffer.Get1());
  head.nameSize = static_cast<uint16_t>(buffer.Get2());
  head.attributes = buffer.Get4();
  if (head.flags & kFileHighSizes) {
    head.highPackedSize = buffer.Get4();
    head.highUnpackedSize = buffer.Get4();
  } else {
    head.highPackedSize = 0;
    head.highUnpackedSize = 0;
    // Without high size fields, an unpacked size of 0xFFFFFFFF means not stated. It is kept as
    // unpackedSize64 = 0x7FFFFFFF00000000.
    if (head.unpackedSize == kUnknownUnpackedSize) {
      head.unpackedSize = 0;
      head.highUnpackedSize = kUnknownUnpackedSizeHigh;
    }
  }
  head.packedSize64 = (uint64_t(head.highPackedSize) << 32) | head.packedSize;
  head.unpackedSize64 = (uint64_t(head.highUnpackedSize) << 32) | head.unpackedSize;

  // The name field: at most 4095 bytes are taken; the narrow name is the
  // text before the first zero, the encoded Unicode name what follows it.
  size_t taken = head.nameSize < kMaxNameFieldTaken ? head.nameSize : kMaxNameFieldTaken;
  // One extra byte holds a terminator. A nameSize of 5000 takes 4095 bytes and ends the text at
  // field[4095]; the rest of the field stays unread here.
  uint8_t field[kMaxNameFieldTaken + 1];
  buffer.GetBytes(field, taken);
  field[taken] = 0;
  size_t narrowLength = 0;
  while (field[narrowLength] != 0) ++narrowLength;
  CopyBounded(head.name, reinterpret_cast<const char*>(field), kNameBufferSize - 1);
  // The narrow name is cut at 1023 characters. nameTooLong is set only when the narrow text
  // reaches 1024 bytes.
  head.name[narrowLength < kNameBufferSize - 1 ? narrowLength : kNameBufferSize - 1] = 0;
  head.nameTooLong = narrowLength >= kNameBufferSize;
  head.nameW[0] = 0;

  if (isService) {
    int64_t saltBytes = (head.flags & kFileHasSalt) ? int64_t(kSaltSize) : 0;
    int64_t length = int64_t(head.headSize) - head.nameSize - int64_t(kFileHeadFixedSize) - saltBytes;
    int64_t available = int64_t(buffer.Remaining()) - saltBytes;
    if (length > available) length = available;
    // Never the data of an earlier block.
    head.serviceData.Resize(length > 0 ? static_cast<size_t>(length) : 0);
    // The length is capped by the bytes remaining less the salt, so the salt is still there for
    // its read below. For example, headSize 60 and nameSize 3 without salt give 60 - 3 - 32 = 25
    // bytes.
    if (length > 0) buffer.GetBytes(head.serviceData.Data(), static_cast<size_t>(length));
  } else if (head.flags & kFileUnicodeName) {
    // A field with no zero byte is taken as UTF-8. The narrow name is then rebuilt from it and
    // stored in the OEM code page.
    if (narrowLength == head.nameSize) {
      Utf8ToWide(reinterpret_cast<const char*>(field), head.nameW, kNameBufferSize - 1);
      sys::WideToNarrow(head.nameW, head.name, kNameBufferSize - 1);
      sys::AnsiToOem(head.name, head.name, kNameBufferSize);
    } else {
      // Only the bytes taken count, also for a field cut at 4095 bytes.
      size_t encodedSize = taken > narrowLength ? taken - narrowLength - 1 : 0;
      // The encoded part starts after the zero byte. Its size counts only the bytes taken, minus
      // the narrow text and that zero.
      DecodeUnicodeName(field, narrowLength, field + narrowLength + 1, encodedSize, head.nameW, kNameBufferSize);
    }
    size_t wideLength = WideLength(head.nameW);
    // An empty decoded name clears the Unicode flag, so users of the head fall back to the narrow
    // name.
    if (wideLength == 0) head.flags &= ~kFileUnicodeName;
    // A decoded name that filled its buffer may have been cut.
    if (wideLength >= kNameBufferSize - 2) head.nameTooLong = true;
  }
  if (!isService) {
    // Before unpack version 20, a folder is marked only by its attribute. The dictionary bits are
    // set so that IsDirectory recognises it.
    if (head.unpackVersion < 20 && (head.attributes & kAttributeFolder)) head.flags |= kFileDictionaryMask;
    NormalizeAttributes(head);
    SlashesToBackslashes(head.name);
    // Both names use backslashes from here on, for file blocks only.
    for (char16_t* p = head.nameW; *p; ++p)
      if (*p == u'/') *p = u'\\';
  }

  // The salt follows the name, or a service block's data.
  if (head.flags & kFileHasSalt) buffer.GetBytes(head.salt, kSaltSize);
  TimeFromDos(head.modificationTime, head.fileTime);
  head.creationTime = TimeRecord{};
  head.accessTime = TimeRecord{};
  head.archivingTime = TimeRecord{};
  // Extended time is read for service blocks as well, to consume its bytes, but is kept only for
  // files.
  if (head.flags & kFileExtendedTime) ReadExtendedTime(buffer, head, !isService);
}

// A block that starts, or would end, past the file's length counts as an unexpected end.
void ArchiveReader::CheckEndOfHeaders() {
  int64_t length = FileLength();
  if (blockStart > length || nextBlockStart > length) ReportUnexpectedEnd();
}

// Refuses a damaged header: the walk cannot go on from it.
size_t ArchiveReader::RefuseHeader() {
  // Returning 0 ends any walk, since every caller treats 0 as no block.
  ReportHeaderCorrupt(kUnknownName);
  headerDamaged = true;
  ErrorState::SetErrorCode(ExitCode::kCrcError);
  return 0;
}

// Fills the record of the block type from the header; false when a size or
// position in it cannot be right.
bool ArchiveReader::ParseBlock(HeaderBuffer& header, uint64_t& next) {
  // On entry next is blockStart + headSize. Each case adds any data the block carries after its
  // header.
  const uint16_t flags = lastBlockHead.flags;
  switch (lastBlockHead.blockType) {
    case kArchiveBlock:
      static_cast<BlockHead&>(mainHead) = lastBlockHead;
      mainHead.reserved1 = static_cast<uint16_t>(header.Get2());
      mainHead.reserved2 = header.Get4();
      // With an old-style comment only 13 bytes are taken: no version byte.
      mainHead.encryptionVersion = 0;
      // The version byte is read only when its flag is set and there is no old-style comment.
      if ((flags & kArchiveHasEncryptionVersion) && !(flags & kArchiveOldComment))
        mainHead.encryptionVersion = static_cast<uint8_t>(header.Get1());
      return true;
    case kEndBlock:
      static_cast<BlockHead&>(endHead) = lastBlockHead;
      endHead.archiveDataChecksum = (flags & kEndHasDataChecksum) ? header.Get4() : 0;
      endHead.volumeNumber = (flags & kEndHasVolumeNumber) ? static_cast<uint16_t>(header.Get2()) : 0;
      return true;
    case kFileBlock:
    case kServiceBlock: {
      const bool isService = lastBlockHead.blockType == kServiceBlock;
      FileEntryHead& head = isService ? serviceHead : fileHead;
      ParseFileHead(header, head, isService);
      // The entry's packed data follows its header, so next moves past it. A field that reached
      // past the header bytes makes the whole block invalid.
      if (!AddWithinLimit(next, head.packedSize64) || header.Overrun()) return false;
      // With the comment flag, only the bytes up to the parse position are checked. A mismatch on
      // a service block adds the damage suffix to its name and still returns true, so the walk
      // goes on with a warning.
      uint16_t checksum = static_cast<uint16_t>(~header.Checksum((flags & kFileHasComment) != 0));
      if (checksum != head.headChecksum) {
        if (isService) {
          size_t length = StringLength(head.name);
          CopyTruncated(head.name + length, kDamagedServiceSuffix, kNameBufferSize - length);
        }
        headerDamaged = true;
        ErrorState::SetErrorCode(ExitCode::kWarning);
        ReportHeaderCorrupt(OemToAnsiStatic(head.name));
      }
      return true;
    }
    default:
      // Other block types carry data only when the 0x8000 flag says a 4-byte size follows.
      return !(flags & kFlagHasDataSize) || AddWithinLimit(next, header.Get4());
  }
}

size_t ArchiveReader::LoadBlockHeader() {
  blockStart = Tell();
  // The marker and archive block are never enciphered. Headers are enciphered from archiveStart +
  // 20 on, only when the archive block says so.
  const bool encrypted = encryptedHeaders && blockStart >= archiveStart + kFirstEncryptedHeaderOffset;
  if (encrypted) {
    // Each enciphered header starts with its salt. No bytes at all means the headers have ended; a
    // partial salt is an unexpected end.
    int got = Read(headerSalt, kSaltSize);
    if (got <= 0) {
      CheckEndOfHeaders();
      return 0;
    }
    if (got < static_cast<int>(kSaltSize)) return ReportUnexpectedEnd();
    StartHeaderDecryption();
  }
  HeaderBuffer header(*this, encrypted ? &headerDecryptor : nullptr, headerBytes);
  // The 7-byte common head comes first, because it gives the type and size that decide how much
  // more to take.
  header.Take(kBlockHeadSize);
  if (header.DataSize() == 0) {
    CheckEndOfHeaders();
    return 0;
  }
  lastBlockHead.headChecksum = static_cast<uint16_t>(header.Get2());
  lastBlockHead.blockType = static_cast<int>(header.Get1());
  lastBlockHead.flags = static_cast<uint16_t>(header.Get2());
  lastBlockHead.headSize = static_cast<uint16_t>(header.Get2());
  const int type = lastBlockHead.blockType;
  const uint16_t flags = lastBlockHead.flags;
  // A headSize below 7 cannot even cover the common head.
  const bool validSize = lastBlockHead.headSize >= kBlockHeadSize;
  if (!header.Truncated() && validSize) {
    bool shortHead = type == kOldCommentBlock || (type == kArchiveBlock && (flags & kArchiveOldComment));
    // An old comment block, or an archive block with an old-style comment, takes only 13 bytes (6
    // more); other blocks take headSize.
    header.Take(shortHead ? kShortCheckedHeadSize - kBlockHeadSize : lastBlockHead.headSize - kBlockHeadSize);
  }
  // A wrong password shows as nonsense: test the deciphered bytes first.
  if (encrypted && lastBlockHead.headChecksum != static_cast<uint16_t>(~header.Checksum(false)) &&
      !IsPaddedEndBlock()) {
    // The enciphered checksum is tested before any size check, and a mismatch closes the file. An
    // end block marked padded whose last seven stored bytes are zero is accepted despite it.
    ReportMessage(kMsgEncryptedCrcFailed, fileName);
    Close();
    headerDamaged = true;
    ErrorState::SetErrorCode(ExitCode::kCrcError);
    return 0;
  }
  // A size below 7 is refused as damage only when the common head was read whole; a short read
  // reports an unexpected end instead.
  if (!validSize && !header.Truncated()) return RefuseHeader();
  if (header.Truncated()) return ReportUnexpectedEnd();

  uint64_t next = static_cast<uint64_t>(blockStart);
  // A negative blockStart, a position past the limit, or a rejected block leaves valid false.
  bool valid = blockStart >= 0 && AddWithinLimit(next, lastBlockHead.headSize) && ParseBlock(header, next);
  // The checksum covers every byte taken, and RecogniseArchive compares it with the archive
  // block's stored checksum.
  lastHeaderChecksum = static_cast<uint16_t>(~header.Checksum(false));
  lastBlockType = type;
  // An enciphered block also covers its cipher padding and salt. For example, a 13-byte header
  // takes 16 bytes with 3 of padding, so next = blockStart + 13 + 3 + 8 = blockStart + 24.
  if (encrypted && valid) valid = AddWithinLimit(next, header.Padding() + kSaltSize);
  // next must move forward, so a block can never point the walk back at itself or earlier.
  if (!valid || header.Overrun() || next <= static_cast<uint64_t>(blockStart)) return RefuseHeader();
  nextBlockStart = static_cast<int64_t>(next);
  // The size returned counts only the bytes taken, so an archive block with an old-style comment
  // gives 13 whatever its headSize.
  return header.DataSize();
}

size_t ArchiveReader::ReportUnexpectedEnd() {
  ReportMessage(kMsgUnexpectedEnd, nullptr);
  ErrorState::SetErrorCode(ExitCode::kWarning);
  return 0;
}

// An end block whose header check fails is still the end when the archiver
// marked it padded and the bytes it left are zero.
bool ArchiveReader::IsPaddedEndBlock() {
  // The seven bytes checked are the ones just before the current position, read as stored in the
  // file. SavedPosition restores the position afterwards.
  if (lastBlockHead.blockType != kEndBlock || !(lastBlockHead.flags & kEndPaddedEncrypted)) return false;
  SavedPosition saved(*this);
  Seek(-static_cast<int64_t>(kBlockHeadSize), sys::kFromCurrent);
  for (size_t i = 0; i < kBlockHeadSize; ++i)
    if (ReadByte() != 0) return false;
  return true;
}

}  // namespace tev
