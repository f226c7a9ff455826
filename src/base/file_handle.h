// File access. (Placeholder: the full FileHandle arrives with the support library.)
#pragma once

namespace tev {

// Closes every registered file and deletes outputs that were created and not
// finished; reports nothing.
bool CloseAll();

}  // namespace tev
