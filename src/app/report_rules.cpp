#include "report/report.h"

#include "report/run_state.h"
#include "base/divide.h"
#include "base/file_handle.h"
#include "base/format.h"
#include "base/memory.h"
#include "base/strings.h"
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
  ReportMessage(kMsgCloseError, nullptr);
  Exit(ExitCode::kFatalError);
}

void ReportReadError(const char* fileName) {
  ReportMessage(kMsgReadError, fileName);
  Exit(ExitCode::kFatalError);
}

void ReportWriteError(const char* fileName) {
  ReportMessage(kMsgWriteError, fileName);
  Exit(ExitCode::kWriteError);
}

void ReportSeekError(const char*) { Exit(ExitCode::kFatalError); }

void ReportOpenError(const char* fileName) {
  ReportMessage(kMsgCannotOpen, fileName);
}

void ReportCreateError(const char* fileName) {
  ReportMessage(kMsgCannotCreate, fileName);
}

void ReportMessage(int message, const char* fileName) { ReportError(nullptr, LoadMessage(message), fileName); }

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

namespace {

// Messages are pumped at most this often: a window call per file (or per
// read of packed data) would cost more than the file's own work.
constexpr uint32_t kPumpIntervalMs = 25;
uint32_t g_lastPump;
uint32_t g_pumpCalls;

// Glances at the clock on every fourth call only, for the same reason.
void PumpWhenDue() {
  if ((++g_pumpCalls & 3) != 0) return;
  uint32_t now = sys::GetTickCount();
  if (now - g_lastPump < kPumpIntervalMs) return;
  g_lastPump = now;
  PumpOneMessage();
}

// The two notices, loaded once rather than for every file.
char g_noticeFormats[2][kMessageBufferSize];
bool g_noticeFormatsLoaded;

// A notice whose one conversion is "%s" is put together here: the general
// formatter is a system call, once for every file.
void LogNotice(const char* format, const char* fileName) {
  const char* mark = FindChar(format, '%');
  if (!mark || mark[1] != 's' || FindChar(mark + 2, '%')) {
    LogLine(format, fileName);
    return;
  }
  char text[kTextBufferSize];
  size_t prefix = static_cast<size_t>(mark - format);
  MemCopy(text, format, prefix);  // shorter than a message buffer
  if (CopyTruncated(text + prefix, fileName, sizeof text - prefix)) {
    size_t used = prefix + StringLength(text + prefix);
    CopyTruncated(text + used, mark + 2, sizeof text - used);
  }
  AppendLogLine(text, false);
}

}  // namespace

bool NotifyFile(const char* fileName, bool skipping) {
  if (!g_noticeFormatsLoaded) {
    CopyTruncated(g_noticeFormats[0], LoadMessage(kMsgExtracting), kMessageBufferSize);
    CopyTruncated(g_noticeFormats[1], LoadMessage(kMsgSkipping), kMessageBufferSize);
    g_noticeFormatsLoaded = true;
  }
  LogNotice(g_noticeFormats[skipping ? 1 : 0], fileName);
  PumpWhenDue();
  return IsRunning();
}

int PercentOf(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done > total) return 100;
  // Both lose low bits together until total fits the divisor's 32 bits.
  while (total > UINT32_MAX) {
    done >>= 1;
    total >>= 1;
  }
  uint32_t rest;
  return static_cast<int>(DivideWithRemainder(done * 100, static_cast<uint32_t>(total), &rest));
}

namespace {
bool g_breakCheckStarted;
bool g_breakCheckArmed;  // the first 100 ms have passed
uint32_t g_breakCheckStart;
}  // namespace

void CheckUserBreak() {
  if (!g_breakCheckArmed) {
    uint32_t now = sys::GetTickCount();
    if (!g_breakCheckStarted) {
      g_breakCheckStarted = true;
      g_breakCheckStart = now;
    }
    if (static_cast<int32_t>(now - g_breakCheckStart) <= 100) return;
    g_breakCheckArmed = true;
  }
  if (!IsRunning()) {
    ErrorState::SetErrorCode(ExitCode::kUserBreak);
    Exit(ExitCode::kUserBreak);
  }
  PumpWhenDue();
}

}  // namespace tev
