// The stub's entry point and main routine. No runtime start-up runs before
// this: the process begins here and ends through ExitProcess.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "app/command_line.h"
#include "report/error_state.h"
#include "report/run_state.h"
#include "app/script.h"
#include "app/self_path.h"
#include "app/start_dialog_win32.h"
#include "app/system_actions.h"
#include "base/dyn_array.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/sys/process.h"
#include "crypt/key_derivation.h"
#include "ui/dialog_hook_win32.h"
#include "ui/packed_bitmap.h"
#include "ui/prompts_win32.h"
#include "ui/viewer/text_viewer_win32.h"

namespace tev {

namespace {

// The stub is often run from a downloads folder, where a planted DLL with a
// system DLL's name would otherwise be loaded: restrict the search to
// System32 before anything else loads (DLL preloading, CAPEC-471).
void HardenDllSearch() {
  // Some loaders cannot resolve msimg32's forwarded exports (which the
  // common controls draw with) once the search is restricted: load it first,
  // by its full system path, which no planted copy can take over.
  char path[MAX_PATH + 16];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    MemCopy(path + length, "\\msimg32.dll", 13);
    LoadLibraryA(path);
  }
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
  auto setDllDirectory = reinterpret_cast<SetDllDirectoryFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDllDirectory) setDllDirectory("");
}

// Drawn from the packed resource as LoadBitmapA would from a plain one: a
// bitmap for the screen; null when the resource is missing or damaged.
HBITMAP LoadPackedBitmap(HMODULE module, int id) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), RT_RCDATA);
  const void* resource = found ? LockResource(LoadResource(module, found)) : nullptr;
  if (!resource) return nullptr;
  DynArray<uint8_t> dib;
  size_t bitsOffset = UnpackBitmapResource(static_cast<const uint8_t*>(resource), SizeofResource(module, found), dib);
  if (bitsOffset == 0) return nullptr;
  const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(dib.Data());
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, dib.Data() + bitsOffset, info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// The libraries the dialogs need: the rich edit classes, the common
// controls and the shell's allocator.
struct UiLibraries {
  HMODULE richEdit1;
  HMODULE richEdit2;
  IMalloc* shellMalloc;
};

void CreateUiLibraries(UiLibraries* libraries) {
  libraries->richEdit1 = LoadLibraryA("riched32.dll");
  libraries->richEdit2 = LoadLibraryA("riched20.dll");
  InitCommonControls();
  HMODULE commonControls = LoadLibraryA("COMCTL32.DLL");
  if (commonControls) {
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void*>(GetProcAddress(commonControls, "InitCommonControlsEx")));
    if (init) {
      INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), 0x7FF};
      init(&classes);
    }
    FreeLibrary(commonControls);
  }
  libraries->shellMalloc = nullptr;
  SHGetMalloc(&libraries->shellMalloc);
}

void ReleaseUiLibraries(UiLibraries* libraries) {
  if (libraries->richEdit1) FreeLibrary(libraries->richEdit1);
  if (libraries->richEdit2) FreeLibrary(libraries->richEdit2);
  if (libraries->shellMalloc) libraries->shellMalloc->Release();
}

void ReadCommandLine() {
  CommandLineResult commandLine;
  ParseCommandLine(GetCommandLineA(), &commandLine);
  MemCopy(g_settings.commandTail, commandLine.tail, sizeof g_settings.commandTail);
  if (commandLine.silent) {
    g_settings.silentMode = 1;
    g_settings.silentFromCommandLine = true;
  }
}

int RunMain() {
  BuildLeadByteTable();
  HardenDllSearch();
  ReadCommandLine();

  g_modulePath[0] = 0;
  GetModuleFileNameA(nullptr, g_modulePath, sizeof g_modulePath);
  g_modulePath[sizeof g_modulePath - 1] = 0;
  sys::SetEnvironmentValue("sfxname", g_modulePath);

  g_ui.module = GetModuleHandleA(nullptr);
  g_ui.icon = LoadIconA(g_ui.module, MAKEINTRESOURCEA(100));
  g_ui.bitmap = LoadPackedBitmap(g_ui.module, 101);
  UiLibraries libraries;
  CreateUiLibraries(&libraries);
  LoadTranslation(g_modulePath);

  TextViewer startViewer;
  TextViewer licenseViewer;
  startViewer.loaded = licenseViewer.loaded = 0;
  InitTextViewer(&startViewer);
  InitTextViewer(&licenseViewer);
  g_ui.startViewer = &startViewer;
  g_ui.licenseViewer = &licenseViewer;

  // Without its dialog nothing was extracted: that must not end as success
  // (a desktop without a display driver, for instance).
  if (DialogBoxParamA(g_ui.module, "STARTDLG", nullptr, StartDialogProc, 0) == -1) {
    ErrorState::SetErrorCode(ExitCode::kFatalError);
    g_runState.stopState = StopState::kStopRequested;
  }
  g_runState.dialogWindow = nullptr;
  g_ui.startViewer = g_ui.licenseViewer = nullptr;

  if (IsRunning() && g_runState.errorCount == 0) {
    RunScriptPass(nullptr, g_settings.commentSize > 0 ? g_settings.commentText : nullptr, kPassSetup);
  }
  FreeTextViewer(&startViewer);
  FreeTextViewer(&licenseViewer);
  ReleaseUiLibraries(&libraries);
  if (g_settings.tempMode) RemoveTempFolder();
  WipeRememberedPassword();
  WipeCryptoSecrets();
  if (g_settings.commentSize > 0) MemFree(g_settings.commentText);
  g_settings.commentText = nullptr;
  if (g_ui.icon) DestroyIcon(g_ui.icon);
  if (g_ui.bitmap) DeleteObject(g_ui.bitmap);

  if (ErrorState::Code() == 0 && !IsRunning()) ErrorState::SetErrorCode(ExitCode::kUserBreak);
  // A log with error lines is never reported as success.
  if (ErrorState::Code() == 0 && g_runState.errorCount > 0) ErrorState::SetErrorCode(ExitCode::kWarning);
  g_runState.stopState = StopState::kClosed;
  return ErrorState::Code();
}

}  // namespace

}  // namespace tev

extern "C" void WinMainNoCrt() { tev::sys::EndProcess(tev::RunMain()); }
