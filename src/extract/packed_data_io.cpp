/*
 * Moves an entry's bytes between the archive and their destination. ReadPacked pulls the entry's
 * packed bytes from the source archive, volume part by volume part. On the way it adds bytes to
 * the split-part CRC, changes volume when a part runs out, shows progress and deciphers whole
 * blocks in place. WriteUnpacked sends decoded bytes to memory or to the destination file and
 * keeps the running CRC-32 of everything decoded. Init comes first for each entry, then the files,
 * the encryption and packedLeft are set, and only then does reading start. ReadServiceData follows
 * that order for a service block and ends by checking its CRC.
 */
#include "extract/packed_data_io.h"

#include "report/error_state.h"
#include "report/report.h"
#include "archive/archive_reader.h"
#include "base/file_handle.h"
#include "base/memory.h"
#include "crypt/key_derivation.h"
#include "crypt/crc32.h"
#include "unpack/lz_decoder.h"

namespace tev {
namespace {

// Bytes per read in CopyStored; its buffer gets kCipherBlockSize more on top.
constexpr int kStoredCopyBlock = 65536;

}  // namespace

// archiveSize is set only here, so the per-entry Init keeps the volume size that the progress
// display uses.
PackedDataIO::PackedDataIO() : archiveSize(0) { Init(); }

void PackedDataIO::Init() {
  toMemory = false;
  memLeft = 0;
  memNext = nullptr;
  packedLeft = 0;
  noOutput = false;
  skipUnpackedCrc = false;
  srcArchive = nullptr;
  destFile = nullptr;
  serviceRecord = nullptr;
  continuesInNextVolume = false;
  volumeSwitchFailed = false;
  packedRead = 0;
  unpackedCrc = 0xFFFFFFFF;
  splitPartCrc = 0xFFFFFFFF;
  decryption = 0;
}

void PackedDataIO::SetFiles(ArchiveReader* source, FileHandle* destination) {
  // A null argument keeps the current value, so one call can change just the destination.
  if (source) srcArchive = source;
  if (destination) destFile = destination;
}

void PackedDataIO::SetEncryption(int unpackVersion, const char* password, const uint8_t* salt, bool newHash) {
  // A null or empty password turns deciphering off for any version; otherwise decryption holds the
  // version, and the key derivation is told whether that version is older than
  // kFirstCipherVersion.
  decryption = password && password[0] ? unpackVersion : 0;
  if (decryption)
    DeriveCipherKey(decryptor, password, salt, newHash, unpackVersion < kFirstCipherVersion);
}

void PackedDataIO::SetUnpackToMemory(uint8_t* address, int32_t size) {
  toMemory = true;
  memNext = address;
  memLeft = size;
}

int PackedDataIO::ReadPacked(uint8_t* dst, int count) {
  int total = 0;
  uint8_t* at = dst;
  // A single read within a volume ends the loop, so a caller may get fewer bytes than asked. The
  // loop only goes round again after crossing into the next volume while bytes are still wanted.
  while (count > 0) {
    if (!srcArchive || !srcArchive->IsOpen()) return -1;
    // Sizes come from the header: nothing left (or a bogus negative) is the end.
    int n = packedLeft <= 0 ? 0 : (packedLeft < count ? static_cast<int>(packedLeft) : count);
    int last = n > 0 ? srcArchive->Read(at, static_cast<size_t>(n)) : 0;
    if (last < 0) return -1;
    // Service data is tested against its own header's split flag; other data is tested against the
    // archive's current file header.
    const FileEntryHead& head = serviceRecord ? *serviceRecord : srcArchive->fileHead;
    // This CRC covers the packed bytes as read, before the deciphering below.
    if (head.flags & kFileContinuedInNext) splitPartCrc = UpdateCrc32(splitPartCrc, at, static_cast<uint32_t>(last));
    packedRead += last;
    at += last;
    total += last;
    count -= last;
    packedLeft -= last;
    if (packedLeft <= 0 && continuesInNextVolume) {
      // A failed change is flagged for the caller, and the call returns -1 even when bytes were
      // already stored.
      if (!srcArchive->SwitchToNextVolume(this)) {
        volumeSwitchFailed = true;
        return -1;
      }
      if (count > 0) continue;
    }
    break;
  }
  if (srcArchive) ShowProgress(static_cast<uint64_t>(archiveSize), static_cast<uint64_t>(srcArchive->blockStart + packedRead));
  if (decryption && total > 0) {
    // Rounds up to whole cipher blocks. With 16-byte blocks, 20 bytes read become 32 deciphered,
    // which is why dst needs spare room past count.
    int rounded = (total + static_cast<int>(kCipherBlockSize) - 1) & ~(static_cast<int>(kCipherBlockSize) - 1);
    decryptor.DecryptCbcInPlace(dst, rounded);
  }
  CheckUserBreak();
  return total;
}

void PackedDataIO::WriteUnpacked(const uint8_t* src, size_t count) {
  // Whether unpackedCrc already covers this block; skipUnpackedCrc makes it start true, so no CRC
  // is taken at all.
  bool checked = skipUnpackedCrc;
  if (toMemory) {
    // A block larger than what is left is dropped whole.
    if (memLeft >= 0 && count <= static_cast<size_t>(memLeft)) {
      if (checked) {
        MemCopy(memNext, src, count);
      } else {
        // Copies and checksums in one pass, so the update below is skipped.
        unpackedCrc = CopyWithCrc32(unpackedCrc, memNext, src, static_cast<uint32_t>(count));
        checked = true;
      }
      memNext += count;
      memLeft -= static_cast<int32_t>(count);
    }
  } else if (!noOutput && destFile) {
    destFile->Write(src, count);
  }
  // Runs for file output, for noOutput and for a memory block too large to keep. The CRC therefore
  // covers every decoded byte, dropped ones included.
  if (!checked) unpackedCrc = UpdateCrc32(unpackedCrc, src, static_cast<uint32_t>(count));
  CheckUserBreak();
}

void PackedDataIO::CopyStored(uint64_t size) {
  // Room past the block for deciphering a partial last block.
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(kStoredCopyBlock + kCipherBlockSize));
  if (!buffer) ReportMemoryError();
  for (;;) {
    int n = ReadPacked(buffer, kStoredCopyBlock);
    if (n <= 0) break;
    // Only the first size bytes are written. With size 100 and a first read of 65536, 100 bytes
    // are written and size becomes 0. Later reads write nothing but still drain the packed data.
    size_t useful = static_cast<uint64_t>(n) < size ? static_cast<size_t>(n) : static_cast<size_t>(size);
    WriteUnpacked(buffer, useful);
    size -= useful;
  }
  MemFree(buffer);
}

