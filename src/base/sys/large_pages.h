// Asks the system to back a large, randomly accessed block with large
// pages, where it offers them: fewer address-translation misses.
#pragma once
#include <stddef.h>

namespace tev::sys {

// block is aligned to kLargePageSize; a hint only, nothing fails.
constexpr size_t kLargePageSize = size_t(2) << 20;
void AdviseLargePages(void* block, size_t size);

}  // namespace tev::sys
