// The stub's binding of the report operations: the start dialog's text area
// is the log and its progress bar the progress. Every request addresses the
// dialog through dialogWindow; without a dialog it has no visible effect.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "report/report.h"
#include "report/run_state.h"
#include "app/start_dialog_win32.h"
#include "app/system_actions.h"
#include "base/format.h"
#include "base/memory.h"
#include "base/strings.h"
#include "ui/messages.h"
#include "ui/prompts_win32.h"

namespace tev {

namespace {

constexpr WPARAM kLogEnd = 100000000;
constexpr COLORREF kErrorColour = RGB(160, 0, 0);

HWND StartDialog() { return static_cast<HWND>(g_runState.dialogWindow); }

void SetSelectionFormat(HWND area, CHARFORMATA* format) {
  SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(format));
}

}  // namespace

namespace {

// Plain lines wait here and go into the log together: each append is a
// round of window messages, and a run may extract thousands of files.
constexpr size_t kLogBatch = 2048;
char* g_heldLines;
size_t g_heldCapacity;
size_t g_heldLength;
int g_shownPercent = -1;

// A silent run extracts before its dialog is ever shown: nobody reads the log
// then, so its lines gather (up to what the log could hold) until an error
// line comes or the run ends, and a run that ends well never shows them.
bool LogHidden() { return g_settings.silentMode == 1 && g_runState.extracting; }

bool MakeRoom(size_t length) {
  size_t needed = g_heldLength + length;
  if (needed <= g_heldCapacity) return true;
  if (g_heldCapacity >= kLogBatch && (!LogHidden() || needed > kLogTextLimit)) return false;
  size_t capacity = g_heldCapacity < kLogBatch ? kLogBatch : g_heldCapacity * 2;
  while (capacity < needed) capacity *= 2;
  void* grown = MemRealloc(g_heldLines, capacity);
  if (!grown) return false;
  g_heldLines = static_cast<char*>(grown);
  g_heldCapacity = capacity;
  return true;
}

HWND StartLog(HWND dialog) {
  HWND area = GetDlgItem(dialog, kStartText);
  if (!g_runState.logStarted) {
    if (g_ui.startViewer) DestroyViewer(g_ui.startViewer);
    ShowWindow(area, SW_SHOW);
    SetWindowTextA(area, "");
    g_runState.logStarted = true;
  }
  return area;
}

// Appends at the end of the log in the default format, or bold dark red.
void AppendFormatted(HWND area, const char* text, bool isError) {
  SendMessageA(area, EM_SETSEL, kLogEnd, kLogEnd);
  CHARFORMATA format;
  MemSet(&format, 0, sizeof format);
  format.cbSize = sizeof format;
  SendMessageA(area, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects = (format.dwEffects & ~CFE_AUTOCOLOR) | CFE_BOLD;
    format.crTextColor = kErrorColour;
    format.dwMask |= CFM_COLOR;
  }
  SetSelectionFormat(area, &format);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  if (!isError) return;
  SendMessageA(area, EM_SETSEL, kLogEnd, kLogEnd);
  format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
  SetSelectionFormat(area, &format);
}

}  // namespace

void FlushLog() {
  if (g_heldLength == 0) return;
  g_heldLength = 0;
  HWND dialog = StartDialog();
  if (dialog) AppendFormatted(StartLog(dialog), g_heldLines, false);
}

void AppendLogLine(const char* text, bool isError) {
  if (!StartDialog()) return;
  size_t length = StringLength(text);
  if (!isError && length + 3 <= kLogBatch) {
    if (!MakeRoom(length + 3)) FlushLog();
    if (MakeRoom(length + 3)) {
      MemCopy(g_heldLines + g_heldLength, text, length);
      MemCopy(g_heldLines + g_heldLength + length, "\r\n", 3);
      g_heldLength += length + 2;
      return;
    }
  }
  FlushLog();
  HWND area = StartLog(StartDialog());
  AppendFormatted(area, text, isError);
  AppendFormatted(area, "\r\n", false);
}

void ShowProgress(uint64_t total, uint64_t done) {
  HWND dialog = StartDialog();
  int percent = PercentOf(done, total);
  if (!dialog || percent == g_shownPercent) return;
  g_shownPercent = percent;
  SendDlgItemMessageA(dialog, kStartProgress, PBM_SETPOS, percent, 0);
}

void PumpOneMessage() {
  if (!LogHidden()) FlushLog();
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void WaitAfterFatalError() {
  FlushLog();
  HWND dialog = StartDialog();
  g_runState.finished = true;
  if (dialog) {
    SetDlgItemTextA(dialog, kStartInstall, LoadMessage(kMsgClose));
    // Install was disabled for the extraction this error ended, and the
    // focus left in the log: Close is the one thing left to do.
    HWND close = GetDlgItem(dialog, kStartInstall);
    EnableWindow(close, TRUE);
    SetFocus(close);
  }
  g_runState.extracting = false;
  g_runState.fatalStop = true;
  if (dialog) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (g_settings.commentSize == 0 && !g_runState.logStarted) {
      SendMessageA(dialog, WM_COMMAND, kStartInstall, 0);
    }
    // The Install and Cancel handlers close the run. The dialog's keys work
    // here as in its modal loop: Return presses the focused Close.
    while (g_runState.stopState != StopState::kClosed) {
      MSG msg;
      if (GetMessageA(&msg, nullptr, 0, 0) <= 0 || IsDialogMessageA(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (g_settings.tempMode) RemoveTempFolder();
  WipeRememberedPassword();
}

bool AskRetryWrite(const char* fileName) {
  FlushLog();
  char text[1280];
  FormatText(text, sizeof text, LoadMessage(kMsgWriteError), fileName);
  DWORD lastError = GetLastError();
  int answer = MessageBoxA(static_cast<HWND>(g_runState.messageOwner), text, LoadMessage(kMsgError),
                           MB_RETRYCANCEL | MB_ICONEXCLAMATION);
  SetLastError(lastError);
  return answer == IDRETRY;
}

}  // namespace tev
