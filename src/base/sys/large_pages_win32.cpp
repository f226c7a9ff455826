#include "base/sys/large_pages.h"

namespace tev::sys {

// Large pages need a privilege the stub never holds.
void AdviseLargePages(void*, size_t) {}

}  // namespace tev::sys
