#include "file_collector.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "report/error_state.h"
#include "report/report.h"
#include "base/strings.h"
#include "pack/unicode_name_encoder.h"

namespace tev::tool {
namespace {

constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
constexpr uint32_t kAttributeReadOnly = 0x01;

void PassOver(ExitCode code, const std::string& path, const std::string& cause) {
  LogErrorLine("%s", (path + ": " + cause + "; not archived").c_str());
  ErrorState::SetErrorCode(code);
}

TimeRecord LocalTime(const timespec& time) {
  TimeRecord record{};
  if (time.tv_sec < 0) return record;
  const uint64_t fileTime = kUnixEpochInFileTime + static_cast<uint64_t>(time.tv_sec) * 10000000ULL +
                            static_cast<uint64_t>(time.tv_nsec) / 100;
  TimeFromFileTime(record, fileTime);
  return record;
}

// Names on the file system are UTF-8; anything else cannot be named in the archive.
bool ToWide(const std::string& utf8, std::u16string* wide) {
  std::vector<char16_t> buffer(utf8.size() + 2);
  Utf8ToWide(utf8.c_str(), buffer.data(), buffer.size());
  *wide = buffer.data();
  return WideToUtf8(*wide) == utf8;
}

std::vector<std::string> SortedChildren(const std::string& folder, bool* ok) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  *ok = dir != nullptr;
  if (dir == nullptr) return names;
  while (const dirent* found = readdir(dir)) {
    const std::string name = found->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Collect(const std::string& path, const std::string& storedName, std::vector<CollectedEntry>* out) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return PassOver(ExitCode::kOpenError, path, std::strerror(errno));
  const bool isLink = S_ISLNK(info.st_mode);
  if (isLink && stat(path.c_str(), &info) != 0) return PassOver(ExitCode::kOpenError, path, "broken link");
  if (isLink && S_ISDIR(info.st_mode)) return PassOver(ExitCode::kWarning, path, "a link to a folder");
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
    return PassOver(ExitCode::kWarning, path, "not a file or folder");
  }
  CollectedEntry collected;
  ArchiveEntry& entry = collected.entry;
  if (!storedName.empty()) {
    if (!ToWide(storedName, &entry.name)) return PassOver(ExitCode::kWarning, path, "the name is not UTF-8");
    entry.isFolder = S_ISDIR(info.st_mode);
    entry.attributes = entry.isFolder ? kAttributeFolder : kAttributeArchive;
    if (!(info.st_mode & S_IWUSR)) entry.attributes |= kAttributeReadOnly;
    entry.times.modified = LocalTime(info.st_mtim);
    entry.size = entry.isFolder ? 0 : static_cast<uint64_t>(info.st_size);
    if (!entry.isFolder) collected.sourcePath = path;
    collected.device = static_cast<uint64_t>(info.st_dev);
    collected.inode = static_cast<uint64_t>(info.st_ino);
    out->push_back(std::move(collected));
  }
  if (!S_ISDIR(info.st_mode)) return;
  bool readable = false;
  const std::vector<std::string> children = SortedChildren(path, &readable);
  if (!readable) return PassOver(ExitCode::kOpenError, path, std::strerror(errno));
  for (const std::string& child : children) {
    Collect(JoinPath(path, child), JoinPath(storedName, child), out);
  }
}

}  // namespace

std::string StoredNameOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the extraction folder
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string name;
  for (const std::string& part : parts) name = JoinPath(name, part);
  return name;
}

std::vector<CollectedEntry> CollectEntries(const std::vector<std::string>& paths) {
  std::vector<CollectedEntry> entries;
  for (const std::string& path : paths) Collect(path, StoredNameOf(path), &entries);
  return entries;
}

}  // namespace tev::tool
