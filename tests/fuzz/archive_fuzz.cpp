// Whole archives through the extraction: header reading, the block walk,
// enciphered headers and data, comments and volume sets.
// Input: byte 0 picks the password given when one is asked for (bit 0) and
// whether the files are written out too (bit 1); the rest is split at each
// "|VOL|" into the volumes name.part1.tev, name.part2.tev, ...
// Every input is first tested (nothing written). Of those also to be written
// out, only inputs whose entries all declare small sizes are: nothing may
// appear outside the destination, and no file may grow past the largest
// unpacked size an entry declares.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "extract/extractor.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tev::testing::Fake;

constexpr char kVolumeSeparator[] = "|VOL|";
constexpr uint64_t kLargestWrittenSize = 1 << 20;

std::vector<std::string> SplitVolumes(const uint8_t* data, size_t size) {
  std::vector<std::string> volumes(1);
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (size_t found; (found = text.find(kVolumeSeparator, start)) != std::string::npos;) {
    volumes.back() = text.substr(start, found - start);
    volumes.emplace_back();
    start = found + sizeof kVolumeSeparator - 1;
  }
  volumes.back() = text.substr(start);
  return volumes;
}

void StartRun(bool withPassword) {
  Fake().Reset();
  Fake().throwOnFatalExit = true;
  Fake().nextVolumes.assign(4, "");  // a missing volume is never found by asking
  if (withPassword) Fake().passwords.assign(8, "fuzz");
}

// The largest unpacked size of an entry in the volume, or 0 when the
// headers cannot all be read; comments are read on the way.
uint64_t LargestDeclaredSize(const std::string& path) {
  tev::ArchiveReader reader;
  if (!reader.Open(path.c_str(), nullptr) || !reader.RecogniseArchive(true)) return 0;
  tev::DynArray<uint8_t> comment;
  tev::GetArchiveComment(reader, comment);
  uint64_t largest = 0;
  while (reader.LoadBlockHeader() != 0 && reader.lastBlockType != tev::kEndBlock) {
    if (reader.lastBlockType == tev::kFileBlock && reader.fileHead.unpackedSize64 > largest)
      largest = reader.fileHead.unpackedSize64;
    reader.GoToNextBlock();
  }
  return largest;
}

void Extract(const std::string& first, const std::string& dest, bool testOnly) {
  tev::ExtractOptions options;
  options.fileMasks.AddString("*");
  options.archiveNames.AddString(first.c_str());
  std::snprintf(options.destPath, sizeof options.destPath, "%s/", dest.c_str());
  options.testOnly = testOnly;
  tev::Extractor extractor;
  try {
    extractor.ExtractAll(options);
  } catch (const tev::testing::FatalExit&) {
  }
}

}  // namespace

// A fatal end of the run is thrown out of the extraction here instead of
// ending the process, so what the run held then is never freed: that is not a
// leak of the program, and leak reports would hide real findings.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool withPassword = data[0] & 1, writeOut = data[0] & 2;
  const std::vector<std::string> volumes = SplitVolumes(data + 1, size - 1);
  if (volumes.size() > 8) return 0;

  tev::testing::TempDir dir;
  std::vector<std::string> names;
  for (size_t i = 0; i < volumes.size(); i++) {
    names.push_back(dir / ("name.part" + std::to_string(i + 1) + ".tev"));
    std::ofstream(names.back(), std::ios::binary).write(volumes[i].data(), volumes[i].size());
  }
  const std::string dest = dir / "a/b/out";
  fs::create_directories(dest);

  StartRun(withPassword);
  Extract(names[0], dest, true);
  if (!fs::is_empty(dest)) std::abort();  // a test run created something

  if (!writeOut) return 0;
  StartRun(withPassword);
  uint64_t largest = 0;
  try {
    for (const std::string& name : names) largest = std::max(largest, LargestDeclaredSize(name));
  } catch (const tev::testing::FatalExit&) {
    return 0;
  }
  if (largest > kLargestWrittenSize) return 0;
  StartRun(withPassword);
  Extract(names[0], dest, false);

  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    const std::string path = entry.path().string();
    bool isVolume = false;
    for (const std::string& name : names) isVolume |= path == name;
    const bool inside = path.rfind(dest, 0) == 0 || dest.rfind(path, 0) == 0;
    if (!isVolume && !inside) std::abort();  // written outside the destination
    if (inside && entry.is_regular_file() && entry.file_size() > largest) std::abort();  // grew past its size
  }
  return 0;
}
