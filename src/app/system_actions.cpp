/*
 * Carries out the script's actions on the system, relative to the current folder: starting
 * programs, claiming and removing one temporary folder, deleting by mask, making shortcuts and
 * remembering the destination under the current user's registry. Script commands arrive as
 * kScriptLineSize buffers, and SplitProgramCommand and SplitShortcutTarget cut them into file and
 * arguments by testing which prefix names an existing file. g_tempFolder holds the one folder
 * ClaimTempFolder made: later claims return it, and RemoveTempFolder deletes it. The shell's side
 * goes through system_shell.h, and the saved destination is keyed by the script's default path.
 */
#include "app/system_actions.h"

#include "base/dir_scanner.h"
#include "base/format.h"
#include "base/memory.h"
#include "base/path.h"
#include "base/string_list.h"
#include "base/strings.h"
#include "base/sys/dir.h"
#include "base/sys/process.h"
#include "base/sys/registry.h"
#include "base/sys/rename.h"
#include "base/sys/text.h"
#include "report/report.h"
#include "report/run_state.h"

namespace tev {

namespace {

constexpr char kSavedPathKey[] = "Software\\Zelvik SFX";
// Length without the terminator, used to compare name prefixes.
constexpr size_t kTempPrefixLength = sizeof kTempPrefix - 1;

// The temporary folder this run created, by its full path; empty when none.
char g_tempFolder[kTextBufferSize];

// True only for something that exists and is not a folder.
bool NamesExistingFile(const char* name) {
  uint32_t attributes = GetAttributes(name, nullptr);
  return attributes != kInvalidAttributes && !HasFolderAttribute(attributes);
}

// `text` up to `end` into `out` (kScriptLineSize).
void CopyUpTo(const char* text, const char* end, char* out) {
  // Copies end - text bytes and a terminator; `end` must lie within `text`.
  size_t length = static_cast<size_t>(end - text);
  MemCopy(out, text, length);
  out[length] = 0;
}

}  // namespace

bool IsRootFolder(const char* folder) {
  size_t length = StringLength(folder);
  // Fewer than 4 characters (such as C:\) counts as root. Otherwise the folder is root only when
  // its root plus '\' is at least as long: for C:\Temp with the root C:\, 3 is less than 7, so the
  // result is false.
  if (length < 4) return true;
  char root[kPathBufferSize];
  GetPathRoot(folder, root, sizeof root);
  AddTrailingBackslash(root, sizeof root);
  return StringLength(root) >= length;
}

namespace {

// A file that cannot be deleted (in use) moves to the first free
// "name.N.tmp" and goes when the system next starts.
void MoveAsideForRestart(const char* name) {
  char aside[kPathBufferSize];
  for (int n = 0;; ++n) {
    // Tries name.0.tmp, name.1.tmp and so on; a name too long for the buffer gives up and leaves
    // the file in place.
    if (FormatText(aside, sizeof aside, "%s.%d.tmp", name, n) + 1 >= sizeof aside) return;
    if (!FileExists(aside, nullptr)) break;
  }
  // Deletion at restart is requested only when GetNtMajorVersion() is non-zero; otherwise the file
  // just stays renamed.
  if (sys::MoveFileName(name, aside) && sys::GetNtMajorVersion() != 0) sys::DeleteAtRestart(aside);
}

}  // namespace

void AddTrailingBackslash(char* text, size_t size) {
  size_t length = StringLength(text);
  const char* lastBackslash = FindLastCharMb(text, '\\');
  if (lastBackslash && lastBackslash[1] == 0) return;
  // There must be room for '\' and the terminator: length 5 fits a 7-byte buffer but not a 6-byte
  // one.
  if (length + 2 > size) return;
  text[length] = '\\';
  text[length + 1] = 0;
}

bool AppendCommandTail(char* command, const char* tail) {
  if (!*tail) return true;
  size_t length = StringLength(command);
  // Both "a.exe" + " /x" and "a.exe" + "/x" give "a.exe /x".
  size_t separator = *tail == ' ' ? 0 : 1;
  // The comparison is >= because the terminator needs the last byte.
  if (length + separator + StringLength(tail) >= kScriptLineSize) return false;
  if (separator) command[length++] = ' ';
  CopyString(command + length, tail);
  return true;
}

void SplitProgramCommand(const char* command, ProgramCommand* parts) {
  parts->parameters[0] = 0;
  const char* file = command;
  const char* fileEnd = nullptr;
  const char* parameters = nullptr;
  if (*command == '"') {
    ++file;
    const char* close = FindCharMb(file, '"');
    // Without a closing quote, the file runs to the end of the text (less the opening quote) and
    // there are no parameters.
    if (close) {
      fileEnd = close;
      parameters = close + 1;
    }
  } else {
    for (const char* p = command; *p; p = NextChar(p)) {
      if (*p == ' ') {
        fileEnd = p;
        parameters = p + 1;
        break;
      }
      // Each slash after the first character tests the text before it, with parts->file as
      // scratch. For setup.exe/s with setup.exe present, the file is setup.exe and the parameters
      // are /s; otherwise the scan goes on.
      if (*p == '/' && p > command) {
        CopyUpTo(command, p, parts->file);
        if (NamesExistingFile(parts->file)) {
          fileEnd = p;
          parameters = p;
          break;
        }
      }
    }
  }
  if (!fileEnd) fileEnd = file + StringLength(file);
  CopyUpTo(file, fileEnd, parts->file);
  // After a closing quote the parameters keep their leading space, for example " /s".
  if (parameters) CopyString(parts->parameters, parameters);
}

uint32_t DocumentPause(const char* file, bool tempMode, bool preSetup) {
  if (HasExtension(file, "exe")) return 0;
  // The pre-setup case is checked before temp mode, so readme.txt gives 200 before setup, and
  // otherwise 7000 in temp mode or 1000.
  if (preSetup) return 200;
  return tempMode ? 7000 : 1000;
}

void RunProgram(char* command, bool preSetup) {
  // A command cut to fit would start something other than what was written.
  if (!AppendCommandTail(command, g_settings.commandTail)) return;
  ProgramCommand* parts = static_cast<ProgramCommand*>(MemAlloc(sizeof(ProgramCommand)));
  if (!parts) ReportMemoryError();
  SplitProgramCommand(command, parts);

  char fullPath[kPathBufferSize];
  const char* file = parts->file;
  // An existing file is started by its full path, which resolves a relative name against the
  // destination now.
  if (FileExists(file, nullptr)) {
    if (sys::GetFullPathOf(file, fullPath, sizeof fullPath)) file = fullPath;
  } else if (preSetup) {
    // A missing pre-setup program is skipped, unless it was named without .exe.
    char withExe[kTextBufferSize];
    // FormatText's returned length shows whether ".exe" fit. The request then still carries the
    // name without .exe.
    bool fits = FormatText(withExe, sizeof withExe, "%s.exe", parts->file) == StringLength(parts->file) + 4;
    if (!fits || !FileExists(withExe, nullptr)) {
      MemFree(parts);
      return;
    }
  }
  ProgramRequest request = {file, parts->parameters[0] ? parts->parameters : nullptr,
                            HasExtension(file, "inf") ? "Install" : nullptr, false};
  void* process = nullptr;
  bool started = StartProgram(request, &process);
  if (!started) {
    // Once more, so that the system explains the failure itself.
    request.systemErrorUi = true;
    started = StartProgram(request, &process);
  }
  if (started) {
    // The program is waited for only in temp mode or before setup; otherwise the run goes on while
    // it runs.
    if (g_settings.tempMode || preSetup) WaitForProgram(process);
    ReleaseProgram(process);
    uint32_t pause = DocumentPause(file, g_settings.tempMode, preSetup);
    if (pause) sys::Pause(pause);
  }
  MemFree(parts);
}

bool ClaimTempFolder(char* folder, size_t size) {
  // Every claim after the first returns the same folder.
  if (g_tempFolder[0]) return CopyTruncated(folder, g_tempFolder, size);
  char base[kTextBufferSize];
  if (!sys::GetTempFolder(base, sizeof base)) return false;
  AddTrailingBackslash(base, sizeof base);
  char candidate[kTextBufferSize];
  for (uint32_t n = 0;; ++n) {
    // Names are base + kTempPrefix + n for n = 0, 1, and so on; a name that does not fit ends the
    // search with false.
    if (FormatText(candidate, sizeof candidate, "%s%s%u", base, kTempPrefix, n) + 1 >= sizeof candidate) {
      return false;
    }
    // Created only if new: two runs at once never share a folder.
    if (sys::CreateFolder(candidate, nullptr) == sys::FolderResult::kCreated) break;
    // An existing name is passed over; a failure for any other reason ends with false instead of
    // looping.
    if (!FileExists(candidate, nullptr)) return false;
  }
  // The full path is kept when available; otherwise the name as built is kept.
  if (!sys::GetFullPathOf(candidate, g_tempFolder, sizeof g_tempFolder)) {
    CopyTruncated(g_tempFolder, candidate, sizeof g_tempFolder);
  }
  return CopyTruncated(folder, g_tempFolder, size);
}

void RemoveTempFolder() {
  // Only a folder this run claimed is removed, and only while its name still starts with
  // kTempPrefix (compared without case); a declined temp mode removes nothing.
  if (g_settings.tempDeclined || !g_tempFolder[0]) return;
  const char* name = GetNamePart(g_tempFolder);
  if (StringLength(name) < kTempPrefixLength || sys::CompareNoCaseN(name, kTempPrefix, kTempPrefixLength) != 0) {
    return;
  }
  // The folder may be the current one, which cannot be removed.
  char parent[kTextBufferSize];
  CopyTruncated(parent, g_tempFolder, sizeof parent);
  RemoveNamePart(parent);
  sys::SetCurrentFolder(parent);
  sys::DeleteTree(g_tempFolder);
  // Cleared whatever DeleteTree did, so a later claim makes a new folder.
  g_tempFolder[0] = 0;
}

void DeleteMatching(const char* mask) {
  char folder[kTextBufferSize];
  if (!sys::GetCurrentFolder(folder, sizeof folder)) return;
  char pattern[kTextBufferSize];
  CopyTruncated(pattern, folder, sizeof pattern);
  AddTrailingBackslash(pattern, sizeof pattern);
  size_t used = StringLength(pattern);
  // A mask too long for the pattern deletes nothing.
  if (!CopyTruncated(pattern + used, mask, sizeof pattern - used)) return;

  // Every match is known before anything changes: an entry renamed aside is
  // not met again, and a protected folder stops the command untouched.
  StringList matches;
  bool matchesFolder = false;
  DirScanner scanner;
  InitScanner(scanner);
  SetScanMask(scanner, pattern);
  FindData* found = static_cast<FindData*>(MemAlloc(sizeof(FindData)));
  if (!found) ReportMemoryError();
  while (ScanNext(scanner, *found)) {
    matches.AddString(found->name, found->wideName);
    matchesFolder = matchesFolder || found->isFolder;
  }
  FreeScanner(scanner);
  MemFree(found);
  // A wildcard in a root folder must not take whole folders with it.
  if (matchesFolder && IsRootFolder(folder) && HasWildcards(mask)) return;

  const char* name;
  const char16_t* wideName;
  while (matches.NextString(&name, &wideName)) {
    bool isFolder = HasFolderAttribute(GetAttributes(name, wideName));
    ClearAttributes(name, wideName);
    // Folders are removed as a tree unless GetNtMajorVersion() is 4. A match still present is then
    // deleted as a file, and one that cannot be deleted is moved aside.
    if (isFolder && sys::GetNtMajorVersion() != 4) sys::DeleteTree(name);
    if (!FileExists(name, wideName) || DeleteFileName(name, wideName)) continue;
    MoveAsideForRestart(name);
  }
}

void SplitShortcutTarget(const char* text, char* target, char* arguments) {
  arguments[0] = 0;
  if (*text == '"') {
    const char* close = FindCharMb(text + 1, '"');
    // An unclosed quote makes the rest the target, with no arguments. For "a b.exe" -x the target
    // is a b.exe and the arguments are " -x", keeping the space.
    if (!close) {
      CopyString(target, text + 1);
      return;
    }
    CopyUpTo(text + 1, close, target);
    CopyString(arguments, close + 1);
    return;
  }
  CopyString(target, text);
  if (FileExists(text, nullptr)) return;
  const char* cut = nullptr;
  // Each space or slash tests the prefix before it, and the last prefix that exists wins. For
  // app.exe -x y with app.exe present, the target is app.exe and the arguments are -x y.
  for (const char* p = text; *p; p = NextChar(p)) {
    if (*p != ' ' && *p != '/') continue;
    CopyUpTo(text, p, target);
    if (p > text && FileExists(target, nullptr)) cut = p;
  }
  // `target` served as scratch during the scan, so the whole text is copied back when no prefix
  // exists.
  if (!cut) {
    CopyString(target, text);
    return;
  }
  CopyUpTo(text, cut, target);
  // A cut at a space skips every following space; a cut at a slash keeps the slash as the start of
  // the arguments.
  if (*cut == ' ') {
    while (*cut == ' ') ++cut;
  }
  CopyString(arguments, cut);
}

ShortcutFolder ShortcutFolderOf(const char* kind) {
  // Only the first character counts, without case: "Programs" and "p" both give kPrograms, and an
  // empty kind gives the desktop.
  switch (sys::UpperAnsiChar(*kind)) {
    case 'P':
      return ShortcutFolder::kPrograms;
    case 'S':
      return ShortcutFolder::kStartMenu;
    case 'T':
      return ShortcutFolder::kStartup;
    default:
      return ShortcutFolder::kDesktop;
  }
}

bool MakeLinkPath(const char* systemFolder, const char* subfolder, const char* name,
                  const char* target, char* folder, char* linkPath, size_t size) {
  if (!CopyTruncated(folder, systemFolder, size)) return false;
  AddTrailingBackslash(folder, size);
  if (*subfolder) {
    size_t used = StringLength(folder);
    if (!CopyTruncated(folder + used, subfolder, size - used)) return false;
    AddTrailingBackslash(folder, size);
  }
  // At least one byte must remain after the folder for a name.
  if (StringLength(folder) + 1 >= size) return false;  // no room for a name
  CopyString(linkPath, folder);
  size_t used = StringLength(linkPath);
  // A target C:\app\run.exe with no name gives run.exe.lnk in the folder; a name Tool.lnk is kept
  // as it is.
  if (!CopyTruncated(linkPath + used, GetNamePart(*name ? name : target), size - used)) return false;
  if (HasExtension(linkPath, "lnk")) return true;
  used = StringLength(linkPath);
  return CopyTruncated(linkPath + used, ".lnk", size - used);
}

void MakeShortcut(char (*pieces)[kScriptLineSize]) {
  const char* kind = pieces[0];
  const char* file = pieces[1];
  const char* subfolder = pieces[2];
  const char* description = pieces[3];
  const char* name = pieces[4];
  const char* icon = pieces[5];

  char* target = static_cast<char*>(MemAlloc(2 * kScriptLineSize));
  if (!target) ReportMemoryError();
  char* arguments = target + kScriptLineSize;
  SplitShortcutTarget(file, target, arguments);
  char fullTarget[kPathBufferSize];
  char systemFolder[kPathBufferSize];
  char linkFolder[kPathBufferSize];
  char linkPath[kPathBufferSize];
  // Without the system folder the shortcut would land in the drive's root.
  bool ready = sys::GetFullPathOf(target, fullTarget, sizeof fullTarget) &&
               GetShortcutFolder(ShortcutFolderOf(kind), systemFolder, sizeof systemFolder) &&
               MakeLinkPath(systemFolder, subfolder, name, target, linkFolder, linkPath, sizeof linkPath);
  if (ready) {
    CreateFolderChain(linkPath, nullptr, true);
    char workingFolder[kPathBufferSize];
    // The working folder is the target's own folder.
    CopyString(workingFolder, fullTarget);
    RemoveNamePart(workingFolder);
    ShortcutRequest request = {fullTarget,
                               linkPath,
                               *description ? description : nullptr,
                               *arguments ? arguments : nullptr,
                               *icon ? icon : nullptr,
                               *workingFolder ? workingFolder : nullptr};
    CreateShortcut(request);
    NotifyFolderChanged(linkFolder);
  }
  MemFree(target);
}

bool MakeSavedPathValueName(const char* defaultPath, char* name, size_t size) {
  if (!CopyTruncated(name, defaultPath, size)) return false;
  for (char* p = name; *p; p = NextChar(p)) {
    // For example, C:\Program Files\App becomes C%%Program Files%App.
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
  }
  return true;
}

void SaveDestination(const char* destination) {
  // Nothing is saved unless SavePath is on and the script set a default path.
  if (!g_settings.savePath || !g_settings.defaultPath[0]) return;
  char valueName[kTextBufferSize];
  if (!MakeSavedPathValueName(g_settings.defaultPath, valueName, sizeof valueName)) return;
  sys::WriteRegistryText(sys::RegistryRoot::kCurrentUser, kSavedPathKey, valueName, destination);
}

void LoadSavedDestination(char* destination, size_t size) {
  if (!g_settings.savePath) return;
  char valueName[kTextBufferSize];
  char saved[kTextBufferSize];
  // `destination` arrives holding the default path, which forms the key; it is replaced only when
  // a saved value is read, truncated to `size`.
  if (!MakeSavedPathValueName(destination, valueName, sizeof valueName)) return;
  if (sys::ReadRegistryText(sys::RegistryRoot::kCurrentUser, kSavedPathKey, valueName, saved, sizeof saved)) {
    CopyTruncated(destination, saved, size);
  }
}

}  // namespace tev
