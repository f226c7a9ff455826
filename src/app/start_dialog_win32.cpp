// The start dialog drives the interactive run: the script's early passes and
// texts at initialisation, then Install, which enters the destination and
// extracts, with the text area as the log.
#include "app/start_dialog_win32.h"

#include <commctrl.h>
#include <richedit.h>

#include "app/archive_run.h"
#include "app/script.h"
#include "app/self_path.h"
#include "app/system_actions.h"
#include "base/dir_scanner.h"
#include "base/format.h"
#include "base/memory.h"
#include "base/strings.h"
#include "report/error_state.h"
#include "report/report.h"
#include "report/run_state.h"
#include "ui/messages.h"
#include "ui/prompts_win32.h"

namespace tev {

// Filled by the main routine before the dialog opens; the bitmap, icon and both viewers are each
// checked for null before use.
UiResources g_ui;

namespace {

// Control ids inside the LICENSEDLG template, separate from the start dialog's ids.
constexpr int kLicenseText = 101;
constexpr int kLicenseBitmap = 102;

// The introductory text, built from messages 150 to 155.
char g_introText[(kMsgIntroLast - kMsgIntroFirst + 1) * kMessageBufferSize + 1];

void EnableDialogItem(HWND dialog, int id, bool enable) {
  EnableWindow(GetDlgItem(dialog, id), enable);
}

void ShowBitmap(HWND dialog, int id) {
  if (g_ui.bitmap) {
    SendDlgItemMessageA(dialog, id, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(g_ui.bitmap));
  }
}

// The text area becomes a read-only rich edit control at the same place, so
// that the log can show bold red error lines; without the class the plain
// edit control stays.
void ReplaceTextArea(HWND dialog) {
  HWND old = GetDlgItem(dialog, kStartText);
  RECT rect;
  GetWindowRect(old, &rect);
  // The old control's screen coordinates become dialog client coordinates, as a child window
  // needs; the RECT's two corners are treated as two POINTs.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  // The old control gives up its id first, so that GetDlgItem finds the new control; if creation
  // fails, the id is given back.
  SetWindowLongPtrA(old, GWLP_ID, 0);
  HWND rich = CreateWindowExA(
      0, "RichEdit", "",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL |
          ES_MULTILINE,
      rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStartText)), g_ui.module, nullptr);
  if (!rich) {
    SetWindowLongPtrA(old, GWLP_ID, kStartText);
    return;
  }
  // Placed right after the old control in the z-order, which keeps the area's place in the tab
  // order once the old control is destroyed.
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
  DestroyWindow(old);
  // The rich edit takes the dialog's font, and its text limit is raised from the control's default
  // to kLogTextLimit.
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, kLogTextLimit);
}

