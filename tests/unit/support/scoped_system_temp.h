// Points the system's temporary folder (TMPDIR) at a fresh folder for one
// scope. At its end the temporary folder that the run claimed meanwhile is
// removed and the current folder, which that removal changes, is restored.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/system_actions.h"
#include "report/run_state.h"
#include "support/temp_dir.h"

namespace tev::testing {

class ScopedSystemTemp {
 public:
  ScopedSystemTemp() : previous_(std::filesystem::current_path()) {
    if (const char* old = getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~ScopedSystemTemp() {
    bool declined = g_settings.tempDeclined;
    g_settings.tempDeclined = false;
    RemoveTempFolder();
    g_settings.tempDeclined = declined;
    std::filesystem::current_path(previous_);
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ScopedSystemTemp(const ScopedSystemTemp&) = delete;
  ScopedSystemTemp& operator=(const ScopedSystemTemp&) = delete;

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
  std::optional<std::string> old_;
};

}  // namespace tev::testing
