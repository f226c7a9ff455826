// The decoders' only input and output: packed bytes of one entry from the
// archive (deciphered, checksummed, across volumes) and unpacked bytes to a
// file or to memory (checksummed).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypt/aes128.h"

namespace tev {

class ArchiveReader;
class FileHandle;
struct FileEntryHead;
template <typename T>
class DynArray;

class PackedDataIO {
 public:
  PackedDataIO();
  PackedDataIO(const PackedDataIO&) = delete;
  PackedDataIO& operator=(const PackedDataIO&) = delete;

  // Every field back to its starting value (the decryptor and archiveSize excepted).
  void Init();
  // Sets those given; keeps the others.
  void SetFiles(ArchiveReader* source, FileHandle* destination);
  // Derives the data key; an empty password means the data is read as stored.
  void SetEncryption(int unpackVersion, const char* password, const uint8_t* salt, bool newHash);
  void SetUnpackToMemory(uint8_t* address, int32_t size);

  // At most count bytes of the entry's packed data into dst (with up to 15
  // bytes of room beyond count for deciphering whole blocks). Returns the
  // bytes stored, 0 at the end of the data, -1 on failure.
  int ReadPacked(uint8_t* dst, int count);
  // Consumes every byte given.
  void WriteUnpacked(const uint8_t* src, size_t count);
  // Method 0x30: copies the packed data; bytes past `size` are read and dropped.
  void CopyStored(uint64_t size);

  // Public state: the extraction and the volume change set these directly.
  bool toMemory;
  int32_t memLeft;
  uint8_t* memNext;
  int64_t packedLeft;  // bytes of the entry still to read in this volume
  bool noOutput;
  bool skipUnpackedCrc;
  ArchiveReader* srcArchive;
  // When set, packed bytes come from here (packedLeft of them), not from an
  // archive: no progress, volumes, deciphering or break checks.
  const uint8_t* packedSource;
  FileHandle* destFile;
  const FileEntryHead* serviceRecord;  // set while service data is unpacked
  Aes128Decryptor decryptor;
  bool continuesInNextVolume;
  bool volumeSwitchFailed;
  int64_t archiveSize;  // of the current volume, for the progress display
  int64_t packedRead;   // bytes of the entry read in this volume
  uint32_t unpackedCrc;
  uint32_t splitPartCrc;
  int decryption;  // 0: plain; otherwise the unpack version whose cipher is used
};

// Unpacks the data of the service block just read (the archive is positioned
// at its packed data) into `data` (holding the bytes unpacked, at most the
// unpacked size) or `file`.
// Encrypted data is deciphered with `password`, or the archive's when null.
// Bad checksums set exit code 3 silently; unsupported or undecipherable data
// gives false without a code.
bool ReadServiceData(ArchiveReader& archive, DynArray<uint8_t>* data, FileHandle* file,
                     const char* password = nullptr);

// Unpacks `packedSize` bytes of unpack version `unpackVersion` held in
// memory into `data` (`unpackedSize` bytes); false (data empty) when the
// result's CRC-32 is not `crc` (an unsupported version gives no result).
bool UnpackFromMemory(const uint8_t* packed, size_t packedSize, int unpackVersion, uint32_t unpackedSize,
                      uint32_t crc, DynArray<uint8_t>& data);

}  // namespace tev
