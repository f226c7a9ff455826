/*
 * Sends the hint to madvise and ignores the result.
 */
#include <sys/mman.h>

#include "base/sys/large_pages.h"

namespace tev::sys {

void AdviseLargePages(void* block, size_t size) { madvise(block, size, MADV_HUGEPAGE); }

}  // namespace tev::sys
