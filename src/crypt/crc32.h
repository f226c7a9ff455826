// CRC-32 (reflected polynomial 0xEDB88320), the one integrity checksum of the
// archive format. The register is passed between calls as is: callers start
// at 0xFFFFFFFF and complement the final value themselves.
#pragma once
#include <stdint.h>

namespace tev {

// Fills the process-wide table; later calls do nothing.
void BuildCrc32Table();

// Continues `crc` over `length` bytes and returns the new register.
uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t length);

}  // namespace tev
