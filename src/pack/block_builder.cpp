/*
 * Builds the byte form of archive, entry and end block headers. Each header starts with
 * StartHeader's seven placeholder bytes: checksum, type, flags and head size. The fields follow in
 * little-endian order, and Seal then fills in the head size and the checksum. Any caller must
 * treat an empty vector as a failure. The time helpers clamp times into the MS-DOS range and pack
 * the extended time field that follows the header's own file time.
 */
#include "pack/block_builder.h"

#include "archive/block_format.h"
#include "crypt/crc32.h"
#include "pack/byte_vector.h"

namespace tev {
namespace {

// The head size field is 16 bits wide, so Seal refuses anything longer than this.
constexpr size_t kMaxHeadSize = 0xFFFF;
constexpr uint32_t kFirstDosYear = 1980;
// The MS-DOS date keeps the year in 7 bits counted from 1980, so 2107 is the last year it can
// hold.
constexpr uint32_t kLastDosYear = 1980 + 127;

void Put1(std::vector<uint8_t>& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }



void PutBytes(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  out.insert(out.end(), data, data + size);
}

// The two zero fields must stay in place until Seal runs, because Seal needs the final length
// before it can compute either of them.
std::vector<uint8_t> StartHeader(int type, uint16_t flags) {
  std::vector<uint8_t> out;
  AppendLe16(out, 0);  // head checksum, sealed last
  Put1(out, static_cast<uint32_t>(type));
  AppendLe16(out, flags);
  AppendLe16(out, 0);  // head size, sealed last
  return out;
}

// Fills in the head size and the low 16 bits of the complemented CRC-32 of
// everything after the checksum field.
std::vector<uint8_t> Seal(std::vector<uint8_t> header) {
  // A header that is too long yields an empty vector instead of a truncated size.
  if (header.size() > kMaxHeadSize) return {};
  header[kHeadSizeOffset] = static_cast<uint8_t>(header.size());
  header[kHeadSizeOffset + 1] = static_cast<uint8_t>(header.size() >> 8);
  // The size is stored before this CRC is taken because the checksum covers the size bytes too.
  const uint32_t crc = ~UpdateCrc32(0xFFFFFFFF, header.data() + kBlockTypeOffset,
                                    static_cast<uint32_t>(header.size() - kBlockTypeOffset));
  header[kHeadChecksumOffset] = static_cast<uint8_t>(crc);
  header[kHeadChecksumOffset + 1] = static_cast<uint8_t>(crc >> 8);
  return header;
}

// DOS times cover 1980 to 2107; times outside are pinned to the nearest end.
TimeRecord ClampToDosRange(const TimeRecord& time) {
  TimeRecord clamped = time;
  // For example, a 1975 time becomes 1980-01-01 00:00:00, and its sub-second remainder is dropped
  // as well.
  if (time.year < kFirstDosYear) {
    clamped = TimeRecord{kFirstDosYear, 1, 1, 0, 0, 0, 0, 0, 0};
  } else if (time.year > kLastDosYear) {
    clamped = TimeRecord{kLastDosYear, 12, 31, 23, 59, 59, 0, 0, 0};
  }
  return clamped;
}

}  // namespace

std::vector<uint8_t> BuildArchiveHeader(uint16_t flags, uint8_t encryptionVersion) {
  std::vector<uint8_t> out = StartHeader(kArchiveBlock, flags);
  AppendLe16(out, 0);  // reserved 1
  AppendLe32(out, 0);  // reserved 2
  if (flags & kArchiveHasEncryptionVersion) Put1(out, encryptionVersion);
  return Seal(std::move(out));
}

std::vector<uint8_t> BuildEntryHeader(const EntryBlock& block) {
  const bool highSizes = (block.flags & kFileHighSizes) != 0;
  // Without the high fields an unpacked size of 0xFFFFFFFF would read as "not stated".
  if (!highSizes && (block.packedSize > 0xFFFFFFFF || block.unpackedSize >= kUnknownUnpackedSize)) {
    return {};
  }
  if (block.name.size() > kMaxNameFieldTaken) return {};
  // kFlagHasDataSize is always added, since the packed size field is always written below.
  std::vector<uint8_t> out = StartHeader(block.blockType, block.flags | kFlagHasDataSize);
  AppendLe32(out, static_cast<uint32_t>(block.packedSize));
  AppendLe32(out, static_cast<uint32_t>(block.unpackedSize));
  Put1(out, block.hostSystem);
  AppendLe32(out, block.fileChecksum);
  AppendLe32(out, block.fileTime);
  Put1(out, block.unpackVersion);
  Put1(out, block.method);
  AppendLe16(out, static_cast<uint32_t>(block.name.size()));
  AppendLe32(out, block.attributes);
  // The high halves come after the attributes. For example, a packed size of 0x100000005 stores 5
  // in the low field and 1 here.
  if (highSizes) {
    AppendLe32(out, static_cast<uint32_t>(block.packedSize >> 32));
    AppendLe32(out, static_cast<uint32_t>(block.unpackedSize >> 32));
  }
  PutBytes(out, block.name.data(), block.name.size());
  if (block.blockType == kServiceBlock) {
    PutBytes(out, block.serviceData.data(), block.serviceData.size());
  }
  // The trailing fields always follow this order: name, service data, salt, extended time.
  if (block.flags & kFileHasSalt) PutBytes(out, block.salt.data(), block.salt.size());
  if (block.flags & kFileExtendedTime) {
    PutBytes(out, block.extendedTime.data(), block.extendedTime.size());
  }
  return Seal(std::move(out));
}

std::vector<uint8_t> BuildEndHeader(uint16_t flags, uint16_t volumeNumber) {
  std::vector<uint8_t> out = StartHeader(kEndBlock, flags);
  // The data checksum is written as zero.
  if (flags & kEndHasDataChecksum) AppendLe32(out, 0);
  if (flags & kEndHasVolumeNumber) AppendLe16(out, volumeNumber);
  return Seal(std::move(out));
}

uint32_t DosFileTime(const TimeRecord& modified) {
  return TimeToDos(ClampToDosRange(modified));
}

std::vector<uint8_t> EncodeExtendedTime(const EntryTimes& times) {
  const TimeRecord* const all[kExtendedTimeCount] = {&times.modified, &times.created,
                                                     &times.accessed, &times.archived};
  uint16_t timeFlags = 0;
  std::vector<uint8_t> fields;
  bool addsSomething = false;
  for (int i = 0; i < kExtendedTimeCount; ++i) {
    // A year of 0 marks a missing time, so it gets neither a flag nibble nor any bytes.
    if (all[i]->year == 0) continue;
    const TimeRecord time = ClampToDosRange(*all[i]);
    unsigned group = kTimePresent;
    if (i > 0) AppendLe32(fields, TimeToDos(time));  // the modification time's base is the header's
    if (time.second & 1) group |= kTimeAddSecond;
    // The stored bytes are the remainder's high bytes; trailing zero bytes are left out.
    const uint32_t remainder = time.remainder;
    unsigned count = 3;
    while (count > 0 && ((remainder >> (8 * (3 - count))) & 0xFF) == 0) --count;
    for (unsigned byte = 3 - count; byte < 3; ++byte) Put1(fields, remainder >> (8 * byte));
    group |= count;
    // Each time has its own nibble: modified uses bits 12–15, created 8–11, accessed 4–7 and
    // archived 0–3.
    timeFlags = static_cast<uint16_t>(timeFlags | (group << (12 - 4 * i)));
    // A modification time with no odd second and no remainder repeats what the header already
    // holds; any other time adds information.
    addsSomething = addsSomething || i > 0 || group != kTimePresent;
  }
  // An empty result tells the caller to leave the field and its flag out.
  if (!addsSomething) return {};
  std::vector<uint8_t> out;
  AppendLe16(out, timeFlags);
  PutBytes(out, fields.data(), fields.size());
  return out;
}

}  // namespace tev
