/*
 * Shows a script text in an embedded web browser, hosted in a child window laid over a placeholder
 * control, and falls back to plain text in the placeholder. ShowText creates the window; its
 * WM_CREATE runs SetUpBrowser, which hosts the browser through the viewer site and loads the page
 * from BuildHtmlDocument through a stream, setting loaded on success. ShowText checks loaded right
 * after creation and otherwise destroys the window and fills the placeholder. WM_DESTROY tears the
 * browser down, and WM_SIZE keeps it at the window's size. OLE is started once per viewer and
 * ended by FreeTextViewer.
 */
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include "base/memory.h"
#include "base/strings.h"
#include "base/sys/process.h"
#include "ui/viewer/html_document.h"
#include "ui/viewer/text_viewer_win32.h"
#include "ui/viewer/viewer_site_win32.h"

namespace tev {

namespace {

constexpr char kViewerClassName[] = "TevHtmlClassName";
constexpr DWORD kDocumentWaitMs = 10000;

IWebBrowser2* BrowserOf(TextViewer* viewer) { return static_cast<IWebBrowser2*>(viewer->browser); }

// Windows 95 and 98 before the second edition cannot take UTF-8 pages.
bool Utf8Allowed() {
  OSVERSIONINFOA info;
  MemSet(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return true;
  return !(info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(info.dwBuildNumber) < 1998);
}

// Polls for the browser's document while dispatching messages, so the navigation can progress;
// gives up after 10 seconds. The unsigned tick difference stays right when the counter wraps.
IDispatch* WaitForDocument(IWebBrowser2* browser) {
  DWORD start = GetTickCount();
  for (;;) {
    IDispatch* document = nullptr;
    if (SUCCEEDED(IWebBrowser2_get_Document(browser, &document)) && document) return document;
    if (GetTickCount() - start > kDocumentWaitMs) return nullptr;
    MSG msg;
    // GetMessageA runs only when a message is waiting, so the loop does not block.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      Sleep(1);
    }
  }
}

void LoadDocument(TextViewer* viewer) {
  IWebBrowser2* browser = BrowserOf(viewer);
  // Navigating to a blank page makes the empty document that the page is loaded into.
  BSTR blank = SysAllocString(L"about:blank");
  VARIANT empty;
  VariantInit(&empty);
  IWebBrowser2_Navigate(browser, blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  size_t size = HtmlBufferSize(StringLength(viewer->text));
  // Zero-filled, as BuildHtmlDocument needs, and movable, for CreateStreamOnHGlobal.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return;
  char* document = static_cast<char*>(GlobalLock(block));
  bool built = document && BuildHtmlDocument(viewer->text, Utf8Allowed(), document, size);
  if (document) GlobalUnlock(block);
  IStream* stream = nullptr;
  // With TRUE, releasing the stream frees the block, so the block is freed here only when no
  // stream owns it.
  if (!built || FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return;
  }
  IDispatch* page = WaitForDocument(browser);
  if (page) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(IDispatch_QueryInterface(page, IID_IPersistStreamInit,
                                           reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(IPersistStreamInit_InitNew(persist)) &&
          SUCCEEDED(IPersistStreamInit_Load(persist, stream))) {
        // Only a page that loaded sets this, and ShowText decides on it.
        viewer->loaded = 1;
      }
      IPersistStreamInit_Release(persist);
    }
    IDispatch_Release(page);
  }
  IStream_Release(stream);
}

void SetUpBrowser(TextViewer* viewer, HWND window) {
  int ntMajor = sys::GetNtMajorVersion();
  // NT major versions 1 to 4 get no browser, and ShowText falls back to plain text.
  if (ntMajor >= 1 && ntMajor <= 4) return;
  ViewerSite* site = CreateViewerSite(window);
  if (!site) return;
  // Stored first, so that TearDownBrowser releases the site even when the browser cannot be
  // created.
  viewer->site = site;
  CLSID classId;
  IUnknown* object = nullptr;
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &classId)) ||
      FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, reinterpret_cast<void**>(&object)))) {
    return;
  }
  site->browserObject = object;
  IOleObject* ole = nullptr;
  if (SUCCEEDED(IUnknown_QueryInterface(object, IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
    // The client site must be set before the activation verbs.
    IOleObject_SetClientSite(ole, &site->clientSite);
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(IUnknown_QueryInterface(object, IID_IPersistStreamInit,
                                          reinterpret_cast<void**>(&persist)))) {
      IPersistStreamInit_InitNew(persist);
      IPersistStreamInit_Release(persist);
    }
    // In-place activation, showing and UI activation, in that order, within the window at the
    // site's position.
    static constexpr LONG kVerbs[] = {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE};
    for (LONG verb : kVerbs) {
      IOleObject_DoVerb(ole, verb, nullptr, &site->clientSite, 0, window, &site->position);
    }
    IOleObject_Release(ole);
  }
  IWebBrowser2* browser = nullptr;
  if (SUCCEEDED(IUnknown_QueryInterface(object, IID_IWebBrowser2,
                                        reinterpret_cast<void**>(&browser)))) {
    viewer->browser = browser;
    // Offline, so the browser does not go to the network.
    IWebBrowser2_put_Offline(browser, VARIANT_TRUE);
  }
  // The page loads only when the IWebBrowser2 interface was obtained.
  if (viewer->browser) LoadDocument(viewer);
}

