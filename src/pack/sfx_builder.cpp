#include "pack/sfx_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "archive/block_format.h"
#include "ui/message_table.h"

namespace tev {

bool LoadSfxStub(const std::string& path, std::vector<uint8_t>* stub, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  stub->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": cannot read";
    return false;
  }
  if (stub->size() > kMaxSfxStubSize) {
    *error = path + ": the stub is larger than " + std::to_string(kMaxSfxStubSize) +
             " bytes; the attached archive would not be found";
    return false;
  }
  for (size_t i = 0; i + kMarkerSize <= stub->size(); ++i) {
    if (MatchesMarker(stub->data() + i)) {
      *error = path + ": the stub holds an archive marker at offset " + std::to_string(i) +
               "; the attached archive would not be found";
      return false;
    }
    if (i + kMessagesMarkerSize <= stub->size() && MatchesMessagesMarker(stub->data() + i)) {
      *error = path + ": the stub holds a messages area at offset " + std::to_string(i) +
               "; it would show that translation";
      return false;
    }
  }
  return true;
}

bool AddMessagesArea(ArchiveWriterOptions& options, const std::vector<uint8_t>& area, std::string* error) {
  std::vector<uint8_t>& prefix = options.prefix;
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
  if (std::search(prefix.begin(), prefix.end(), marker, marker + kMarkerSize - 1) != prefix.end()) {
    *error = "the stub holds the start of an archive marker; its translation would not be found";
    return false;
  }
  prefix.insert(prefix.end(), area.begin(), area.end());
  return true;
}

void SetUpSfx(ArchiveWriterOptions& options, std::vector<uint8_t> stub, const std::string& script) {
  options.prefix = std::move(stub);
  SetCommentText(options, script);
  options.newVolumeNaming =
      ArchiveWriter::NumberedVolumeName(options.archiveName) == options.archiveName;
}

}  // namespace tev
