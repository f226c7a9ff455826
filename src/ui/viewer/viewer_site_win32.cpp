// The site object through which the browser control talks to its host
// window. Written against the C form of the COM interfaces, with static
// method tables, so that no C++ virtual machinery is needed.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <ole2.h>
#include <oleidl.h>
#include <stddef.h>

#include "base/memory.h"
#include "ui/viewer/viewer_site_win32.h"

namespace tev {

namespace {

// Steps back from an interface pointer to the site that holds it: each interface member holds only
// its table pointer, so the in-place site, for example, sits one pointer after the site's start
// and FromInPlaceSite subtracts that offset.
ViewerSite* SiteAt(void* interfacePointer, size_t offset) {
  return reinterpret_cast<ViewerSite*>(static_cast<char*>(interfacePointer) - offset);
}

ViewerSite* FromClientSite(IOleClientSite* p) { return SiteAt(p, offsetof(ViewerSite, clientSite)); }
ViewerSite* FromInPlaceSite(IOleInPlaceSite* p) { return SiteAt(p, offsetof(ViewerSite, inPlaceSite)); }
ViewerSite* FromFrame(IOleInPlaceFrame* p) { return SiteAt(p, offsetof(ViewerSite, frame)); }
ViewerSite* FromDispatch(IDispatch* p) { return SiteAt(p, offsetof(ViewerSite, dispatch)); }

// Serves all four interfaces from one place, so each of them answers every query the same way.
HRESULT SiteQueryInterface(ViewerSite* site, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown maps to the client site, so any interface queried for IUnknown yields the same
  // pointer.
  if (IsEqualIID(riid, IID_IOleClientSite) || IsEqualIID(riid, IID_IUnknown)) {
    *out = &site->clientSite;
  } else if (IsEqualIID(riid, IID_IOleInPlaceSite)) {
    *out = &site->inPlaceSite;
  } else if (IsEqualIID(riid, IID_IOleInPlaceFrame)) {
    *out = &site->frame;
  } else if (IsEqualIID(riid, IID_IDispatch)) {
    *out = &site->dispatch;
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One count is shared by all four interfaces: a reference taken through any of them keeps the
  // whole site alive.
  ++site->refs;
  return S_OK;
}

ULONG SiteAddRef(ViewerSite* site) { return static_cast<ULONG>(++site->refs); }

// At zero the site releases the browser object it owns, then frees its own memory; no member may
// be touched after that.
ULONG SiteRelease(ViewerSite* site) {
  LONG refs = --site->refs;
  if (refs > 0) return static_cast<ULONG>(refs);
  if (site->browserObject) IUnknown_Release(site->browserObject);
  MemFree(site);
  return 0;
}

HRESULT SiteGetWindow(ViewerSite* site, HWND* window) {
  // The host may already be destroyed; the window is then not written.
  if (!IsWindow(site->host)) return S_FALSE;
  *window = site->host;
  return S_OK;
}

// ---- IOleClientSite ----
HRESULT STDMETHODCALLTYPE ClientQueryInterface(IOleClientSite* p, REFIID riid, void** out) {
  return SiteQueryInterface(FromClientSite(p), riid, out);
}
ULONG STDMETHODCALLTYPE ClientAddRef(IOleClientSite* p) { return SiteAddRef(FromClientSite(p)); }
ULONG STDMETHODCALLTYPE ClientRelease(IOleClientSite* p) { return SiteRelease(FromClientSite(p)); }
HRESULT STDMETHODCALLTYPE ClientSaveObject(IOleClientSite*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE ClientGetMoniker(IOleClientSite*, DWORD, DWORD, IMoniker**) {
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE ClientGetContainer(IOleClientSite*, IOleContainer**) {
  // No container is offered to the control.
  return E_NOINTERFACE;
}
// Requests to show the object or its window are accepted without any action.
HRESULT STDMETHODCALLTYPE ClientShowObject(IOleClientSite*) { return S_OK; }
HRESULT STDMETHODCALLTYPE ClientOnShowWindow(IOleClientSite*, BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE ClientRequestNewObjectLayout(IOleClientSite*) { return E_NOTIMPL; }

// The entries must follow the interface's declared method order, since callers reach them by
// position in the table.
const IOleClientSiteVtbl kClientSiteMethods = {
    ClientQueryInterface, ClientAddRef,       ClientRelease,    ClientSaveObject,
    ClientGetMoniker,     ClientGetContainer, ClientShowObject, ClientOnShowWindow,
    ClientRequestNewObjectLayout,
};

// ---- IOleInPlaceSite ----
HRESULT STDMETHODCALLTYPE SiteQueryInterfaceOf(IOleInPlaceSite* p, REFIID riid, void** out) {
  return SiteQueryInterface(FromInPlaceSite(p), riid, out);
}
ULONG STDMETHODCALLTYPE InPlaceAddRef(IOleInPlaceSite* p) { return SiteAddRef(FromInPlaceSite(p)); }
ULONG STDMETHODCALLTYPE InPlaceRelease(IOleInPlaceSite* p) { return SiteRelease(FromInPlaceSite(p)); }
HRESULT STDMETHODCALLTYPE InPlaceGetWindow(IOleInPlaceSite* p, HWND* window) {
  return SiteGetWindow(FromInPlaceSite(p), window);
}
HRESULT STDMETHODCALLTYPE InPlaceContextSensitiveHelp(IOleInPlaceSite*, BOOL) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE InPlaceOk(IOleInPlaceSite*) { return S_OK; }
HRESULT STDMETHODCALLTYPE InPlaceGetWindowContext(IOleInPlaceSite* p, IOleInPlaceFrame** frame,
                                                  IOleInPlaceUIWindow** document, LPRECT position,
                                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  // Gives the control the frame (with a reference the caller must release), no document window,
  // and the host's whole client area as both its position and its clip.
  ViewerSite* site = FromInPlaceSite(p);
  *frame = &site->frame;
  SiteAddRef(site);
  *document = nullptr;
  RECT client = {0, 0, 0, 0};
  // The rectangle starts zeroed so that a failed call still hands out a defined, empty area.
  GetClientRect(site->host, &client);
  *position = client;
  *clip = client;
  info->cb = 20;
  info->fMDIApp = FALSE;
  info->hwndFrame = site->host;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE InPlaceScroll(IOleInPlaceSite*, SIZE) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE InPlaceOnUIDeactivate(IOleInPlaceSite*, BOOL) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE InPlaceNotImplemented(IOleInPlaceSite*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE InPlaceOnPosRectChange(IOleInPlaceSite*, LPCRECT) { return S_OK; }

// One function returning S_OK fills the activation and deactivation slots, and another returning
// E_NOTIMPL fills both undo slots.
const IOleInPlaceSiteVtbl kInPlaceSiteMethods = {
    SiteQueryInterfaceOf,
    InPlaceAddRef,
    InPlaceRelease,
    InPlaceGetWindow,
    InPlaceContextSensitiveHelp,
    InPlaceOk,  // CanInPlaceActivate
    InPlaceOk,  // OnInPlaceActivate
    InPlaceOk,  // OnUIActivate
    InPlaceGetWindowContext,
    InPlaceScroll,
    InPlaceOnUIDeactivate,
    InPlaceOk,              // OnInPlaceDeactivate
    InPlaceNotImplemented,  // DiscardUndoState
    InPlaceNotImplemented,  // DeactivateAndUndo
    InPlaceOnPosRectChange,
};

// ---- IOleInPlaceFrame ----
HRESULT STDMETHODCALLTYPE FrameQueryInterface(IOleInPlaceFrame* p, REFIID riid, void** out) {
  return SiteQueryInterface(FromFrame(p), riid, out);
}
ULONG STDMETHODCALLTYPE FrameAddRef(IOleInPlaceFrame* p) { return SiteAddRef(FromFrame(p)); }
ULONG STDMETHODCALLTYPE FrameRelease(IOleInPlaceFrame* p) { return SiteRelease(FromFrame(p)); }
HRESULT STDMETHODCALLTYPE FrameGetWindow(IOleInPlaceFrame* p, HWND* window) {
  return SiteGetWindow(FromFrame(p), window);
}
HRESULT STDMETHODCALLTYPE FrameContextSensitiveHelp(IOleInPlaceFrame*, BOOL) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FrameGetBorder(IOleInPlaceFrame*, LPRECT) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FrameBorderSpace(IOleInPlaceFrame*, LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FrameSetActiveObject(IOleInPlaceFrame*, IOleInPlaceActiveObject*,
                                               LPCOLESTR) {
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FrameInsertMenus(IOleInPlaceFrame*, HMENU, LPOLEMENUGROUPWIDTHS) {
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FrameSetMenu(IOleInPlaceFrame*, HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FrameRemoveMenus(IOleInPlaceFrame*, HMENU) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FrameSetStatusText(IOleInPlaceFrame*, LPCOLESTR) { return S_OK; }
HRESULT STDMETHODCALLTYPE FrameEnableModeless(IOleInPlaceFrame*, BOOL) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FrameTranslateAccelerator(IOleInPlaceFrame*, LPMSG, WORD) { return S_OK; }

// FrameBorderSpace fills both the request and the set border-space slots, which take the same
// arguments; status text is accepted and ignored.
const IOleInPlaceFrameVtbl kFrameMethods = {
    FrameQueryInterface,  FrameAddRef,       FrameRelease,       FrameGetWindow,
    FrameContextSensitiveHelp, FrameGetBorder, FrameBorderSpace, FrameBorderSpace,
    FrameSetActiveObject, FrameInsertMenus,  FrameSetMenu,       FrameRemoveMenus,
    FrameSetStatusText,   FrameEnableModeless, FrameTranslateAccelerator,
};

// ---- IDispatch ----
HRESULT STDMETHODCALLTYPE DispatchQueryInterface(IDispatch* p, REFIID riid, void** out) {
  return SiteQueryInterface(FromDispatch(p), riid, out);
}
ULONG STDMETHODCALLTYPE DispatchAddRef(IDispatch* p) { return SiteAddRef(FromDispatch(p)); }
ULONG STDMETHODCALLTYPE DispatchRelease(IDispatch* p) { return SiteRelease(FromDispatch(p)); }
HRESULT STDMETHODCALLTYPE DispatchGetTypeInfoCount(IDispatch*, UINT*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE DispatchGetTypeInfo(IDispatch*, UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}
// The site knows no names: the first id is marked unknown and the call fails.
HRESULT STDMETHODCALLTYPE DispatchGetIDsOfNames(IDispatch*, REFIID, LPOLESTR*, UINT, LCID,
                                                DISPID* ids) {
  *ids = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT STDMETHODCALLTYPE DispatchInvoke(IDispatch*, DISPID, REFIID, LCID, WORD, DISPPARAMS*,
                                         VARIANT*, EXCEPINFO*, UINT*) {
  // Every invocation reports that the member does not exist.
  return DISP_E_MEMBERNOTFOUND;
}

const IDispatchVtbl kDispatchMethods = {
    DispatchQueryInterface, DispatchAddRef,        DispatchRelease, DispatchGetTypeInfoCount,
    DispatchGetTypeInfo,    DispatchGetIDsOfNames, DispatchInvoke,
};

}  // namespace

// Called with the viewer window; the caller owns the single reference it returns.
ViewerSite* CreateViewerSite(HWND host) {
  auto* site = static_cast<ViewerSite*>(MemAlloc(sizeof(ViewerSite)));
  if (!site) return nullptr;
  // Zeroing leaves browserObject null and the position empty until the caller sets them.
  MemSet(site, 0, sizeof(ViewerSite));
  // The tables are read-only (and need no initialised data); the interfaces
  // declare their pointers writable, though no caller writes through them.
  site->clientSite.lpVtbl = const_cast<IOleClientSiteVtbl*>(&kClientSiteMethods);
  site->inPlaceSite.lpVtbl = const_cast<IOleInPlaceSiteVtbl*>(&kInPlaceSiteMethods);
  site->frame.lpVtbl = const_cast<IOleInPlaceFrameVtbl*>(&kFrameMethods);
  site->dispatch.lpVtbl = const_cast<IDispatchVtbl*>(&kDispatchMethods);
  // Starts at one for the host; SiteRelease frees the site when this reaches zero.
  site->refs = 1;
  site->host = host;
  return site;
}

}  // namespace tev
