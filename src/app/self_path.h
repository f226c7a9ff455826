#pragma once

namespace tev {

// Full path of the program's own file; the archive is attached to it.
extern char g_modulePath[1024];

}  // namespace tev
