// CRC-32 (reflected polynomial 0xEDB88320), the one integrity checksum of the
// archive format. The register is passed between calls as is: callers start
// at 0xFFFFFFFF and complement the final value themselves.
// Two paths give identical results: eight lookup tables everywhere, and
// carry-less multiplication folding 16-byte lanes where the processor has it.
#pragma once
#include <stdint.h>

namespace tev {

// Fills the process-wide tables and picks the fastest path; later calls do
// nothing.
void BuildCrc32Table();
// The table path can be forced even where the instructions exist, so both
// paths can be checked and measured; returns whether they are now in use.
bool SetCrc32InstructionsEnabled(bool enabled);

// Continues `crc` over `length` bytes and returns the new register.
uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t length);

// Copies `length` bytes from `src` to `dst` (apart) and continues `crc` over
// them, reading them once.
uint32_t CopyWithCrc32(uint32_t crc, void* dst, const void* src, uint32_t length);

}  // namespace tev
