// Turns the paths of `tev a` and `tev sfx` into archive entries: folders
// recurse in name order, names are relative to the folder the collection
// runs from, and what cannot be archived is reported and passed over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace tev::tool {

struct CollectedEntry {
  ArchiveEntry entry;
  std::string sourcePath;  // empty for folders
  uint64_t device = 0;     // with the inode: the archive never stores itself
  uint64_t inode = 0;
};

struct CollectOptions {
  std::string folder;                 // -C: relative paths are taken from here
  std::vector<std::string> excludes;  // -x: wildcards for names or, with '/', whole paths
  bool followLinks = true;            // --links: follow (store what they point to) or skip
  int64_t latestTime = -1;            // from 0: later times (Unix seconds) are stored as this one
};

// Reports each path it passes over (exit code 6 when it is missing or cannot
// be read, 1 for special files and link loops; a link skipped on request is
// named without a code).
std::vector<CollectedEntry> CollectEntries(const std::vector<std::string>& paths, const CollectOptions& options);

// The paths listed in FILE of @FILE, one a line (CR LF too), empty lines
// ignored; false with `error` set when it cannot be read.
bool ReadPathList(const std::string& file, std::vector<std::string>* paths, std::string* error);

// The name stored for a path given on the command line: relative, without
// "." and ".." parts ("dir/./a" is "dir/a", "/abs/dir" is "abs/dir", "." is "").
std::string StoredNameOf(const std::string& path);

}  // namespace tev::tool
