/*
 * Carries out the script's window requests on the start dialog through the Win32 API. Each
 * function except AskScriptQuestion does nothing when the window is null, and the destination
 * combo box is reached by its control id kStartDestination.
 */
#include <windows.h>

#include "app/script_window.h"
#include "app/start_dialog_win32.h"
#include "base/strings.h"

namespace tev {

void SetScriptWindowTitle(void* window, const char* title) {
  if (window) SetWindowTextA(static_cast<HWND>(window), title);
}

void ShowScriptDestination(void* window, const char* destination, const char* defaultPath) {
  if (!window) return;
  HWND field = GetDlgItem(static_cast<HWND>(window), kStartDestination);
  SetWindowTextA(field, destination);
  SendMessageA(field, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(defaultPath));
  // CB_ADDSTRING has already added the default path, so an equal destination is left out to keep
  // the list free of a duplicate entry.
  if (!StringsEqual(destination, defaultPath)) {
    SendMessageA(field, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(destination));
  }
}

void SetDestinationText(void* window, const char* text) {
  if (window) SetDlgItemTextA(static_cast<HWND>(window), kStartDestination, text);
}

bool AskScriptQuestion(void* window, const char* question, const char* title) {
  return MessageBoxA(static_cast<HWND>(window), question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void EndScriptWindow(void* window) {
  if (window) EndDialog(static_cast<HWND>(window), 0);
}

}  // namespace tev
