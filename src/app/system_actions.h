// The script's actions on the system: programs started before and after
// extraction, the temporary folder, deleting old files, shortcuts and the
// remembered destination. All of them work relative to the current folder,
// which Install has set to the destination.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "app/script.h"
#include "app/system_shell.h"

namespace tev {

// Appends '\' unless the text ends with one; an empty text becomes "\".
// `text` holds `size` bytes; a text that is full stays unchanged.
void AddTrailingBackslash(char* text, size_t size);

// `Setup` (after the dialog) and `Presetup` (before extraction, waited for).
// `command` is a kScriptLineSize buffer and may be changed.
void RunProgram(char* command, bool preSetup);
// `TempMode`: creates the first free temporary folder (a name that exists
// is passed over) and remembers it; false when none could be made.
bool ClaimTempFolder(char* folder, size_t size);
// Removes the claimed temporary folder with everything in it.
void RemoveTempFolder();
// `Delete`: removes what matches `mask` in the current folder.
void DeleteMatching(const char* mask);
// `Shortcut`: kind, target, folder, description, name, icon.
void MakeShortcut(char (*pieces)[kScriptLineSize]);
// `SavePath`: remembers `destination` for the script's default path.
void SaveDestination(const char* destination);
// Replaces `destination` (holding the default path) by the remembered one.
void LoadSavedDestination(char* destination, size_t size);

// ---- The rules behind the actions ----

// A program's command with the self-extractor's own arguments after it
// (separated by a space unless the tail starts with one); false, with the
// command unchanged, when the result would not fit kScriptLineSize.
bool AppendCommandTail(char* command, const char* tail);

// A command cut into the file to start and its parameters.
struct ProgramCommand {
  char file[kScriptLineSize];
  char parameters[kScriptLineSize];  // empty: none
};
// A leading double quote groups the file up to the next one; otherwise the
// first space ends it, and so does a slash right after the name of an
// existing file (setup.exe/s). The parameters follow the space (or start
// at the slash).
void SplitProgramCommand(const char* command, ProgramCommand* parts);

// How long to pause after starting `file`: documents may be opened by a
// program that gives nothing to wait for. 0 for programs (.exe).
uint32_t DocumentPause(const char* file, bool tempMode, bool preSetup);

// A shortcut's file piece cut into the target and its arguments: a quoted
// target, the whole text when it names an existing file, or the longest text
// before a space or slash that names one (the arguments skip the space and
// keep the slash). Both buffers hold kScriptLineSize.
void SplitShortcutTarget(const char* text, char* target, char* arguments);

// A root folder (`C:\`, `\\server\share`, `/`) or a name too short to be
// more: `Delete` with a wildcard removes no folders there.
bool IsRootFolder(const char* folder);

// The system folder for the kind letter (P, S, T; anything else: desktop).
ShortcutFolder ShortcutFolderOf(const char* kind);

// The folder of a shortcut (`systemFolder`, then `subfolder` when given, each
// ended with '\') into `folder`, and the shortcut file in it into `linkPath`:
// the name part of `name`, or of `target` when no name is given, with ".lnk"
// appended unless it has that extension. Both buffers hold `size` bytes;
// false when either does not fit.
bool MakeLinkPath(const char* systemFolder, const char* subfolder, const char* name,
                  const char* target, char* folder, char* linkPath, size_t size);

// The registry value name of a default path: every ':', '\' and '/' becomes
// '%'. False when it does not fit `size`.
bool MakeSavedPathValueName(const char* defaultPath, char* name, size_t size);

}  // namespace tev
