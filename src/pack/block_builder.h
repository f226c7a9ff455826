// Serialises block headers: the archive block, file and service blocks, the
// end block and the extended time field, each sealed with its head size and
// 16-bit head checksum.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "base/time_record.h"
#include "crypt/key_derivation.h"

namespace tev {

// A file or service block as the writer fills it. The flags decide which
// optional fields are written (high sizes, salt, extended time); 0x8000 is
// always added.
struct EntryBlock {
  int blockType = 0;
  uint16_t flags = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = 0;
  uint32_t fileChecksum = 0;
  uint32_t fileTime = 0;  // MS-DOS date and time, local
  uint8_t unpackVersion = 0;
  uint8_t method = 0;
  uint32_t attributes = 0;  // service flags in a service block
  std::vector<uint8_t> name;
  std::vector<uint8_t> serviceData;
  std::array<uint8_t, kSaltSize> salt{};
  std::vector<uint8_t> extendedTime;
};

std::vector<uint8_t> BuildArchiveHeader(uint16_t flags, uint8_t encryptionVersion);
// Fails (empty result) when a size needs the high fields the flags leave out,
// or the header would exceed 65535 bytes.
std::vector<uint8_t> BuildEntryHeader(const EntryBlock& block);
std::vector<uint8_t> BuildEndHeader(uint16_t flags, uint16_t volumeNumber);

// The modification, creation, access and archiving times (year 0: absent).
struct EntryTimes {
  TimeRecord modified{};
  TimeRecord created{};
  TimeRecord accessed{};
  TimeRecord archived{};
};

// The header's file time (the modification time to the even second below)
// and the extended time field; the field is empty when it would add nothing:
// no other time, no odd second and no sub-second remainder.
uint32_t DosFileTime(const TimeRecord& modified);
std::vector<uint8_t> EncodeExtendedTime(const EntryTimes& times);

}  // namespace tev
