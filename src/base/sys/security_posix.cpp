/*
 * Keeps no security descriptors or alternate streams here, and sets none.
 */
#include "base/sys/security.h"

namespace tev::sys {

bool KeepsSecurityAndStreams() { return false; }

bool SetFileSecurityDescriptor(const char*, const char16_t*, const uint8_t*, size_t, uint32_t) { return false; }

}  // namespace tev::sys
