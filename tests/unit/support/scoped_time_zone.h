// Sets the process's time zone (TZ) for one scope, so local-time results do
// not depend on the machine.
#pragma once
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace tev::testing {

// Central European: UTC+1, and UTC+2 from the last Sunday of March to the last of October.
inline constexpr const char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace tev::testing
