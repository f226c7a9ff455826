/*
 * Checks and applies the two service blocks that carry file metadata: a security descriptor and a
 * named data stream. ApplyServiceBlock picks the handler by the block's name and asks for a
 * password when the block is encrypted and none is known yet. RestoreSecurity unpacks the
 * descriptor to memory, checks its layout with CheckSecurityDescriptor and applies only the parts
 * found. WriteStream builds a host-plus-stream path with MakeStreamPath and unpacks into it,
 * keeping the host's read-only flag and times. Every offset and length is bounded against the
 * buffer before it is read. Failures set an exit code instead of stopping the extraction.
 */
#include "extract/security_streams.h"

#include "archive/archive_reader.h"
#include "base/byte_order.h"
#include "base/dir_scanner.h"
#include "base/dyn_array.h"
#include "base/file_handle.h"
#include "base/strings.h"
#include "base/sys/security.h"
#include "base/sys/text.h"
#include "crypt/key_derivation.h"
#include "extract/extractor.h"
#include "extract/packed_data_io.h"
#include "extract/security_layout.h"
#include "report/error_state.h"
#include "report/report.h"

namespace tev {
namespace {

constexpr uint32_t kReadOnlyAttribute = 0x01;

// The length of the SID at `offset`, or 0 when none fits there.
size_t SidLength(const uint8_t* data, size_t size, size_t offset) {
  // Tests offset first, so size - offset cannot wrap.
  if (offset > size || size - offset < kSidHeadSize) return 0;
  const uint8_t* sid = data + offset;
  if (sid[0] != kSidRevision || sid[1] > kMaxSidParts) return 0;
  // Two sub-authorities, for example, give 8 + 8 = 16 bytes, which must fit between offset and
  // size.
  const size_t length = kSidHeadSize + 4 * static_cast<size_t>(sid[1]);
  return length <= size - offset ? length : 0;
}

bool CheckAccessList(const uint8_t* data, size_t size, size_t offset) {
  if (offset > size || size - offset < kAclHeadSize) return false;
  const uint8_t* acl = data + offset;
  const size_t aclSize = LoadLe16(acl + 2);
  // The list's own size must fit in the buffer; its entries are then bounded by aclSize.
  if (acl[0] < kMinAclRevision || acl[0] > kMaxAclRevision || aclSize < kAclHeadSize || aclSize > size - offset)
    return false;
  size_t at = kAclHeadSize;
  // Walks the declared count of entries. Each entry needs a whole head and a size that fits in
  // what remains of the list.
  for (uint32_t left = LoadLe16(acl + 4); left > 0; --left) {
    if (aclSize - at < kAceHeadSize) return false;
    const uint8_t* ace = acl + at;
    const size_t aceSize = LoadLe16(ace + 2);
    // A size of at least the head keeps at growing, so the walk cannot stall.
    if (aceSize < kAceHeadSize || aceSize > aclSize - at) return false;
    // For allow, deny, audit and alarm entries, the SID starts at byte 8 of the entry and must fit
    // inside it; other types get only the size check.
    if (ace[0] <= kLastSimpleAceType && SidLength(ace, aceSize, kAceHeadSize + kAceMaskSize) == 0) return false;
    at += aceSize;
  }
  return true;
}

// A part at a non-zero offset lies after the head.
bool PartOffsetFits(uint32_t offset) { return offset >= kDescriptorHeadSize; }

// Stored names are little-endian 16-bit units; unit i sits at byte 2*i.
uint32_t StoredUnit(const uint8_t* stored, size_t i) { return LoadLe16(stored + 2 * i); }

// Units [from, to) of the stored name spell ":$DATA", in any case.
bool IsDataStreamType(const uint8_t* stored, size_t from, size_t to) {
  static const char kDataType[] = ":$DATA";
  if (to - from != sizeof kDataType - 1) return false;
  for (size_t i = 0; i < sizeof kDataType - 1; ++i) {
    uint32_t unit = StoredUnit(stored, from + i);
    // Folds ASCII lower case to upper before comparing.
    if (unit >= 'a' && unit <= 'z') unit -= 'a' - 'A';
    if (unit != static_cast<uint32_t>(kDataType[i])) return false;
  }
  return true;
}

void RestoreSecurity(ArchiveReader& archive, const char* name, const char16_t* wideName, const char* password) {
  // An oversized descriptor is refused before any unpacking.
  if (archive.serviceHead.unpackedSize64 > kMaxSecurityDescriptorSize) {
    ErrorState::SetErrorCode(ExitCode::kCrcError);
    return;
  }
  DynArray<uint8_t> descriptor;
  if (!ReadServiceData(archive, &descriptor, nullptr, password)) return;
  const size_t size = descriptor.Count();
  uint32_t parts = 0;
  if (!CheckSecurityDescriptor(descriptor.Data(), size, &parts)) {
    ErrorState::SetErrorCode(ExitCode::kCrcError);
    return;
  }
  // Applies only the parts marked present; a system refusal counts as a warning.
  if (!sys::SetFileSecurityDescriptor(name, wideName, descriptor.Data(), size, parts))
    ErrorState::SetErrorCode(ExitCode::kWarning);
}

void WriteStream(ArchiveReader& archive, const char* name, const char16_t* wideName, const char* password) {
  char16_t host[kNameBufferSize];
  // The wide host name comes from wideName or a conversion, or is left empty, which MakeStreamPath
  // refuses.
  if (wideName) {
    CopyWideTruncated(host, wideName, kNameBufferSize);
  } else if (!sys::NarrowToWide(name, host, kNameBufferSize)) {
    host[0] = 0;
  }
  DynArray<uint8_t>& storedName = archive.serviceHead.serviceData;
  char16_t streamPath[kNameBufferSize];
  if (!MakeStreamPath(host, storedName.Data(), storedName.Count(), streamPath, kNameBufferSize)) {
    ErrorState::SetErrorCode(ExitCode::kCrcError);
    return;
  }
  char streamPathA[kNameBufferSize];
  if (!sys::WideToNarrow(streamPath, streamPathA, kNameBufferSize)) streamPathA[0] = 0;

  // Writing a stream changes the host's times, and a read-only host takes none.
  FindData found;
  // Attributes and times are taken before the stream is written and put back afterwards.
  const bool hostFound = FindOne(name, wideName, found);
  const bool readOnly = hostFound && (found.attributes & kReadOnlyAttribute) != 0;
  if (readOnly) SetAttributes(name, wideName, found.attributes & ~kReadOnlyAttribute);
  {
    // Data that fails leaves the stream open, and its handle deletes it.
    FileHandle stream;
    if (stream.CreateReporting(streamPathA, streamPath) && ReadServiceData(archive, nullptr, &stream, password))
      stream.Close();
  }
  if (hostFound) {
    FileHandle hostFile;
    // Reopens the host only to restore the times found earlier.
    if (hostFile.Open(name, wideName, true, true))
      sys::SetOpenFileTimes(hostFile.handle, &found.rawTimes[0], &found.rawTimes[1], &found.rawTimes[2]);
  }
  if (readOnly) SetAttributes(name, wideName, found.attributes);
}

}  // namespace

bool CheckSecurityDescriptor(const uint8_t* descriptor, size_t size, uint32_t* parts) {
  *parts = 0;
  // Head layout: revision at byte 0, control at 2, then the owner, group, system-list and
  // access-list offsets at 4, 8, 12 and 16.
  if (!descriptor || size < kDescriptorHeadSize || descriptor[0] != kDescriptorRevision) return false;
  const uint32_t control = LoadLe16(descriptor + 2);
  // Only the self-relative form is accepted, where the parts are given as offsets into the buffer.
  if (!(control & kControlSelfRelative)) return false;
  const uint32_t owner = LoadLe32(descriptor + 4);
  const uint32_t group = LoadLe32(descriptor + 8);
  const uint32_t sacl = LoadLe32(descriptor + 12);
  const uint32_t dacl = LoadLe32(descriptor + 16);
  // Offset 0 means no owner, and the owner bit stays clear. A non-zero offset must lie past the
  // 20-byte head and hold a whole SID.
  if (owner != 0) {
    if (!PartOffsetFits(owner) || SidLength(descriptor, size, owner) == 0) return false;
    *parts |= sys::kSecurityOwner;
  }
  if (group != 0) {
    if (!PartOffsetFits(group) || SidLength(descriptor, size, group) == 0) return false;
    *parts |= sys::kSecurityGroup;
  }
  // A present list at offset 0 is a null list, which is valid.
  if (control & kControlSaclPresent) {
    if (sacl != 0 && (!PartOffsetFits(sacl) || !CheckAccessList(descriptor, size, sacl))) return false;
    *parts |= sys::kSecuritySacl;
  }
  if (control & kControlDaclPresent) {
    if (dacl != 0 && (!PartOffsetFits(dacl) || !CheckAccessList(descriptor, size, dacl))) return false;
    *parts |= sys::kSecurityDacl;
  }
  return true;
}

bool MakeStreamPath(const char16_t* host, const uint8_t* storedName, size_t count, char16_t* path,
                    size_t capacity) {
  // An odd trailing byte is ignored.
  const size_t units = count / 2;
  size_t length = 0;
  while (length < units && StoredUnit(storedName, length) != 0) ++length;
  // Every unit after the first zero must be zero too, so nothing can hide past the terminator.
  for (size_t i = length; i < units; ++i)
    if (StoredUnit(storedName, i) != 0) return false;
  // The name must start with ':' and have at least one more unit.
  if (length < 2 || StoredUnit(storedName, 0) != ':') return false;
  size_t nameEnd = 1;
  // The stream name runs to the next ':' and may hold no path separator, so the result stays on
  // the host.
  for (; nameEnd < length && StoredUnit(storedName, nameEnd) != ':'; ++nameEnd) {
    const uint32_t unit = StoredUnit(storedName, nameEnd);
    if (unit == '\\' || unit == '/') return false;
  }
  // Refuses an empty stream name; any type part must be ":$DATA". For example, ":s:$DATA" gives
  // nameEnd 2 and units 2 to 8 as the type.
  if (nameEnd == 1 || (nameEnd < length && !IsDataStreamType(storedName, nameEnd, length))) return false;

  const size_t hostLength = WideLength(host);
  const bool dotPrefix = hostLength == 1;  // "a:s" would be stream s of drive A
  // Keeps room for the terminator. Host "f" with ":s" makes ".\f:s", five units plus the zero.
  if (hostLength == 0 || (dotPrefix ? 2 : 0) + hostLength + length >= capacity) return false;
  size_t at = 0;
  if (dotPrefix) {
    path[at++] = u'.';
    path[at++] = u'\\';
  }
  for (size_t i = 0; i < hostLength; ++i) path[at++] = host[i];
  for (size_t i = 0; i < length; ++i) path[at++] = static_cast<char16_t>(StoredUnit(storedName, i));
  path[at] = 0;
  return true;
}

bool ApplyServiceBlock(ArchiveReader& archive, const char* name, const char16_t* wideName, char* password) {
  const char* service = archive.serviceHead.name;
  const bool security = StringsEqual(service, kSecurityServiceName);
  // Other service blocks are not handled here and count as done.
  if (!security && !StringsEqual(service, kStreamServiceName)) return true;
  // The only false result: the system keeps neither security nor streams.
  if (!sys::KeepsSecurityAndStreams()) return false;
  // A folder's blocks may come before any encrypted file has asked.
  if ((archive.serviceHead.flags & kFileEncrypted) && password[0] == 0 &&
      !AskPassword(kPasswordPurposeFile, name, password, kPasswordSize))
    return true;
  // An empty wide name is passed on as null, so the handlers fall back to the narrow name.
  if (wideName && wideName[0] == 0) wideName = nullptr;
  if (security)
    RestoreSecurity(archive, name, wideName, password);
  else
    WriteStream(archive, name, wideName, password);
  return true;
}

}  // namespace tev