void ShowStartText(HWND dialog, const char* text) {
  if (g_ui.startViewer) ShowText(g_ui.startViewer, nullptr, GetDlgItem(dialog, kStartText), text);
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    ShowBitmap(dialog, kLicenseBitmap);
    RunScriptPass(dialog, g_settings.commentText, kPassLicense);
    // The licence pass fills g_settings.licenseText; when it sets none the dialog ends at once
    // with 1, which InitStartDialog reads as accepted.
    if (!g_settings.licenseText) {
      EndDialog(dialog, 1);  // no licence in the script: accepted
      return TRUE;
    }
    if (g_ui.licenseViewer) {
      ShowText(g_ui.licenseViewer, nullptr, GetDlgItem(dialog, kLicenseText), g_settings.licenseText);
    }
    MemFree(g_settings.licenseText);
    g_settings.licenseText = nullptr;
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // OK returns 1 (accepted) and Cancel returns 0, which InitStartDialog turns into a stop
    // request.
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

void InitStartDialog(HWND dialog) {
  // Prompts and log output reach this dialog through g_runState from here on.
  g_runState.dialogWindow = dialog;
  g_runState.messageOwner = dialog;
  if (g_ui.icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_ui.icon));
  ShowBitmap(dialog, kStartBitmap);
  ReplaceTextArea(dialog);

  char folder[kTextBufferSize];
  folder[0] = 0;
  // The destination starts as the current folder; a later script pass may replace it.
  GetCurrentDirectoryA(sizeof folder, folder);
  SetDlgItemTextA(dialog, kStartDestination, folder);
  EnableAutoComplete(GetDlgItem(dialog, kStartDestination));
  // Cleared before the early pass, so that the introductory text is shown only when that pass
  // wrote nothing to the log.
  g_runState.logStarted = false;

  ReadScript(g_modulePath);
  // A script with no comment text counts as none, and the dialog, licence and temp-folder passes
  // are skipped.
  const char* script = g_settings.commentSize > 0 ? g_settings.commentText : nullptr;
  RunScriptPass(dialog, script, kPassEarly);
  if (!g_runState.logStarted) {
    g_introText[0] = 0;
    for (int number = kMsgIntroFirst; number <= kMsgIntroLast; ++number) {
      // Each message is preceded by a space.
      AppendString(g_introText, " ");
      AppendString(g_introText, LoadMessage(number));
    }
    // silentMode 0 shows the texts. With a non-zero mode they are not shown: 1 runs Install at
    // once without the licence dialog, and 2 shows the dialog and posts Install.
    if (g_settings.silentMode == 0) ShowStartText(dialog, g_introText);
  }
  if (script) {
    RunScriptPass(dialog, script, kPassDialog);
    if (g_settings.textHtml) {
      if (g_settings.silentMode == 0) ShowStartText(dialog, g_settings.textHtml);
      MemFree(g_settings.textHtml);
      g_settings.textHtml = nullptr;
    }
    // A refused licence (result 0) stops the run and ends the start dialog, so the temp-folder
    // pass runs only after acceptance.
    if (g_settings.silentMode != 1 &&
        DialogBoxParamA(g_ui.module, "LICENSEDLG", dialog, LicenseDialogProc, 0) == 0) {
      g_runState.stopState = StopState::kStopRequested;
      EndDialog(dialog, 1);
      return;
    }
    RunScriptPass(dialog, script, kPassTempFolder);
  }
  if (g_settings.silentMode == 2) EnableDialogItem(dialog, kStartDestination, false);
  if (g_settings.tempMode) {
    EnableDialogItem(dialog, kStartBrowse, false);
    EnableDialogItem(dialog, kStartDestination, false);
  }
  // Install starts by itself only if IsRunning() still holds after the passes.
  if (g_settings.silentMode != 0 && IsRunning()) {
    if (g_settings.silentMode == 1) {
      // SendMessageA calls the procedure directly, so for silentMode 1 the whole extraction
      // happens inside WM_INITDIALOG.
      SendMessageA(dialog, WM_COMMAND, kStartInstall, 0);
    } else {
      // The template is not visible by itself (a silent run must never
      // flash it), so show it before the posted Install runs.
      ShowWindow(dialog, SW_SHOWNORMAL);
      // Posted, so Install runs after WM_INITDIALOG has returned and the window can be drawn.
      PostMessageA(dialog, WM_COMMAND, kStartInstall, 0);
    }
  }
}

// False (the dialog has ended) when the destination cannot be entered.
bool EnterDestination(HWND dialog, const char* destination) {
  // Missing folders on the path are created first, and SetCurrentDirectoryA decides success. On
  // failure a warning code and one error are recorded, and the dialog ends with 0.
  CreateFolderChain(destination, nullptr, false);
  if (SetCurrentDirectoryA(destination)) return true;
  char text[kTextBufferSize + kMessageBufferSize];
  FormatText(text, sizeof text, "\"%s\"\n%s", destination, LoadMessage(kMsgFolderNotAccessible));
  ErrorState::SetErrorCode(ExitCode::kWarning);
  MessageBoxA(dialog, text, LoadMessage(kMsgError), MB_ICONEXCLAMATION);
  ++g_runState.errorCount;
  EndDialog(dialog, 0);
  return false;
}

