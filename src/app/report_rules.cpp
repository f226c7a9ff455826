#include "report/report.h"

#include "report/run_state.h"
#include "base/file_handle.h"
#include "base/format.h"
#include "base/sys/process.h"
#include "crypt/key_derivation.h"
#include "ui/messages.h"

namespace tev {

void Exit(int code) {
  ErrorState::SetErrorCode(code);
  CloseAll();
  WipeCryptoSecrets();
  WaitAfterFatalError();
  sys::EndProcess(code);
}

void ReportMemoryError() {
  // Straight to the log: shown even after the user asked to stop.
  LogErrorLine(LoadMessage(kMsgNoMemory));
  Exit(ExitCode::kMemoryError);
}

void ReportCloseError(const char*) {
  ReportError(nullptr, LoadMessage(kMsgCloseError));
  Exit(ExitCode::kFatalError);
}

void ReportReadError(const char* fileName) {
  ReportError(nullptr, LoadMessage(kMsgReadError), fileName);
  Exit(ExitCode::kFatalError);
}

void ReportWriteError(const char* fileName) {
  ReportError(nullptr, LoadMessage(kMsgWriteError), fileName);
  Exit(ExitCode::kWriteError);
}

void ReportSeekError(const char*) { Exit(ExitCode::kFatalError); }

void ReportOpenError(const char* fileName) {
  ReportError(nullptr, LoadMessage(kMsgCannotOpen), fileName);
}

void ReportCreateError(const char* fileName) {
  ReportError(nullptr, LoadMessage(kMsgCannotCreate), fileName);
}

void LogLine(const char* format, ...) {
  char text[kTextBufferSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  AppendLogLine(text, false);
}

void LogErrorLine(const char* format, ...) {
  if (!format) {
    ++g_runState.errorCount;
    return;
  }
  if (!*format) return;
  char text[kTextBufferSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  AppendLogLine(text, true);
  ++g_runState.errorCount;
}

void ReportError(const void*, const char* format, ...) {
  if (!IsRunning() || !format || !*format) return;
  uint32_t lastError = sys::GetLastErrorValue();
  char text[4096];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  // Through "%s" so that percent signs in names are not read again.
  LogErrorLine("%s", text);
  if (lastError != 0) sys::SetLastErrorValue(lastError);
}

bool NotifyFile(const char* fileName, bool skipping) {
  LogLine(LoadMessage(skipping ? kMsgSkipping : kMsgExtracting), fileName);
  PumpOneMessage();
  return IsRunning();
}

int PercentOf(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done > total) return 100;
  // Both lose low bits together until done * 100 cannot overflow.
  while (total > UINT64_MAX / 100) {
    done >>= 8;
    total >>= 8;
  }
  return static_cast<int>(done * 100 / total);
}

namespace {
bool g_breakCheckStarted;
uint32_t g_breakCheckStart;
}  // namespace

void CheckUserBreak() {
  uint32_t now = sys::GetTickCount();
  if (!g_breakCheckStarted) {
    g_breakCheckStarted = true;
    g_breakCheckStart = now;
  }
  if (static_cast<int32_t>(now - g_breakCheckStart) <= 100) return;
  if (!IsRunning()) {
    ErrorState::SetErrorCode(ExitCode::kUserBreak);
    Exit(ExitCode::kUserBreak);
  }
  PumpOneMessage();
}

}  // namespace tev
