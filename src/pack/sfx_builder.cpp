/*
 * Prepares the program stub that a self-extracting archive starts with. A stub is loaded and
 * checked: it must fit within kMaxSfxStubSize and must not contain an archive marker or a messages
 * marker, since the scans that find the attached archive or the translation would stop there.
 * SetUpSfx makes the stub the writer's prefix, so AddMessagesArea, which appends to that prefix,
 * must come after it. StampSfxChecksum rewrites the checksum in the finished file.
 */
#include "pack/sfx_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "archive/block_format.h"
#include "pack/pe_layout.h"
#include "ui/message_table.h"

namespace tev {

bool LoadSfxStub(const std::string& path, std::vector<uint8_t>* stub, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Reads the whole file; only a hard read error counts as failure here.
  stub->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": cannot read";
    return false;
  }
  return CheckSfxStub(*stub, path, error);
}

bool CheckSfxStub(const std::vector<uint8_t>& stub, const std::string& path, std::string* error) {
  if (stub.size() > kMaxSfxStubSize) {
    *error = path + ": the stub is larger than " + std::to_string(kMaxSfxStubSize) +
             " bytes; the attached archive would not be found";
    return false;
  }
  // Both markers are sought at every offset. The messages marker needs its own bound, as its size
  // differs from kMarkerSize.
  for (size_t i = 0; i + kMarkerSize <= stub.size(); ++i) {
    if (MatchesMarker(stub.data() + i)) {
      *error = path + ": the stub holds an archive marker at offset " + std::to_string(i) +
               "; the attached archive would not be found";
      return false;
    }
    if (i + kMessagesMarkerSize <= stub.size() && MatchesMessagesMarker(stub.data() + i)) {
      *error = path + ": the stub holds a messages area at offset " + std::to_string(i) +
               "; it would show that translation";
      return false;
    }
  }
  return true;
}

bool StampSfxChecksum(const std::string& path, size_t checksumOffset, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb+");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // The sum is taken over the whole file as it stands, then written as four little-endian bytes at
  // checksumOffset; opening with "rb+" keeps the file's length.
  PeChecksum checksum(checksumOffset);
  std::vector<uint8_t> buffer(1 << 16);
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) checksum.Add(buffer.data(), got);
  const uint32_t value = checksum.Value();
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  // The seek and write happen only if reading had no error, and the file is closed in every case.
  const bool ok = !std::ferror(file) && std::fseek(file, static_cast<long>(checksumOffset), SEEK_SET) == 0 &&
                  std::fwrite(bytes, 1, 4, file) == 4;
  if (std::fclose(file) != 0 || !ok) {
    *error = path + ": cannot set the checksum: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool AddMessagesArea(ArchiveWriterOptions& options, const std::vector<uint8_t>& area, std::string* error) {
  std::vector<uint8_t>& prefix = options.prefix;
  // The translation area must begin no later than kLastAreaStart.
  if (prefix.size() > kLastAreaStart) {
    *error = "the stub is larger than " + std::to_string(kLastAreaStart) +
             " bytes; its translation would not be found";
    return false;
  }
  if (prefix.size() + area.size() > kMaxSfxStubSize) {
    *error = "the stub and its translation take more than " + std::to_string(kMaxSfxStubSize) +
             " bytes; the attached archive would not be found";
    return false;
  }
  // The stub's scan for the area stops at the first six bytes of an archive marker.
  uint8_t marker[kMarkerSize];
  WriteMarker(marker);
  // Even the start of a marker is refused here, which the full-marker check in CheckSfxStub would
  // not catch.
  if (std::search(prefix.begin(), prefix.end(), marker, marker + kMarkerSize - 1) != prefix.end()) {
    *error = "the stub holds the start of an archive marker; its translation would not be found";
    return false;
  }
  prefix.insert(prefix.end(), area.begin(), area.end());
  return true;
}

void SetUpSfx(ArchiveWriterOptions& options, std::vector<uint8_t> stub, const std::string& script) {
  // Replaces any prefix set before, including a messages area added earlier.
  options.prefix = std::move(stub);
  SetCommentText(options, script);
  // Set when NumberedVolumeName leaves the archive name unchanged.
  options.newVolumeNaming =
      ArchiveWriter::NumberedVolumeName(options.archiveName) == options.archiveName;
}

}  // namespace tev
