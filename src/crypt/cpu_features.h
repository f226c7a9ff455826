// Which optional instruction sets the processor offers; the ciphers choose
// their fastest path with these at run time.
#pragma once

namespace tev {

// AES round instructions (with SSE4.1).
bool HasAesInstructions();
// SHA-1/SHA-256 instructions (with SSE4.1).
bool HasShaInstructions();

}  // namespace tev
