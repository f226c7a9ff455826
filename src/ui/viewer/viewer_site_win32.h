// The browser control's site: one object offering the client site, the
// in-place site, the in-place frame and a dispatch interface, in that order.
// Included only by files that use the C form of the COM interfaces.
#pragma once
#ifndef CINTERFACE
#error "viewer_site_win32.h needs the C form of the COM interfaces (CINTERFACE)"
#endif
#include <windows.h>
#include <ole2.h>
#include <oleidl.h>

namespace tev {

struct ViewerSite {
  IOleClientSite clientSite;
  IOleInPlaceSite inPlaceSite;
  IOleInPlaceFrame frame;
  IDispatch dispatch;
  LONG refs;                // 1 after creation
  HWND host;                // the viewer window
  IUnknown* browserObject;  // owned; released with the site
  RECT position;
};

// A site with one reference for `host`; null when memory ran short.
ViewerSite* CreateViewerSite(HWND host);

}  // namespace tev
