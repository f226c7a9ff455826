/*
 * Localises each dialog as it opens. LoadTranslation loads the messages area and fixes the layout
 * direction once. DialogHook mirrors the dialog on WM_SETFONT. On WM_INITDIALOG it resizes the
 * dialog, then translates its title and each child's text and scales each child. Each translation
 * is looked up under the dialog's template name, and the empty text under that name holds the
 * dialog's scale.
 */
#include "ui/dialog_hook_win32.h"

#include "base/strings.h"
#include "ui/message_table.h"

namespace tev {

namespace {

constexpr int kMaxDialogChildren = 512;
constexpr size_t kDialogTextSize = 1024;

void TranslateWindowText(HWND window, const char* templateName, bool evenEmpty) {
  char text[kDialogTextSize];
  text[0] = 0;
  // The dialog title is translated even when empty, which evenEmpty allows; empty control texts
  // are left alone.
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  if (!text[0] && !evenEmpty) return;
  Translate(text, text, sizeof text, templateName, kDialogText);
  SetWindowTextA(window, text);
}

// Moves and resizes a control in proportion. Client coordinates come from the
// system, which also accounts for a mirrored dialog.
void ScaleChild(HWND dialog, HWND child, int sx, int sy) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
  SetWindowPos(child, nullptr, rect.left * sx / 100, rect.top * sy / 100, (rect.right - rect.left) * sx / 100,
               (rect.bottom - rect.top) * sy / 100, SWP_NOZORDER | SWP_NOACTIVATE);
}

void LocaliseDialog(HWND dialog, const char* templateName) {
  char scale[kDialogTextSize];
  // The scale is stored under the empty text of the template, so "120*110" gives sx 120 and sy
  // 110. Without an entry, "" comes back and both stay 100.
  Translate("", scale, sizeof scale, templateName, kDialogText);
  int sx = 100, sy = 100;
  ParseScaleFactors(scale, &sx, &sy);
  const bool scaling = sx != 100 || sy != 100;
  if (scaling) {
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // Only the client area is scaled and the frame is added back unchanged: a client 300 wide at
    // 120% with an 8-pixel frame becomes 368.
    const int frameWidth = (window.right - window.left) - client.right;
    const int frameHeight = (window.bottom - window.top) - client.bottom;
    SetWindowPos(dialog, nullptr, 0, 0, client.right * sx / 100 + frameWidth, client.bottom * sy / 100 + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  TranslateWindowText(dialog, templateName, true);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  // The child count cap and the check against the first child both end the walk, even if the
  // sibling chain loops back.
  for (int n = 0; child && n < kMaxDialogChildren; ++n) {
    TranslateWindowText(child, templateName, false);
    if (scaling) ScaleChild(dialog, child, sx, sy);
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

void LoadTranslation(const char* modulePath) {
  LoadMessageTable(modulePath);
  bool rightToLeft = FindResourceA(GetModuleHandleA(nullptr), "RTL", RT_DIALOG) != nullptr;
  if (!rightToLeft) {
    char direction[kDialogTextSize];
    // Looks up "LTR" under context "LTR"; without an entry, "LTR" is copied back and the layout
    // stays left-to-right.
    Translate("LTR", direction, sizeof direction, "LTR", kDialogText);
    rightToLeft = StringsEqual(direction, "RTL");
  }
  g_messageTable.rightToLeft = rightToLeft;
}

void DialogHook(HWND dialog, UINT message, WPARAM, LPARAM, const char* templateName) {
  if (message == WM_SETFONT && g_messageTable.rightToLeft) {
    SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    LocaliseDialog(dialog, templateName);
  }
}

}  // namespace tev
