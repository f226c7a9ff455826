// The script's actions on the system: programs started before and after
// extraction, the temporary folder, deleting old files, shortcuts and the
// remembered destination. All of them work relative to the current folder,
// which Install has set to the destination.
#pragma once
#include <stddef.h>

#include "app/script.h"

namespace tev {

// Appends '\' unless the text ends with one; an empty text becomes "\".
// `text` holds `size` bytes; a text that is full stays unchanged.
void AddTrailingBackslash(char* text, size_t size);

// `Setup` (after the dialog) and `Presetup` (before extraction, waited for).
// `command` is a kScriptLineSize buffer and may be changed.
void RunProgram(char* command, bool preSetup);
// `TempMode`: the first free temporary folder name; false when none is given.
bool MakeTempFolderName(char* folder, size_t size);
void RemoveTempFolder();
// `Delete`: removes what matches `mask` in the current folder.
void DeleteMatching(const char* mask);
// `Shortcut`: kind, target, folder, description, name, icon.
void MakeShortcut(char (*pieces)[kScriptLineSize]);
// `SavePath`: remembers `destination` for the script's default path.
void SaveDestination(const char* destination);
// Replaces `destination` (holding the default path) by the remembered one.
void LoadSavedDestination(char* destination, size_t size);

}  // namespace tev
