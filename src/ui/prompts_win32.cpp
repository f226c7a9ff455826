// The questions the extraction asks the user, each a small modal dialog
// owned by the start dialog, and the system's folder and file choosers.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "report/report.h"
#include "report/run_state.h"
#include "base/divide.h"
#include "base/format.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/sys/process.h"
#include "base/sys/text.h"
#include "ui/dialog_hook_win32.h"
#include "ui/messages.h"
#include "ui/prompts_win32.h"

namespace tev {

namespace {

// The buffer size, terminator included: at most 127 password characters.
constexpr size_t kPasswordSize = 128;
// An empty buffer means no password is known yet, so AskPassword shows the dialog again.
char g_password[kPasswordSize];  // asked once per run

// What the overwrite dialog shows for the file that would replace the old one.
struct NewFileInfo {
  uint64_t size;
  // The DOS date sits in the high word and the time in the low word.
  uint32_t dosTime;
};
// Set by AskOverwrite before each question and read by FillReplaceDialog, because the dialog's
// argument carries only the file name.
NewFileInfo g_newFile;

HWND Owner() { return static_cast<HWND>(g_runState.dialogWindow); }
HINSTANCE Module() { return GetModuleHandleA(nullptr); }

// Replaces an edit control's text by filler of the same length before
// emptying it, so that the control's buffer keeps no copy of a password.
void WipeEditControl(HWND dialog, int id) {
  char filler[kPasswordSize];
  int length = static_cast<int>(SendDlgItemMessageA(dialog, id, WM_GETTEXTLENGTH, 0, 0));
  // Capped so that the filler and its terminator fit in 128 bytes.
  if (length > static_cast<int>(kPasswordSize) - 1) length = kPasswordSize - 1;
  MemSet(filler, '*', static_cast<size_t>(length));
  filler[length] = 0;
  SetDlgItemTextA(dialog, id, filler);
  SetDlgItemTextA(dialog, id, "");
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, "GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    // lParam is the name that AskPassword passed in, shown above the password field.
    SetDlgItemTextA(dialog, 102, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam);
  // Read before the wipe below; GetDlgItemTextA keeps at most 127 characters.
  if (id == IDOK) GetDlgItemTextA(dialog, 101, g_password, kPasswordSize);
  if (id == IDOK || id == IDCANCEL) {
    // Cancel wipes the field too.
    WipeEditControl(dialog, 101);
    EndDialog(dialog, id == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Holds the caller's buffer from WM_INITDIALOG for the later commands, which works only while
  // one such dialog is open.
  static char* volumeName;
  DialogHook(dialog, message, wParam, lParam, "ASKNEXTVOL");
  if (message == WM_INITDIALOG) {
    volumeName = reinterpret_cast<char*>(lParam);
    SetDlgItemTextA(dialog, 101, volumeName);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, 101, volumeName, 1024);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    case 102:
      // Button 102 opens the file chooser with the volume's name part as its filter. The chooser
      // edits the buffer in place, and the field is refreshed only when a file was chosen.
      if (ChooseFile(dialog, LoadMessage(kMsgNextVolume), volumeName, GetNamePart(volumeName))) {
        SetDlgItemTextA(dialog, 101, volumeName);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// Produces the modified-on message, the date and the clock time (without seconds) in the user's
// locale formats. A format that fails leaves its part empty.
void FormatSystemTime(const SYSTEMTIME& time, char* out, size_t outSize) {
  char date[50];
  char clock[50];
  date[0] = clock[0] = 0;
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date);
  FormatText(out, outSize, "%s %s %s", LoadMessage(kMsgModifiedOn), date, clock);
}

void ShowSize(HWND dialog, int id, uint64_t size) {
  char number[32];
  char text[128];
  FormatNumber(size, number, sizeof number);
  // The number with thousands separators, then the bytes message.
  FormatText(text, sizeof text, "%s %s", number, LoadMessage(kMsgBytes));
  SetDlgItemTextA(dialog, id, text);
}

// The existing file's name, icon, time (106) and size (104) go in first; the new file's icon
// (103), time (107) and size (105) follow.
void FillReplaceDialog(HWND dialog, const char* fileName) {
  char name[kTextBufferSize];
  // Backslashes, so that the shell and find calls accept the path.
  SlashesToBackslashes(fileName, name, sizeof name);
  SetDlgItemTextA(dialog, 101, name);
  SHFILEINFOA info;
  MemSet(&info, 0, sizeof info);
  SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  SendDlgItemMessageA(dialog, 102, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  // When the existing file cannot be found, the dialog shows only its name and icon.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  char text[256];
  FILETIME local;
  SYSTEMTIME time;
  // The last-write time is turned into local time before it is formatted.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time)) {
    FormatSystemTime(time, text, sizeof text);
    SetDlgItemTextA(dialog, 106, text);
  }
  // A folder shows no size.
  if (!isFolder) {
    ShowSize(dialog, 104, (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow);
  }
  SendDlgItemMessageA(dialog, 103, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
  FILETIME newTime;
  // The DOS time is taken as local time already, so it needs no local conversion.
  if (DosDateTimeToFileTime(HIWORD(g_newFile.dosTime), LOWORD(g_newFile.dosTime), &newTime) &&
      FileTimeToSystemTime(&newTime, &time)) {
    FormatSystemTime(time, text, sizeof text);
    SetDlgItemTextA(dialog, 107, text);
  }
  // The new size is hidden only for a folder whose new entry has size 0.
  if (!(isFolder && g_newFile.size == 0)) ShowSize(dialog, 105, g_newFile.size);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    FillReplaceDialog(dialog, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  INT_PTR value;
  switch (LOWORD(wParam)) {
    // These values are AskOverwrite's answers: 1 overwrite, 2 skip, 3 overwrite all, 4 rename, 5
    // cancel, 6 skip all; button 113 and Escape both cancel.
    case 108: value = 1; break;
    case 109: value = 2; break;
    case 110: value = 4; break;
    case 111: value = 3; break;
    case 112: value = 6; break;
    case 113:
    case IDCANCEL: value = 5; break;
    default: return FALSE;
  }
  // The icon that SHGetFileInfoA made is destroyed once, before the dialog closes.
  auto icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, 102, STM_GETICON, 0, 0));
  if (icon) DestroyIcon(icon);
  EndDialog(dialog, value);
  return TRUE;
}

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Like volumeName: the caller's buffer, kept from WM_INITDIALOG for the OK button.
  static char* fileName;
  DialogHook(dialog, message, wParam, lParam, "RENAMEDLG");
  if (message == WM_INITDIALOG) {
    fileName = reinterpret_cast<char*>(lParam);
    // The old name is shown, and also offered in the field as the starting point for the new one.
    SetDlgItemTextA(dialog, 101, fileName);
    SetDlgItemTextA(dialog, 102, fileName);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    // The whole buffer: a name the user typed is never cut short silently.
    GetDlgItemTextA(dialog, 102, fileName, kTextBufferSize);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// The log first: what led to the question shows beside it.
INT_PTR RunQuestion(const char* templateName, DLGPROC procedure, const void* argument) {
  FlushLog();
  // The argument reaches the dialog procedure as WM_INITDIALOG's lParam. The result is the
  // EndDialog value, or 0 or -1 when the dialog could not be created.
  return DialogBoxParamA(Module(), templateName, Owner(), procedure, reinterpret_cast<LPARAM>(argument));
}

}  // namespace

// The first parameter is not used. The dialog runs only while no password is remembered, so one
// typed password serves the whole run. Cancel empties the output and asks the run to stop.
bool AskPassword(int, const char* name, char* password, int passwordSize) {
  if (!g_password[0]) {
    INT_PTR result = RunQuestion("GETPASSWORD1", PasswordDialogProc, name);
    if (result == 0) {
      password[0] = 0;
      g_runState.stopState = StopState::kStopRequested;
      return false;
    }
  }
  // A passwordSize from 1 to 127 is used as given, so 64 copies 63 bytes and a terminator. Any
  // other value, 0 or 200 for example, uses 128.
  size_t size = passwordSize > 0 && static_cast<size_t>(passwordSize) < kPasswordSize
                    ? static_cast<size_t>(passwordSize)
                    : kPasswordSize;
  // Copies a fixed size - 1 bytes; g_password is terminated within its 128 bytes, so bytes past
  // its text are zeros or leftovers that the terminator hides.
  MemCopy(password, g_password, size - 1);
  password[size - 1] = 0;
  // False when the remembered password is empty.
  return password[0] != 0;
}

void WipeRememberedPassword() { SecureWipe(g_password, sizeof g_password); }

bool AskNextVolume(char* volumeName) {
  // True only for OK; volumeName then holds the typed or chosen name.
  return RunQuestion("ASKNEXTVOL", NextVolumeDialogProc, volumeName) == 1;
}

// Answers with 'Y' (overwrite), 'N' (skip), 'R' (renamed, fileName changed) or 'C' (cancel, stop
// requested).
void AskOverwrite(char* answer, char* fileName, uint64_t newSize, uint32_t newDosTime) {
  FlushLog();
  for (;;) {
    // Refreshed before every showing, because the dialog reads it when it initializes.
    g_newFile = {newSize, newDosTime};
    INT_PTR value;
    // Overwrite all is checked before skip all; either one answers without showing the dialog.
    if (g_settings.overwriteAll) {
      value = 1;
    } else if (g_settings.skipAll) {
      value = 2;
    } else {
      value = RunQuestion("REPLACEFILEDLG", ReplaceDialogProc, fileName);
    }
    switch (value) {
      case 3:
        g_settings.overwriteAll = true;
        [[fallthrough]];
      case 1:
        *answer = 'Y';
        // Passes no attributes, so a read-only flag is dropped before the old file is replaced.
        SetFileAttributesA(fileName, 0);
        return;
      case 6:
        g_settings.skipAll = true;
        *answer = 'N';
        return;
      case 4:
        // A cancelled rename shows the overwrite question again.
        if (!AskRename(fileName)) continue;
        *answer = 'R';
        return;
      case 5:
        // Cancel also asks the whole run to stop.
        g_runState.stopState = StopState::kStopRequested;
        *answer = 'C';
        return;
      default:  // No, or the dialog could not be shown
        *answer = 'N';
        return;
    }
  }
}

bool AskRename(char* fileName) {
  return RunQuestion("RENAMEDLG", RenameDialogProc, fileName) == 1;
}

bool BrowseForFolder(HWND owner, const char* title, char* folder) {
  IMalloc* shellMalloc = nullptr;
  // The shell's allocator frees the item list that the folder browser returns.
  if (FAILED(SHGetMalloc(&shellMalloc))) return false;
  char displayName[MAX_PATH];
  BROWSEINFOA browse;
  MemSet(&browse, 0, sizeof browse);
  browse.hwndOwner = owner;
  browse.pszDisplayName = displayName;
  browse.lpszTitle = title;
  // Only file-system folders can be chosen, in the resizable new-style browser.
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST items = SHBrowseForFolderA(&browse);
  bool chosen = false;
  if (items) {
    // The chosen path goes to folder, which must hold MAX_PATH characters.
    chosen = SHGetPathFromIDListA(items, folder) != FALSE;
    shellMalloc->Free(items);
  }
  shellMalloc->Release();
  return chosen;
}

bool ChooseFile(HWND owner, const char* title, char* fileName, const char* pattern) {
  // Room for two patterns, the all-files message, "*" and their terminators.
  char filters[2 * kTextBufferSize + kMessageBufferSize + 8];
  size_t used = 0;
  auto add = [&](const char* text) {
    size_t length = 0;
    while (text[length]) ++length;
    // Each string goes in with its terminator. The + 2 keeps room for the list's closing zero, and
    // a string that does not fit is left out.
    if (used + length + 2 > sizeof filters) return;
    MemCopy(filters + used, text, length + 1);
    used += length + 1;
  };
  if (pattern) {
    add(pattern);
    // The pattern serves as both the filter's description and its match, e.g. a volume name that
    // matches only itself.
    add(pattern);
  }
  add(LoadMessage(kMsgAllFiles));
  add("*");
  // A second zero ends the filter list.
  filters[used] = 0;

  char currentFolder[kTextBufferSize];
  currentFolder[0] = 0;
  OPENFILENAMEA dialog;
  MemSet(&dialog, 0, sizeof dialog);
  // The older structure size, which systems without the newer fields also accept.
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = owner;
  dialog.hInstance = Module();
  dialog.lpstrFilter = filters;
  dialog.lpstrFile = fileName;
  dialog.nMaxFile = kTextBufferSize;
  dialog.lpstrTitle = title;
  // A bare name without a folder starts the dialog in the current folder.
  if (GetNamePart(fileName) == fileName) {
    GetCurrentDirectoryA(sizeof currentFolder, currentFolder);
    dialog.lpstrInitialDir = currentFolder;
  }
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  if (GetOpenFileNameA(&dialog)) return true;
  // Only an initial name the dialog rejects leads to a second try with an empty name; cancel and
  // other errors give false.
  if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
  fileName[0] = 0;
  return GetOpenFileNameA(&dialog) != FALSE;
}

void EnableAutoComplete(HWND control) {
  using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
  // Looked up once it is found; while shlwapi is not loaded, each call tries again.
  static AutoCompleteFn autoComplete;
  // Major versions below 5 get no autocompletion.
  if (sys::GetNtMajorVersion() < 5) return;
  if (!autoComplete) {
    // Only when already loaded: the program loads no further library for this.
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi) {
      autoComplete = reinterpret_cast<AutoCompleteFn>(
          reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
    }
  }
  if (!autoComplete) return;
  char className[80];
  className[0] = 0;
  GetClassNameA(control, className, sizeof className);
  // Anything but an edit control, such as a combo box, passes on its first child edit window.
  if (sys::CompareNoCase(className, "EDIT") != 0) {
    control = FindWindowExA(control, nullptr, "EDIT", nullptr);
  }
  if (control) autoComplete(control, SHACF_FILESYS_ONLY);
}

void FormatNumber(uint64_t number, char* out, size_t outSize) {
  // Looked up once. It stays empty, and is looked up again on the next call, when the locale call
  // fails or gives an empty separator.
  static char separator[2];
  if (!separator[0]) {
    char thousands[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands, sizeof thousands) > 0) {
      separator[0] = thousands[0];
    }
  }
  char digits[24];
  // Digits are written backward from the end; 24 bytes hold the 20 digits of the largest value and
  // a terminator.
  char* p = digits + sizeof digits - 1;
  *p = 0;
  do {
    uint32_t digit;
    number = DivideWithRemainder(number, 10, &digit);
    *--p = static_cast<char>('0' + digit);
  } while (number);
  NUMBERFMTA format;
  MemSet(&format, 0, sizeof format);
  // Groups of three digits and no fractional digits, since the rest is zeroed: 1234567 with ','
  // gives "1,234,567".
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, p, &format, out, static_cast<int>(outSize)) > 0) return;
  // When the locale call fails, the plain digits are used.
  FormatText(out, outSize, "%s", p);
}

}  // namespace tev