void FinishRun(HWND dialog) {
  // With no errors the dialog ends with 1. With errors it stays open: finished is set, the Install
  // button becomes Close, and the summary is chosen by error code, for example kCrcError gives
  // kMsgFilesCorrupt and any unlisted code gives kMsgErrorsEncountered.
  if (g_runState.errorCount == 0) {
    // A silent run that ends well never shows its dialog: its log is not
    // worth the rich edit's time (seconds for thousands of lines).
    if (g_settings.silentMode != 1) FlushLog();
    EndDialog(dialog, 1);
    return;
  }
  FlushLog();
  g_runState.finished = true;
  SetDlgItemTextA(dialog, kStartInstall, LoadMessage(kMsgClose));
  int summary = kMsgErrorsEncountered;
  if (ErrorState::Code() == static_cast<int>(ExitCode::kCreateError)) summary = kMsgFilesNotCreated;
  if (ErrorState::Code() == static_cast<int>(ExitCode::kCrcError)) summary = kMsgFilesCorrupt;
  MessageBoxA(dialog, LoadMessage(summary), LoadMessage(kMsgError), MB_ICONEXCLAMATION);
}

void Install(HWND dialog) {
  char destination[kTextBufferSize];
  destination[0] = 0;
  GetDlgItemTextA(dialog, kStartDestination, destination, sizeof destination);
  // A press after a run with errors is the Close button, and it only ends the dialog.
  if (g_runState.finished) {
    if (g_runState.fatalStop) g_runState.stopState = StopState::kClosed;
    EndDialog(dialog, 1);
    return;
  }
  // fatalStop skips extraction: the run is marked closed and FinishRun reports it.
  if (g_runState.fatalStop) {
    g_runState.stopState = StopState::kClosed;
    FinishRun(dialog);
    return;
  }
  HWND area = GetDlgItem(dialog, kStartText);
  // The area is cleared only when no errors were logged, so earlier error lines stay visible.
  if (g_runState.errorCount == 0) {
    SendMessageA(area, EM_SETSEL, 0, -1);
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  SetFocus(area);
  // The destination becomes the current folder, which extraction and every script action work
  // relative to; it is saved only once entered.
  if (!EnterDestination(dialog, destination)) return;
  SaveDestination(destination);

  // While this is set, Cancel only requests a stop.
  g_runState.extracting = true;
  EnableDialogItem(dialog, kStartBrowse, false);
  EnableDialogItem(dialog, kStartDestination, false);
  EnableDialogItem(dialog, kStartInstall, false);
  // Presetup and Delete run in the destination before extraction, and Shortcut runs after it.
  RunScriptPass(dialog, g_settings.commentText, kPassPresetup);
  RunScriptPass(dialog, g_settings.commentText, kPassDelete);
  StartExtraction(g_modulePath);
  RunScriptPass(dialog, g_settings.commentText, kPassShortcut);
  EnableDialogItem(dialog, kStartInstall, true);
  g_runState.extracting = false;
  FinishRun(dialog);
}

void Cancel(HWND dialog) {
  // The dialog ends at once when nothing is being extracted, or when no errors have been counted
  // yet.
  if (g_runState.extracting) g_runState.stopState = StopState::kStopRequested;
  if (!g_runState.extracting || g_runState.errorCount == 0) {
    g_runState.stopState = StopState::kClosed;
    EndDialog(dialog, 0);
  }
}

void Browse(HWND dialog) {
  char folder[MAX_PATH];
  // The field changes only when a folder was chosen.
  if (BrowseForFolder(dialog, LoadMessage(kMsgSelectFolder), folder)) {
    SetDlgItemTextA(dialog, kStartDestination, folder);
  }
}

}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    InitStartDialog(dialog);
    // The text area is first in the tab order: given the focus by the
    // system, it would open with all of its text selected.
    SetFocus(GetDlgItem(dialog, kStartInstall));
    // FALSE keeps the system from moving the focus away from the button set above.
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kStartInstall:
      Install(dialog);
      return TRUE;
    case kStartCancel:
      Cancel(dialog);
      return TRUE;
    case kStartBrowse:
      Browse(dialog);
      return TRUE;
    default:
      // Other commands return FALSE, which leaves them to the default dialog handling.
      return FALSE;
  }
}

}  // namespace tev
