// A program for the end-to-end tests: self-extractors start it, and it
// records how it was started (command line, current folder, own path, the
// names it sees in its current folder at its start and at its end) in the
// log file named by TEV_PROBE_LOG: one record of NAME=VALUE lines ended by
// "end", written whole when it ends, and a line "running=PATH" as soon as it
// starts. TEV_PROBE_SLEEP (milliseconds) keeps it running for a while.
//
// `tev_probe --take-link CSIDL PATH...` instead records each shortcut PATH
// below the special folder CSIDL (target, arguments, working folder,
// description, icon) and removes it with the folders it leaves empty.
//
// `tev_probe --dialogs` records every visible dialog box: its title, whether
// it is laid out right to left, its client size, and each control's class,
// text (UTF-8) and place in client coordinates.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Several probes may share the log and start at the same moment. Append-only
// access makes each write land at the end as one piece; the C runtime's "ab"
// seeks to the end and then writes, so two probes could write at the same
// offset and one line would be lost.
void Append(const std::string& text) {
  const char* path = std::getenv("TEV_PROBE_LOG");
  if (!path) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string g_record;

void Record(const std::string& line) {
  g_record += line + "\n";
  if (line == "end") {
    Append(g_record);
    g_record.clear();
  }
}

std::string NamesInCurrentFolder() {
  std::string names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
    names += std::string(names.empty() ? "" : "|") + found.cFileName;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = "";
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, csidl, &list) != S_OK) return "";
  SHGetPathFromIDListA(list, path);
  CoTaskMemFree(list);
  return path;
}

// False when the shortcut could not be read.
bool TakeLink(int csidl, const std::string& relative) {
  std::string folder = SpecialFolder(csidl);
  std::string link = folder + "\\" + relative;
  Record("link=" + link);
  IShellLinkA* shellLink = nullptr;
  bool read = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&shellLink)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, STGM_READ))) {
        char text[MAX_PATH * 2];
        int icon = 0;
        text[0] = 0;
        shellLink->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
        Record(std::string("target=") + text);
        text[0] = 0;
        shellLink->GetArguments(text, sizeof text);
        Record(std::string("arguments=") + text);
        text[0] = 0;
        shellLink->GetWorkingDirectory(text, sizeof text);
        Record(std::string("workdir=") + text);
        text[0] = 0;
        shellLink->GetDescription(text, sizeof text);
        Record(std::string("description=") + text);
        text[0] = 0;
        shellLink->GetIconLocation(text, sizeof text, &icon);
        Record(std::string("icon=") + text);
        read = true;
      }
      file->Release();
    }
    shellLink->Release();
  }
  DeleteFileA(link.c_str());
  // The folders the shortcut needed, up to the special folder, if now empty.
  for (size_t cut = link.rfind('\\'); cut != std::string::npos && cut > folder.size(); cut = link.rfind('\\', cut - 1)) {
    if (!RemoveDirectoryA(link.substr(0, cut).c_str())) break;
  }
  Record("end");
  return read;
}

std::string Utf8Text(HWND window) {
  wchar_t wide[1024] = L"";
  GetWindowTextW(window, wide, 1024);
  char text[4096] = "";
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

BOOL CALLBACK RecordControl(HWND control, LPARAM dialog) {
  if (GetParent(control) != reinterpret_cast<HWND>(dialog)) return TRUE;
  char className[64] = "";
  GetClassNameA(control, className, sizeof className);
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, reinterpret_cast<HWND>(dialog), reinterpret_cast<POINT*>(&rect), 2);
  Record(std::string("control=") + className + "|" + Utf8Text(control) + "|" + std::to_string(rect.left) + "," +
         std::to_string(rect.top) + "," + std::to_string(rect.right - rect.left) + "," +
         std::to_string(rect.bottom - rect.top));
  return TRUE;
}

BOOL CALLBACK RecordDialog(HWND window, LPARAM) {
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  RECT client;
  GetClientRect(window, &client);
  Record("dialog=" + Utf8Text(window));
  Record(std::string("rtl=") + ((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) ? "1" : "0"));
  Record("client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  EnumChildWindows(window, RecordControl, reinterpret_cast<LPARAM>(window));
  return TRUE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (__argc > 1 && std::strcmp(__argv[1], "--take-link") == 0) {
    CoInitialize(nullptr);
    int failed = 0;
    for (int i = 2; i + 1 < __argc; i += 2) failed += TakeLink(std::atoi(__argv[i]), __argv[i + 1]) ? 0 : 1;
    CoUninitialize();
    return failed;
  }
  if (__argc > 1 && std::strcmp(__argv[1], "--dialogs") == 0) {
    EnumWindows(RecordDialog, 0);
    Record("end");
    return 0;
  }
  char folder[MAX_PATH] = "";
  char program[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof folder, folder);
  GetModuleFileNameA(nullptr, program, sizeof program);
  Append(std::string("running=") + program + "\n");
  Record("start");
  Record(std::string("command=") + GetCommandLineA());
  Record(std::string("folder=") + folder);
  Record(std::string("program=") + program);
  Record("seen=" + NamesInCurrentFolder());
  if (const char* pause = std::getenv("TEV_PROBE_SLEEP")) Sleep(static_cast<DWORD>(std::atoi(pause)));
  Record("seen-at-end=" + NamesInCurrentFolder());
  Record("end");
  return 0;
}
