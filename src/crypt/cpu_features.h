// Which optional instruction sets the processor offers; the ciphers and the
// checksum choose their fastest path with these at run time.
#pragma once

namespace tev {

// AES round instructions (with SSE4.1).
bool HasAesInstructions();
// SHA-1/SHA-256 instructions (with SSE4.1).
bool HasShaInstructions();
// Carry-less multiplication of 64-bit operands.
bool HasCarrylessMultiply();

}  // namespace tev
