/*
 * Implements the directory interface on POSIX: each name pair becomes a path through ToPosixPath,
 * and each call makes one matching system call. Attributes come from stat results: the folder bit,
 * read-only when the owner may not write, and kAttrNormal when neither applies. A search is a heap
 * Search whose address serves as the SearchRef. FindFirstEntry fills the first entry,
 * FindNextEntry reads further matches from the open folder, and each non-zero SearchRef must reach
 * CloseSearch. A mask without wildcards gives one entry and opens no folder.
 */
#include "base/sys/dir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path.h"
#include "base/sys/names_posix.h"

namespace tev::sys {

namespace {

// Names are followed through symbolic links; a dangling link is still an entry.
bool StatPath(const char* path, struct stat* st) {
  // stat describes a link's target; when that target is missing, lstat describes the link itself.
  return stat(path, st) == 0 || lstat(path, st) == 0;
}

// A folder with mode 0555 gives 0x10 | 0x01 = 0x11, and a file with mode 0644 gives 0, which
// becomes kAttrNormal (0x80), so the result is never 0.
uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  return attributes ? attributes : kAttrNormal;
}

uint64_t FileTimeOf(const timespec& ts) { return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec); }

void FillEntry(const char* name, const struct stat& st, FoundEntry* entry) {
  size_t length = strlen(name);
  // A name of 1024 bytes or more is cut to 1023, leaving room for the terminator.
  if (length >= sizeof entry->name) length = sizeof entry->name - 1;
  memcpy(entry->name, name, length);
  entry->name[length] = 0;
  // An empty wideName marks the entry as narrow; POSIX has no 8.3 names.
  entry->wideName[0] = 0;
  entry->shortName[0] = 0;
  entry->attributes = AttributesOf(st);
  // Folders report size 0.
  entry->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // POSIX keeps no creation time; the status change time comes closest.
  entry->creationTime = FileTimeOf(st.st_ctim);
  entry->accessTime = FileTimeOf(st.st_atim);
  entry->writeTime = FileTimeOf(st.st_mtim);
}

// The state behind one SearchRef, owned by the search until CloseSearch.
struct Search {
  DIR* dir;  // null for a name without wildcards: one entry, already given
  // Holds the whole converted mask, cut down to its folder part for a wildcard search.
  char folder[kPosixPathSize];
  // The mask's name part, matched against each folder entry.
  char pattern[kPosixPathSize];
};

