/*
 * With no registry, every read yields empty text and false, and every write fails.
 */
#include "base/sys/registry.h"

namespace tev::sys {

bool ReadRegistryText(RegistryRoot, const char*, const char*, char* out, size_t outSize) {
  if (outSize > 0) out[0] = 0;
  return false;
}

bool WriteRegistryText(RegistryRoot, const char*, const char*, const char*) { return false; }

}  // namespace tev::sys