bool ReadServiceData(ArchiveReader& archive, DynArray<uint8_t>* data, FileHandle* file, const char* password) {
  const ServiceHead& head = archive.serviceHead;
  // A header whose computed checksum differs from its stored one sets the CRC error code, and none
  // of its data is read.
  if (archive.lastHeaderChecksum != head.headChecksum) {
    ErrorState::SetErrorCode(ExitCode::kCrcError);
    return false;
  }
  // Methods outside stored to best, or a newer unpack version, give false with no exit code.
  if (head.method < kMethodStored || head.method > kMethodBest || head.unpackVersion > kMaxUnpackVersion)
    return false;
  // An empty block that is not split succeeds and leaves data untouched.
  if (head.packedSize == 0 && !(head.flags & kFileContinuedInNext)) return true;

  PackedDataIO& io = archive.serviceDataIO;
  // The archive's own service PackedDataIO is used, not the extraction's, and it is reset for each
  // block.
  io.Init();
  if (!file) {
    data->Resize(head.unpackedSize);
    // The size passes through int32_t here; RestoreSecurity bounds the 64-bit size before it
    // calls.
    io.SetUnpackToMemory(data->Data(), static_cast<int32_t>(head.unpackedSize));
  }
  if (head.flags & kFileEncrypted) {
    if (!password) password = archive.Password();
    // An encrypted block with no password known gives false with no code.
    if (password[0] == 0) return false;
    io.SetEncryption(head.unpackVersion, password, (head.flags & kFileHasSalt) ? head.salt : nullptr,
                     head.unpackVersion >= kNewHashVersion);
  }
  io.packedLeft = head.packedSize;
  io.SetFiles(&archive, file);
  io.continuesInNextVolume = (head.flags & kFileContinuedInNext) != 0;
  // Makes ReadPacked test the service header's split flag.
  io.serviceRecord = &archive.serviceHead;
  if (head.method == kMethodStored) {
    io.CopyStored(head.unpackedSize);
  } else {
    // A fresh decoder for each block, separate from the extraction's solid one.
    LzDecoder* decoder = new LzDecoder(&io);
    decoder->Init();
    decoder->destSize = head.unpackedSize;
    decoder->Unpack(head.unpackVersion, false);
    delete decoder;
  }
  // The running CRC starts at all ones and is never inverted, so it is compared with the
  // complement of the stored checksum.
  if (io.unpackedCrc != ~head.fileChecksum) {
    ErrorState::SetErrorCode(ExitCode::kCrcError);
    // data is null when a file was given.
    if (data) data->Clear();
    return false;
  }
  // A header may declare more than the data gives: only filled bytes count.
  if (data && io.memLeft > 0) data->Resize(data->Count() - static_cast<size_t>(io.memLeft));
  return true;
}

}  // namespace tev
