/*
 * Holds the process-wide exit code and merges each new code into it by precedence.
 */
#include "report/error_state.h"

namespace tev {

int ErrorState::code_ = 0;

void ErrorState::SetErrorCode(int code) {
  switch (code) {
    case static_cast<int>(ExitCode::kWarning):
    case static_cast<int>(ExitCode::kUserBreak):
      if (code_ == 0) code_ = code;
      break;
    case static_cast<int>(ExitCode::kFatalError):
      // A fatal error therefore leaves a user break or any specific error code in place.
      if (code_ == 0 || code_ == static_cast<int>(ExitCode::kWarning)) code_ = code;
      break;
    default:
      code_ = code;
      break;
  }
}

}  // namespace tev
