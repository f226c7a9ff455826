// Shows a script text as an HTML page in the system's browser control,
// placed over a dialog's own text control, or as plain text in that control
// when the browser cannot be used.
#pragma once
#include <windows.h>

namespace tev {

struct ViewerSite;

struct TextViewer {
  HINSTANCE instance;
  HWND viewerWindow;
  ViewerSite* site;
  void* browser;  // IWebBrowser2 while the browser exists
  const char* text;
  BYTE oleReady;
  BYTE loaded;
};

void InitTextViewer(TextViewer* viewer);
void FreeTextViewer(TextViewer* viewer);
// Shows `text` (owned by the caller) over `placeholder`; a null instance is
// the program's own module.
void ShowText(TextViewer* viewer, HINSTANCE instance, HWND placeholder, const char* text);
void DestroyViewer(TextViewer* viewer);

}  // namespace tev
