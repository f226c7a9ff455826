// A fresh folder under the system's temporary folder, removed with everything
// in it at the end of the scope.
//
// A test may run again in a child process (a death test where the framework
// cannot fork); the child's TempDir then adopts the folder named in the
// environment variable kSharedVariable, and leaves it to the parent.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace tev::testing {

class TempDir {
 public:
  static constexpr const char* kSharedVariable = "TEV_TEST_SHARED_DIR";

  TempDir() {
    if (const char* shared = std::getenv(kSharedVariable); shared && *shared) {
      path_ = shared;
      return;
    }
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    // create_directory fails on a name that exists: the folder is ours alone.
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && path_.empty(); attempt++) {
      const std::filesystem::path candidate = base / ("tev-test-" + std::to_string(entropy()));
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
    }
    owned_ = !path_.empty();
  }
  ~TempDir() {
    if (!owned_) return;
    // Read-only entries may have been left by a test; make them removable.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the folder, joined with the system's separator.
  std::string operator/(const std::string& name) const {
    return path_ + static_cast<char>(std::filesystem::path::preferred_separator) + name;
  }
  // The same as UTF-16; the temporary folder's path is plain ASCII.
  std::u16string Wide(const std::u16string& name) const {
    return std::u16string(path_.begin(), path_.end()) +
           static_cast<char16_t>(std::filesystem::path::preferred_separator) + name;
  }

 private:
  std::string path_;
  bool owned_ = false;
};

}  // namespace tev::testing