// Entries of the folder are looked at as they are (links not followed), so
// a walk over folders never leaves the tree through a link.
bool NextMatch(Search* search, FoundEntry* entry) {
  // Entries that vanish between readdir and fstatat are skipped, not reported.
  while (dirent* d = readdir(search->dir)) {
    if (!WildcardMatch(search->pattern, d->d_name)) continue;
    struct stat st;
    // The name is looked up relative to the open folder's descriptor, so it is never joined onto
    // the folder path.
    if (fstatat(dirfd(search->dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FillEntry(d->d_name, st, entry);
    return true;
  }
  return false;
}

}  // namespace

uint32_t GetAttributesOf(const char* name, const char16_t* wideName) {
  char path[kPosixPathSize];
  struct stat st;
  // Fails with kNoAttributes when there is no usable name or nothing exists under it.
  if (!ToPosixPath(name, wideName, path, sizeof path) || !StatPath(path, &st)) return kNoAttributes;
  return AttributesOf(st);
}

bool SetAttributesOf(const char* name, const char16_t* wideName, uint32_t attributes) {
  char path[kPosixPathSize];
  struct stat st;
  if (!ToPosixPath(name, wideName, path, sizeof path) || stat(path, &st) != 0) return false;
  // Keeps the permission bits plus setuid, setgid and sticky; the file type bits go.
  mode_t mode = st.st_mode & 07777;
  // Read-only clears write for owner, group and others (0664 becomes 0444); otherwise only the
  // owner's write bit is added (0444 becomes 0644).
  mode_t wanted = (attributes & kAttrReadOnly) ? mode & ~mode_t(0222) : mode | S_IWUSR;
  // chmod is skipped when the mode already matches.
  return wanted == mode || chmod(path, wanted) == 0;
}

FolderResult CreateFolder(const char* name, const char16_t* wideName) {
  char path[kPosixPathSize];
  if (!ToPosixPath(name, wideName, path, sizeof path)) return FolderResult::kFailed;
  // The 0777 mode is narrowed by the process umask.
  if (mkdir(path, 0777) == 0) return FolderResult::kCreated;
  // ENOENT is a missing folder on the way and ENOTDIR a path part that is no folder; both report
  // kParentMissing, so the caller can create the parents first.
  return errno == ENOENT || errno == ENOTDIR ? FolderResult::kParentMissing : FolderResult::kFailed;
}

bool DeleteNamedFile(const char* name, const char16_t* wideName) {
  char path[kPosixPathSize];
  return ToPosixPath(name, wideName, path, sizeof path) && unlink(path) == 0;
}

bool CanSetFolderTimes() { return true; }

bool SetFolderTimesByName(const char* name, const uint64_t* creation, const uint64_t* access,
                          const uint64_t* write) {
  (void)creation;  // POSIX keeps no settable creation time
  char path[kPosixPathSize];
  // Only the narrow name is used.
  if (!ToPosixPath(name, nullptr, path, sizeof path)) return false;
  timespec times[2];
  // A null access or write time becomes UTIME_OMIT, so that time is left as it is.
  ToUnixTime(access, &times[0]);
  ToUnixTime(write, &times[1]);
  // Flags 0: a symbolic link's target gets the times.
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool GetFullPathOf(const char* name, char* dst, size_t dstSize) {
  char path[kPosixPathSize];
  if (!ToPosixPath(name, nullptr, path, sizeof path)) return false;
  // Twice the path size holds the current folder, a slash and a name of up to kPosixPathSize - 1
  // bytes each.
  char joined[2 * kPosixPathSize];
  if (path[0] == '/') {
    strcpy(joined, path);
  } else {
    if (!getcwd(joined, kPosixPathSize)) return false;
    strcat(joined, "/");
    strcat(joined, path);
  }
  // Lexical clean-up as the system this mirrors does it: no need for the
  // name to exist. Empty and "." parts go, ".." takes the part before it.
  char result[2 * kPosixPathSize];
  size_t length = 0;
  // With current folder "/home/u" and name "a/./b/../c", the parts home, u and a are kept, "." is
  // dropped, b is added and then removed by "..", and c follows: "/home/u/a/c".
  for (char* part = joined; *part;) {
    char* end = strchr(part, '/');
    size_t partLength = end ? static_cast<size_t>(end - part) : strlen(part);
    if (partLength == 2 && part[0] == '.' && part[1] == '.') {
      while (length > 0 && result[length - 1] != '/') --length;
      // Drops the slash before the removed part; ".." at the root leaves length 0.
      if (length > 0) --length;
    } else if (partLength > 0 && !(partLength == 1 && part[0] == '.')) {
      result[length++] = '/';
      memcpy(result + length, part, partLength);
      length += partLength;
    }
    // Steps past the part and the slash after it, if any.
    part += partLength + (end ? 1 : 0);
  }
  // An empty result becomes "/", and a slash that ends the input ends the result too: "x/" gives
  // "<current folder>/x/".
  if (length == 0 || path[strlen(path) - 1] == '/') result[length++] = '/';
  result[length] = 0;
  // The result and its terminator must fit in dst.
  if (length >= dstSize) return false;
  memcpy(dst, result, length + 1);
  return true;
}

bool GetTempFolder(char* dst, size_t dstSize) {
  // TMPDIR when set and non-empty, else "/tmp"; no slash is added.
  const char* folder = getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  size_t length = strlen(folder);
  if (length + 1 > dstSize) return false;
  memcpy(dst, folder, length + 1);
  return true;
}

// getcwd fails when dstSize cannot hold the folder and its terminator.
bool GetCurrentFolder(char* dst, size_t dstSize) { return getcwd(dst, dstSize) != nullptr; }

bool SetCurrentFolder(const char* name) {
  char path[kPosixPathSize];
  return ToPosixPath(name, nullptr, path, sizeof path) && chdir(path) == 0;
}

namespace {
// remove unlinks files and removes empty folders; a non-zero return stops the walk.
int RemoveWalkedEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }
}  // namespace

// Only the narrow name is used. The walk stops at the first entry that cannot be removed, and the
// entries not yet reached stay in place. nftw keeps at most 16 descriptors open.
bool DeleteTree(const char* name) {
  char path[kPosixPathSize];
  if (!ToPosixPath(name, nullptr, path, sizeof path)) return false;
  // Deepest entries first; links are removed, never followed.
  return nftw(path, RemoveWalkedEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

SearchRef FindFirstEntry(const char* mask, const char16_t* wideMask, FoundEntry* entry) {
  Search* search = new Search;
  if (!ToPosixPath(mask, wideMask, search->folder, sizeof search->folder)) {
    delete search;
    return kNoSearch;
  }
  // The last slash splits the mask into folder and name parts.
  char* slash = strrchr(search->folder, '/');
  const char* namePart = slash ? slash + 1 : search->folder;
  strcpy(search->pattern, namePart);
  // No wildcard: the full path is stat'ed (links followed) and described under its name part, and
  // with dir null FindNextEntry returns false at once. A mask ending in a slash has an empty
  // pattern and fails.
  if (!strpbrk(search->pattern, "*?")) {
    struct stat st;
    search->dir = nullptr;
    if (!*search->pattern || !StatPath(search->folder, &st)) {
      delete search;
      return kNoSearch;
    }
    FillEntry(search->pattern, st, entry);
    return reinterpret_cast<SearchRef>(search);
  }
  if (!slash) {
    strcpy(search->folder, ".");
  } else if (slash == search->folder) {
    // Keeps the slash, so the root does not become an empty name.
    slash[1] = 0;  // the root folder
  } else {
    *slash = 0;
  }
  search->dir = opendir(search->folder);
  // A folder that cannot be opened, or one with no match, frees the Search and gives kNoSearch.
  if (!search->dir || !NextMatch(search, entry)) {
    CloseSearch(reinterpret_cast<SearchRef>(search));
    return kNoSearch;
  }
  return reinterpret_cast<SearchRef>(search);
}

// Needs a non-zero SearchRef from FindFirstEntry.
bool FindNextEntry(SearchRef handle, FoundEntry* entry) {
  Search* search = reinterpret_cast<Search*>(handle);
  // A single-entry search ends here.
  return search->dir && NextMatch(search, entry);
}

// Needs a non-zero SearchRef, since search->dir is read before the delete.
void CloseSearch(SearchRef handle) {
  Search* search = reinterpret_cast<Search*>(handle);
  if (search->dir) closedir(search->dir);
  delete search;
}

}  // namespace tev::sys
