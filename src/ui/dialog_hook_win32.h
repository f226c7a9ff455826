// Dialog localisation: every dialog procedure passes its messages here
// first, so each dialog opens translated, scaled and mirrored as the
// messages area asks.
#pragma once
#include <windows.h>

namespace tev {

// Loads the messages area from the program's file and decides the layout
// direction: right-to-left with a dialog resource named "RTL", or when the
// area translates the "LTR" entry as "RTL".
void LoadTranslation(const char* modulePath);

// WM_SETFONT (sent before the children exist) mirrors the dialog;
// WM_INITDIALOG translates its title and control texts and scales it.
void DialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const char* templateName);

}  // namespace tev
