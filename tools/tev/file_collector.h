// Turns the paths of `tev a` and `tev sfx` into archive entries: folders
// recurse in name order, names are relative, and what cannot be archived is
// reported and passed over.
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

// Reports each path it passes over (exit code 6 when it is missing or cannot
// be read, 1 for what the format cannot hold, such as links to folders).
std::vector<CollectedEntry> CollectEntries(const std::vector<std::string>& paths);

// The name stored for a path given on the command line: relative, without
// "." and ".." parts ("dir/./a" is "dir/a", "/abs/dir" is "abs/dir", "." is "").
std::string StoredNameOf(const std::string& path);

}  // namespace tev::tool
