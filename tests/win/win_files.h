// Whole-file helpers for the Windows tests, and the sharing of a test's
// temporary folder with the child processes its death tests start.
#pragma once
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace tev::testing {

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline const wchar_t* AsWide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A death test's child runs the whole test again in a new process: until the
// scope ends, the TempDir it makes adopts `dir`, so both look at the same files.
class ShareWithChildren {
 public:
  explicit ShareWithChildren(const TempDir& dir) {
    SetEnvironmentVariableA(TempDir::kSharedVariable, dir.path().c_str());
  }
  ~ShareWithChildren() { SetEnvironmentVariableA(TempDir::kSharedVariable, nullptr); }
  ShareWithChildren(const ShareWithChildren&) = delete;
  ShareWithChildren& operator=(const ShareWithChildren&) = delete;
};

}  // namespace tev::testing
