/*
 * Walks the paths named on the command line into a flat list of archive entries. CollectEntries
 * builds one Collector per call and hands it each path together with the stored name that
 * StoredNameOf derives. Collector::Collect filters out excluded names, skipped links and special
 * files, and records an entry through Add. It then recurses into folders through CollectFolder,
 * which reads the children in name order and keeps a stack of the folders being walked, keyed by
 * device and inode. Each path passed over is logged and raises the shared error code, and the walk
 * goes on with the next path. ReadPathList supplies paths from a list file.
 */
#include "file_collector.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "report/error_state.h"
#include "report/report.h"
#include "base/strings.h"
#include "pack/unicode_name_encoder.h"

namespace tev::tool {
namespace {

constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
constexpr uint32_t kAttributeReadOnly = 0x01;

// Only logs and records the code; callers return right after it, so one bad path never ends the
// collection of the rest.
void PassOver(ExitCode code, const std::string& path, const std::string& cause) {
  LogErrorLine("%s", (path + ": " + cause + "; not archived").c_str());
  ErrorState::SetErrorCode(code);
}

// Counts 100 ns ticks from the file-time origin, e.g. tv_sec 1 and tv_nsec 500 give
// kUnixEpochInFileTime + 10000000 + 5; times before 1970 leave the record zeroed.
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
  // Each UTF-8 byte gives at most one UTF-16 unit, so one unit per byte plus room for the
  // terminator is enough.
  std::vector<char16_t> buffer(utf8.size() + 2);
  Utf8ToWide(utf8.c_str(), buffer.data(), buffer.size());
  *wide = buffer.data();
  // Converting back and comparing catches bytes the conversion replaced or dropped, so such a name
  // is refused rather than stored altered.
  return WideToUtf8(*wide) == utf8;
}

// Sorting makes the archive order independent of readdir order; when opendir fails, `ok` is false
// and errno is left for the caller's message.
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
  // An empty folder means top level, so the name stands alone; a trailing slash is not doubled,
  // e.g. "/" and "etc" give "/etc".
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

struct FolderKey {
  dev_t device;
  ino_t inode;
};

// Holds a reference to the options and a pointer to the output vector, so both must outlive it.
class Collector {
 public:
  Collector(const CollectOptions& options, std::vector<CollectedEntry>* out) : options_(options), out_(out) {}

  void Collect(const std::string& path, const std::string& storedName) {
    // An empty stored name (path "." or "/") gets no entry and is never excluded, but its children
    // are still collected.
    if (!storedName.empty() && Excluded(storedName)) return;
    struct stat info {};
    // lstat comes first so that a link is seen as a link before deciding whether to follow it.
    if (lstat(path.c_str(), &info) != 0) return PassOver(ExitCode::kOpenError, path, std::strerror(errno));
    if (S_ISLNK(info.st_mode)) {
      if (!options_.followLinks) {
        std::fprintf(stderr, "tev: %s: a symbolic link; skipped (--links skip)\n", path.c_str());
        return;
      }
      // stat overwrites `info` with the target's data, so the entry describes what the link points
      // to.
      if (stat(path.c_str(), &info) != 0) return PassOver(ExitCode::kOpenError, path, "broken link");
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
      return PassOver(ExitCode::kWarning, path, "a special file (device, pipe or socket)");
    }
    // When Add refuses a folder's name, its contents are not collected either.
    if (!storedName.empty() && !Add(path, storedName, info)) return;
    if (S_ISDIR(info.st_mode)) CollectFolder(path, storedName, info);
  }

 private:
  bool Excluded(const std::string& storedName) const {
    // When there is no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is
    // taken.
    const std::string lastPart = storedName.substr(storedName.rfind('/') + 1);
    for (const std::string& pattern : options_.excludes) {
      // A pattern containing '/' is matched against the whole stored name, any other against the
      // last part only; with flags 0, '*' also matches '/'.
      const bool wholePath = pattern.find('/') != std::string::npos;
      if (fnmatch(pattern.c_str(), (wholePath ? storedName : lastPart).c_str(), 0) == 0) return true;
    }
    return false;
  }

  bool Add(const std::string& path, const std::string& storedName, const struct stat& info) {
    CollectedEntry collected;
    ArchiveEntry& entry = collected.entry;
    if (!ToWide(storedName, &entry.name)) {
      PassOver(ExitCode::kWarning, path, "the name is not UTF-8");
      return false;
    }
    entry.isFolder = S_ISDIR(info.st_mode);
    entry.attributes = entry.isFolder ? kAttributeFolder : kAttributeArchive;
    if (!(info.st_mode & S_IWUSR)) entry.attributes |= kAttributeReadOnly;
    timespec modified = info.st_mtim;
    // Clamps later times, e.g. latestTime 1000 with an mtime of 1500 is stored as 1000 s, 0 ns.
    if (options_.latestTime >= 0 && modified.tv_sec >= options_.latestTime) modified = {options_.latestTime, 0};
    entry.times.modified = LocalTime(modified);
    entry.size = entry.isFolder ? 0 : static_cast<uint64_t>(info.st_size);
    // Folders keep size 0 and an empty sourcePath, which tells later steps there is nothing to
    // read.
    if (!entry.isFolder) collected.sourcePath = path;
    collected.device = static_cast<uint64_t>(info.st_dev);
    collected.inode = static_cast<uint64_t>(info.st_ino);
    out_->push_back(std::move(collected));
    return true;
  }

  void CollectFolder(const std::string& path, const std::string& storedName, const struct stat& info) {
    // A followed link back up the tree would recurse for ever.
    for (const FolderKey& open : openFolders_) {
      if (open.device == info.st_dev && open.inode == info.st_ino)
        return PassOver(ExitCode::kWarning, path, "a link to a folder that holds it");
    }
    bool readable = false;
    const std::vector<std::string> children = SortedChildren(path, &readable);
    if (!readable) return PassOver(ExitCode::kOpenError, path, std::strerror(errno));
    // Pushed only after a successful read and popped after the children, so the stack always holds
    // exactly the current chain of ancestors.
    openFolders_.push_back({info.st_dev, info.st_ino});
    for (const std::string& child : children) Collect(JoinPath(path, child), JoinPath(storedName, child));
    openFolders_.pop_back();
  }

  const CollectOptions& options_;
  std::vector<CollectedEntry>* out_;
  std::vector<FolderKey> openFolders_;
};

}  // namespace

std::string StoredNameOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Using `<=` processes the part after the last slash too, e.g. "a/../../b" yields "b", because
  // ".." on an empty list is dropped.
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

std::vector<CollectedEntry> CollectEntries(const std::vector<std::string>& paths, const CollectOptions& options) {
  std::vector<CollectedEntry> entries;
  Collector collector(options, &entries);
  for (const std::string& path : paths) {
    // Absolute paths ignore -C; the stored name always comes from the path as given, not the
    // joined one.
    const bool fromFolder = !options.folder.empty() && (path.empty() || path[0] != '/');
    collector.Collect(fromFolder ? JoinPath(options.folder, path) : path, StoredNameOf(path));
  }
  return entries;
}

bool ReadPathList(const std::string& file, std::vector<std::string>* paths, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot open: " + std::strerror(errno);
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    // Drops the CR of CR LF lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths->push_back(line);
  }
  // Only bad() counts as an error, because the failbit set at end of file is the normal end of the
  // loop.
  if (in.bad()) *error = file + ": cannot read";
  return !in.bad();
}

}  // namespace tev::tool
