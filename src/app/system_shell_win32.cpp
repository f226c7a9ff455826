// The shell's side of the script's actions. The shell link object is used
// through the C form of its interfaces, so that no C++ virtual machinery is
// needed.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "app/system_shell.h"
#include "base/memory.h"
#include "base/strings.h"
#include "report/run_state.h"

namespace tev {

bool StartProgram(const ProgramRequest& request, void** process) {
  SHELLEXECUTEINFOA info;
  MemSet(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS returns a process handle for waiting, which ReleaseProgram closes; FLAG_NO_UI
  // suppresses the system's error box unless systemErrorUi asks for it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  if (!request.systemErrorUi) info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.lpVerb = request.verb;
  info.lpFile = request.file;
  info.lpParameters = request.parameters;
  info.nShow = SW_SHOWNORMAL;
  *process = nullptr;
  if (!ShellExecuteExA(&info)) return false;
  *process = info.hProcess;
  return true;
}

void WaitForProgram(void* process) {
  if (!process) return;
  HWND dialog = static_cast<HWND>(g_runState.dialogWindow);
  bool hidden = dialog && IsWindowVisible(dialog);
  // The dialog is hidden only if it was visible, and shown again only in that case.
  if (hidden) ShowWindow(dialog, SW_HIDE);
  // Waits up to 2000 ms for the program to accept input before polling every 100 ms.
  WaitForInputIdle(process, 2000);
  // Messages are taken off the queue, not handled: the program keeps the
  // user's attention, and the system does not take us for hung.
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
  if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
}

void ReleaseProgram(void* process) {
  if (process) CloseHandle(process);
}

bool GetShortcutFolder(ShortcutFolder kind, char* path, size_t size) {
  // The desktop is the default for any kind not listed.
  int csidl = CSIDL_DESKTOPDIRECTORY;
  switch (kind) {
    case ShortcutFolder::kPrograms:
      csidl = CSIDL_PROGRAMS;
      break;
    case ShortcutFolder::kStartMenu:
      csidl = CSIDL_STARTMENU;
      break;
    case ShortcutFolder::kStartup:
      csidl = CSIDL_STARTUP;
      break;
    case ShortcutFolder::kDesktop:
      break;
  }
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, csidl, &list) != S_OK || !list) return false;
  char folder[MAX_PATH];
  folder[0] = 0;
  bool found = SHGetPathFromIDListA(list, folder) && folder[0];
  IMalloc* shellMalloc = nullptr;
  // The item list is freed with the shell's own allocator.
  if (SHGetMalloc(&shellMalloc) == S_OK) {
    IMalloc_Free(shellMalloc, list);
    IMalloc_Release(shellMalloc);
  }
  return found && CopyTruncated(path, folder, size);
}

bool CreateShortcut(const ShortcutRequest& request) {
  // OLE is initialised and uninitialised around each shortcut, on every way out.
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    OleUninitialize();
    return false;
  }
  IShellLinkA_SetPath(link, request.target);
  IShellLinkA_SetDescription(link, request.description ? request.description : "");
  if (request.icon) IShellLinkA_SetIconLocation(link, request.icon, 0);
  if (request.arguments) IShellLinkA_SetArguments(link, request.arguments);
  if (request.workingFolder) IShellLinkA_SetWorkingDirectory(link, request.workingFolder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(IShellLinkA_QueryInterface(link, IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR wideLink[MAX_PATH];
    // IPersistFile_Save takes a wide path converted from the ANSI code page; if the conversion
    // fails, nothing is saved.
    if (MultiByteToWideChar(CP_ACP, 0, request.linkPath, -1, wideLink, MAX_PATH) > 0) {
      saved = SUCCEEDED(IPersistFile_Save(file, wideLink, TRUE));
    }
    IPersistFile_Release(file);
  }
  IShellLinkA_Release(link);
  OleUninitialize();
  return saved;
}

void NotifyFolderChanged(const char* folder) {
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

}  // namespace tev
