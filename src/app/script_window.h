// What the script commands do to the dialog a pass runs in. Bound at link
// time like the report operations: the stub addresses its dialogs
// (script_window_win32.cpp), the unit tests record the requests.
#pragma once

namespace tev {

// `Title`, and the licence title of `License`.
void SetScriptWindowTitle(void* window, const char* title);
// `Path`: the destination field shows `destination`; its list gets
// `defaultPath` and, when it differs, `destination`.
void ShowScriptDestination(void* window, const char* destination, const char* defaultPath);
// `TempMode`: the destination field shows a temporary folder.
void SetDestinationText(void* window, const char* text);
// `TempMode`: a Yes/No question; true for Yes.
bool AskScriptQuestion(void* window, const char* question, const char* title);
// `TempMode` declined: the start dialog ends.
void EndScriptWindow(void* window);

}  // namespace tev
