// How archive reading and extraction talk to the user. Declared here, at
// the bottom, so every layer may report. The portable half of the rules
// (app/report_rules.cpp) sits above the files, secrets and messages it needs;
// the front-end half is bound at link time: the stub links the dialog
// (app/report_win32.cpp), the tev tool its terminal (tools/tev/), and the
// unit tests a scripted fake (tests/unit/support/).
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "report/error_state.h"

namespace tev {

// ---- Portable rules (app/report_rules.cpp) ----

// Fatal end: record the code, close every file (deleting unfinished
// outputs), let the user read the log, and end the process with `code`.
[[noreturn]] void Exit(int code);
[[noreturn]] inline void Exit(ExitCode code) { Exit(static_cast<int>(code)); }

[[noreturn]] void ReportMemoryError();
[[noreturn]] void ReportCloseError(const char* fileName);
[[noreturn]] void ReportReadError(const char* fileName);
[[noreturn]] void ReportWriteError(const char* fileName);
[[noreturn]] void ReportSeekError(const char* fileName);
void ReportOpenError(const char* fileName);    // logged, no code, not fatal
void ReportCreateError(const char* fileName);  // logged, no code; callers set 9

// Plain log line (volume changes and other notices); at most 1023 characters.
void LogLine(const char* format, ...);
// Error line; with a null format only counts an error; an empty format does nothing.
void LogErrorLine(const char* format, ...);
// Error line unless the user asked to stop or the text is empty; keeps the
// system's last-error value for the caller.
void ReportError(const void* context, const char* format, ...);
// ReportError with the text of message number `message`, `fileName` for its %s.
void ReportMessage(int message, const char* fileName);

// Per-file notice ("Extracting %s" / "Skipping %s"); false once the run stops.
bool NotifyFile(const char* fileName, bool skipping);
// Percentage of the progress bar, on all 64 bits (archives over 4 GiB).
int PercentOf(uint64_t done, uint64_t total);
// Ends the process with 255 once the user asked to stop (after the first 100 ms).
void CheckUserBreak();

// ---- Front-end half (one binding per product) ----

void AppendLogLine(const char* text, bool isError);
// Shows log lines a front end held back to append them together; called
// before anything waits for the user.
void FlushLog();
void ShowProgress(uint64_t total, uint64_t done);
void PumpOneMessage();
// Shows the log and waits for the user after a fatal error; the caller ends the process.
void WaitAfterFatalError();
// After a failed write: true to try the same write again.
bool AskRetryWrite(const char* fileName);

// The questions. Purpose 1 is a file, 2 the archive headers.
bool AskPassword(int purpose, const char* name, char* password, int passwordSize);
// Volume name buffer of 1024 characters, edited in place; true for OK.
bool AskNextVolume(char* volumeName);
// Answers 'Y', 'N', 'R' (fileName, 1024 characters, then holds the new name)
// or 'C'; 'N' when the question could not be asked.
void AskOverwrite(char* answer, char* fileName, uint64_t newSize, uint32_t newDosTime);
// `fileName` holds 1024 characters; true for OK.
bool AskRename(char* fileName);

}  // namespace tev
