// The one process-wide record of the exit code, with its precedence rules.
#pragma once

namespace tev {

enum class ExitCode : int {
  kSuccess = 0,
  kWarning = 1,
  kFatalError = 2,
  kCrcError = 3,
  kWriteError = 5,
  kOpenError = 6,
  kMemoryError = 8,
  kCreateError = 9,
  kUserBreak = 255,
};

class ErrorState {
 public:
  // Back to 0 before the script is read and before extraction starts, so
  // codes from one phase do not leak into the other's result.
  static void Reset() { code_ = 0; }

  // A warning or user break never hides an earlier code; a fatal error
  // replaces only a warning; every other code replaces whatever was there.
  // Called from thirty places: one copy of the rules costs less than thirty.
  __attribute__((noinline)) static void SetErrorCode(int code);
  static void SetErrorCode(ExitCode code) { SetErrorCode(static_cast<int>(code)); }

  static int Code() { return code_; }

 private:
  static int code_;
};

}  // namespace tev