void TearDownBrowser(TextViewer* viewer) {
  ViewerSite* site = viewer->site;
  // The browser interface goes first; then the object is closed, cut off from its site,
  // deactivated and released.
  if (viewer->browser) {
    IWebBrowser2_Release(BrowserOf(viewer));
    viewer->browser = nullptr;
  }
  if (!site) return;
  IUnknown* object = site->browserObject;
  if (object) {
    IOleObject* ole = nullptr;
    if (SUCCEEDED(IUnknown_QueryInterface(object, IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
      IOleObject_Close(ole, OLECLOSE_NOSAVE);
      IOleObject_SetClientSite(ole, nullptr);
      IOleObject_Release(ole);
    }
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(IUnknown_QueryInterface(object, IID_IOleInPlaceObject,
                                          reinterpret_cast<void**>(&inPlace)))) {
      IOleInPlaceObject_UIDeactivate(inPlace);
      IOleInPlaceObject_InPlaceDeactivate(inPlace);
      IOleInPlaceObject_Release(inPlace);
    }
    IUnknown_Release(object);
    site->browserObject = nullptr;
  }
  viewer->site = nullptr;
  // The site's last reference goes only after viewer->site is cleared.
  IOleClientSite_Release(&site->clientSite);
}

void ResizeBrowser(TextViewer* viewer, int width, int height) {
  // Without a site or browser (the plain-text path) there is nothing to move.
  ViewerSite* site = viewer ? viewer->site : nullptr;
  if (!site || !site->browserObject) return;
  // The browser fills the whole client area.
  site->position = {0, 0, width, height};
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(IUnknown_QueryInterface(site->browserObject, IID_IOleInPlaceObject,
                                        reinterpret_cast<void**>(&inPlace)))) {
    IOleInPlaceObject_SetObjectRects(inPlace, &site->position, &site->position);
    IOleInPlaceObject_Release(inPlace);
  }
}

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE stores the viewer that ShowText passed as the creation parameter.
  auto* viewer = reinterpret_cast<TextViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CREATE:
      // SetUpBrowser runs inside CreateWindowExA, so loaded is known when that call returns.
      if (viewer) SetUpBrowser(viewer, window);
      break;
    case WM_DESTROY:
      if (viewer) TearDownBrowser(viewer);
      break;
    case WM_SIZE:
      ResizeBrowser(viewer, LOWORD(lParam), HIWORD(lParam));
      break;
    default:
      break;
  }
  // Every message also goes on to the default procedure.
  return DefWindowProcA(window, message, wParam, lParam);
}

// Sends the text down the browser's path and strips the result, so markup and blank lines come out
// as the page would show them: "a\r\n\r\n\r\nb" becomes "a<br><br>b" and then "a\r\n\r\nb", while
// a single line break becomes a space.
void ShowPlainText(HWND placeholder, const char* text) {
  size_t size = HtmlBufferSize(StringLength(text));
  char* html = static_cast<char*>(MemAlloc(size));
  if (!html) return;
  MemCopy(html, text, StringLength(text) + 1);
  char* plain = nullptr;
  // When PlainTextToHtml fails, nothing is shown.
  if (HasClosingTag(html) || PlainTextToHtml(html, size)) plain = HtmlToPlainText(html);
  MemFree(html);
  if (!plain) return;
  SetWindowTextA(placeholder, plain);
  MemFree(plain);
}

}  // namespace

// Clears everything but loaded.
void InitTextViewer(TextViewer* viewer) {
  BYTE loaded = viewer->loaded;
  MemSet(viewer, 0, sizeof *viewer);
  viewer->loaded = loaded;
}

void FreeTextViewer(TextViewer* viewer) {
  // Pairs with the OleInitialize in ShowText.
  if (viewer->oleReady) OleUninitialize();
  viewer->oleReady = 0;
}

void DestroyViewer(TextViewer* viewer) {
  if (viewer->viewerWindow) DestroyWindow(viewer->viewerWindow);
  viewer->viewerWindow = nullptr;
}

void ShowText(TextViewer* viewer, HINSTANCE instance, HWND placeholder, const char* text) {
  if (!viewer->oleReady) {
    OleInitialize(nullptr);
    InitCommonControls();
    viewer->oleReady = 1;
  }
  if (!instance) instance = GetModuleHandleA(nullptr);
  // Reset, so that the check below reflects only this call.
  viewer->loaded = 0;
  ShowWindow(placeholder, SW_HIDE);

  WNDCLASSEXA windowClass;
  MemSet(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = ViewerWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kViewerClassName;
  RegisterClassExA(&windowClass);  // already registered by an earlier call: fine
  viewer->instance = instance;

  // Read by LoadDocument while the window is being created.
  viewer->text = text;
  HWND parent = GetParent(placeholder);
  RECT rect;
  GetWindowRect(placeholder, &rect);
  // The placeholder's screen rectangle in the parent's client coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);

  // Any earlier viewer window goes first, and its browser with it.
  DestroyViewer(viewer);
  // Inset by one pixel on the left and on the right.
  viewer->viewerWindow = CreateWindowExA(0, kViewerClassName, nullptr, WS_CHILD, rect.left + 1,
                                         rect.top, rect.right - rect.left - 2,
                                         rect.bottom - rect.top, parent, nullptr, instance, viewer);
  if (viewer->viewerWindow) {
    ShowWindow(viewer->viewerWindow, SW_SHOW);
    UpdateWindow(viewer->viewerWindow);
  }
  // The page loaded in the browser, so the placeholder stays hidden.
  if (viewer->loaded) return;

  DestroyViewer(viewer);
  ShowWindow(placeholder, SW_SHOW);
  ShowPlainText(placeholder, text);
}

}  // namespace tev
