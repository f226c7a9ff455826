// The stub's binding of the report operations. The start dialog supplies the
// log and the progress bar; until it exists these requests have no visible
// effect, as every report towards a missing dialog.
#include <windows.h>

#include "app/report.h"
#include "app/run_state.h"

namespace tev {

void AppendLogLine(const char*, bool) {}

void ShowProgress(uint64_t, uint64_t) { PumpOneMessage(); }

void PumpOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void WaitAfterFatalError() {
  g_runState.finished = true;
  g_runState.extracting = false;
  g_runState.fatalStop = true;
}

bool AskRetryWrite(const char*) { return false; }

bool AskPassword(int, const char*, char* password, int) {
  password[0] = 0;
  return false;
}

bool AskNextVolume(char*) { return false; }

void AskOverwrite(char*, char*, uint32_t, uint32_t) {}

bool AskRename(char*) { return false; }

}  // namespace tev
