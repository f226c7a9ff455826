// The start dialog: the self-extractor's only main window, and the pieces of
// the run that the log, the prompts and the main routine share with it.
#pragma once
#include <windows.h>

#include "ui/viewer/text_viewer_win32.h"

namespace tev {

// Controls of the start dialog.
constexpr int kStartInstall = IDOK;
constexpr int kStartCancel = IDCANCEL;
constexpr int kStartDestination = 101;
constexpr int kStartBrowse = 102;
constexpr int kStartText = 103;
constexpr int kStartProgress = 104;
constexpr int kStartBitmap = 105;
// Characters the log (a rich edit control) holds at most.
constexpr size_t kLogTextLimit = 4194304;

// What the main routine prepared for the dialogs; zero until then.
struct UiResources {
  HINSTANCE module;
  HICON icon;
  HBITMAP bitmap;
  TextViewer* startViewer;    // the start dialog's text area
  TextViewer* licenseViewer;  // the licence dialog's text area
};
extern UiResources g_ui;

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tev
