// A fresh folder under the system's temporary folder (GetTempPathA and a
// unique name), removed with everything in it at the end of the scope; and
// whole-file helpers for the tests that use it.
//
// A death test's child runs the whole test again in a new process; Share()
// names the folder in the environment, where the child's TempDir finds it
// and adopts it instead of making its own, so both look at the same files.
#pragma once
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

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

class TempDir {
 public:
  TempDir() {
    char shared[MAX_PATH];
    if (GetEnvironmentVariableA(kSharedVariable, shared, sizeof shared) > 0) {
      path_ = shared;
      return;
    }
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
      std::string candidate = std::string(temp) + "tev-win-" + std::to_string(GetCurrentProcessId()) +
                              "-" + std::to_string(++counter_);
      if (CreateDirectoryA(candidate.c_str(), nullptr)) {
        path_ = candidate;
        owned_ = true;
        return;
      }
    }
  }
  ~TempDir() {
    if (owned_) RemoveTree(Wide(path_));
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  // The wide path of a name inside the folder.
  std::u16string Wide(const std::u16string& name) const { return Wide(path_) + u"\\" + name; }

  // Lets the children that death tests start use this folder until the scope ends.
  class Share {
   public:
    explicit Share(const TempDir& dir) { SetEnvironmentVariableA(kSharedVariable, dir.path_.c_str()); }
    ~Share() { SetEnvironmentVariableA(kSharedVariable, nullptr); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
  };

 private:
  static constexpr const char* kSharedVariable = "TEV_WIN_TEST_SHARED_DIR";

  // The temporary folder's path is plain ASCII.
  static std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

  // Read-only entries left by a test are made removable first.
  static void RemoveTree(const std::u16string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(AsWide(folder + u"\\*"), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name == u"." || name == u"..") continue;
        std::u16string child = folder + u"\\" + name;
        SetFileAttributesW(AsWide(child), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(child);
        } else {
          DeleteFileW(AsWide(child));
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    SetFileAttributesW(AsWide(folder), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(AsWide(folder));
  }

  static inline unsigned counter_ = 0;
  std::string path_;
  bool owned_ = false;
};

}  // namespace tev::testing
