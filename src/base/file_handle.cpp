#include "base/file_handle.h"

namespace tev {

bool CloseAll() { return true; }

}  // namespace tev
