// Test-side reading of archive bytes straight from the block layout, so the
// writer's output is checked against the format rather than against itself.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/block_format.h"
#include "crypt/aes128.h"
#include "crypt/crc32.h"
#include "crypt/key_derivation.h"

namespace tev::testing {

using Bytes = std::vector<uint8_t>;

// Fixed-seed noise: data that does not compress.
inline Bytes RandomBytes(size_t size, uint32_t seed) {
  // The fixed seed gives the same bytes on every run, so failures repeat; each byte keeps the low
  // 8 bits of a 32-bit draw.
  std::mt19937 random(seed);
  Bytes out(size);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(random());
  return out;
}

// Little-endian reads: bytes 0x34 0x12 give 0x1234, and Le32 joins two such halves, low half
// first.
inline uint32_t Le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The register starts at all ones and the result is inverted, the usual CRC-32 form, which the
// tests compare with checksums stored in headers.
inline uint32_t Crc(const uint8_t* data, size_t size) {
  return ~UpdateCrc32(0xFFFFFFFF, data, static_cast<uint32_t>(size));
}

// One block as stored: its header bytes (deciphered when the headers are
// encrypted) and where its data lies in the file.
struct Block {
  size_t offset = 0;
  Bytes head;
  int type = 0;
  uint32_t flags = 0;
  // Set when the low 16 bits of the CRC over the header from its third byte on equal its first two
  // bytes, where each header keeps its own checksum.
  bool checksumOk = false;
  size_t dataOffset = 0;
  uint64_t dataSize = 0;

  // With kFileHighSizes the high 32 bits come from right after the fixed part, so a low word of 5
  // and a high word of 1 give 0x100000005.
  uint64_t PackedSize() const {
    return Le32(head, kPackedSizeOffset) |
           ((flags & kFileHighSizes) ? uint64_t(Le32(head, kFileHeadFixedSize)) << 32 : 0);
  }
  uint64_t UnpackedSize() const {
    return Le32(head, kUnpackedSizeOffset) |
           ((flags & kFileHighSizes) ? uint64_t(Le32(head, kFileHeadFixedSize + 4)) << 32 : 0);
  }
  // The name length is the 16-bit field at kNameSizeOffset.
  size_t NameOffset() const { return kFileHeadFixedSize + ((flags & kFileHighSizes) ? kHighSizesSize : 0); }
  Bytes Name() const {
    const size_t at = NameOffset();
    return Bytes(head.begin() + at, head.begin() + at + Le16(head, kNameSizeOffset));
  }
};

// Walks the blocks after the marker found at `markerOffset`, through the end block.
inline std::vector<Block> WalkBlocks(const Bytes& file, size_t markerOffset = 0,
                                     const std::string& password = "") {
  std::vector<Block> blocks;
  // The loop needs room for a basic header at pos and also stops after the end block.
  size_t pos = markerOffset + kMarkerSize;
  bool encrypted = false;
  bool newHash = false;
  while (pos + kBlockHeadSize <= file.size()) {
    Block block;
    block.offset = pos;
    size_t stored = 0;
    if (encrypted) {
      const uint8_t* salt = &file[pos];
      Bytes cipher(file.begin() + pos + kSaltSize, file.begin() + pos + kSaltSize + kCipherBlockSize);
      uint8_t key[kAesKeySize], vector[kAesBlockSize];
      DeriveKeyAndVector(password.c_str(), salt, newHash, key, vector);
      Aes128Decryptor decryptor;
      decryptor.InitAesKey(key, vector);
      // Only the first cipher block is deciphered here, which is enough to read the header size.
      decryptor.DecryptCbcInPlace(cipher.data(), static_cast<int32_t>(cipher.size()));
      const size_t headSize = Le16(cipher, kHeadSizeOffset);
      // A 45-byte header occupies 48 stored bytes.
      const size_t padded = (headSize + 15) / 16 * 16;
      Bytes all(file.begin() + pos + kSaltSize, file.begin() + pos + kSaltSize + padded);
      // CBC decryption of the full run must restart from the original vector, so key and vector
      // are set again.
      decryptor.InitAesKey(key, vector);
      decryptor.DecryptCbcInPlace(all.data(), static_cast<int32_t>(all.size()));
      block.head.assign(all.begin(), all.begin() + headSize);
      stored = kSaltSize + padded;
    } else {
      const size_t headSize = Le16(file, pos + kHeadSizeOffset);
      block.head.assign(file.begin() + pos, file.begin() + pos + headSize);
      stored = headSize;
    }
    block.type = block.head[kBlockTypeOffset];
    block.flags = Le16(block.head, kBlockFlagsOffset);
    block.checksumOk = (Crc(block.head.data() + 2, block.head.size() - 2) & 0xFFFF) == Le16(block.head, 0);
    block.dataOffset = pos + stored;
    // Other block types carry no data, so pos moves straight to the next header.
    if (block.type == kFileBlock || block.type == kServiceBlock) block.dataSize = block.PackedSize();
    pos = block.dataOffset + block.dataSize;
    // Encryption and the hash choice affect only the blocks after the archive block, which is
    // itself read in the clear.
    if (block.type == kArchiveBlock) {
      encrypted = (block.flags & kArchiveEncryptedHeaders) != 0;
      newHash = block.head.size() > kArchiveHeadSize && block.head[kArchiveHeadSize] >= kNewHashVersion;
    }
    blocks.push_back(block);
    if (block.type == kEndBlock) break;
  }
  return blocks;
}

// A fresh folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/tev_pack_XXXXXX";
    // mkdtemp replaces the X's with a unique suffix and creates the folder.
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tev::testing
