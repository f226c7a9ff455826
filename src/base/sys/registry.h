// Reading the registry. Only string values are read; other platforms have
// no registry and read nothing.
#pragma once
#include <stddef.h>

namespace tev::sys {

enum class RegistryRoot { kCurrentUser, kLocalMachine };

// The string value `valueName` of `keyName`, terminated at the size read;
// false when the key or value is missing, not a string, or too long for `out`.
bool ReadRegistryText(RegistryRoot root, const char* keyName, const char* valueName, char* out,
                      size_t outSize);

}  // namespace tev::sys
