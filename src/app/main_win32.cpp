// The stub's entry point and main routine. No runtime start-up runs before
// this: the process begins here and ends through ExitProcess.
#include <windows.h>

#include "app/command_line.h"
#include "app/error_state.h"
#include "app/run_state.h"
#include "app/self_path.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/sys/process.h"

namespace tev {

namespace {

// The stub is often run from a downloads folder, where a planted DLL with a
// system DLL's name would otherwise be loaded: restrict the search to
// System32 before anything else loads (DLL preloading, CAPEC-471).
void HardenDllSearch() {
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

int RunMain() {
  BuildLeadByteTable();
  HardenDllSearch();

  CommandLineResult commandLine;
  ParseCommandLine(GetCommandLineA(), &commandLine);
  MemCopy(g_settings.commandTail, commandLine.tail, sizeof g_settings.commandTail);
  if (commandLine.silent) {
    g_settings.silentMode = 1;
    g_settings.silentFromCommandLine = true;
  }

  g_modulePath[0] = 0;
  GetModuleFileNameA(nullptr, g_modulePath, sizeof g_modulePath);
  g_modulePath[sizeof g_modulePath - 1] = 0;
  sys::SetEnvironmentValue("sfxname", g_modulePath);

  if (ErrorState::Code() == 0 && !IsRunning()) ErrorState::SetErrorCode(ExitCode::kUserBreak);
  g_runState.stopState = StopState::kClosed;
  return ErrorState::Code();
}

}  // namespace

}  // namespace tev

extern "C" void WinMainNoCrt() { tev::sys::EndProcess(tev::RunMain()); }
