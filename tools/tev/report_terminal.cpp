// The tool's binding of the report operations: log lines on the terminal.
#include <cstdio>
#include <unistd.h>

#include "app/report.h"
#include "app/run_state.h"

namespace tev {

void AppendLogLine(const char* text, bool isError) {
  if (isError) {
    bool tty = isatty(fileno(stderr));
    std::fprintf(stderr, tty ? "\033[1;31m%s\033[0m\n" : "%s\n", text);
  } else {
    std::printf("%s\n", text);
  }
}

void ShowProgress(uint64_t, uint64_t) {}

void PumpOneMessage() {}

void WaitAfterFatalError() {
  std::fflush(stdout);
  std::fflush(stderr);
}

bool AskRetryWrite(const char*) { return false; }

bool AskPassword(int, const char*, char* password, int) {
  password[0] = 0;
  return false;
}

bool AskNextVolume(char*) { return false; }

void AskOverwrite(char* answer, char*, uint32_t, uint32_t) { *answer = 'N'; }

bool AskRename(char*) { return false; }

}  // namespace tev
