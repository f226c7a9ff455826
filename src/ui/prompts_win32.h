// The prompt dialogs' helpers that the start dialog and the main routine
// use, besides the questions of report/report.h.
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

namespace tev {

// The system's folder browser; `folder` holds MAX_PATH characters.
bool BrowseForFolder(HWND owner, const char* title, char* folder);
// The file-open dialog; `fileName` holds 1024 characters (in and out);
// `pattern` (may be null) is offered as the first filter.
bool ChooseFile(HWND owner, const char* title, char* fileName, const char* pattern);
// File-system autocompletion for an edit control or a combo box's edit part.
void EnableAutoComplete(HWND control);
// `number` with the user's thousands separator.
void FormatNumber(uint64_t number, char* out, size_t outSize);
// Overwrites the password remembered for the run.
void WipeRememberedPassword();

}  // namespace tev
