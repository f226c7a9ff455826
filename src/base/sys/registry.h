// Reading and writing string values of the registry; other platforms have no
// registry: they read nothing and write nothing.
#pragma once
#include <stddef.h>

namespace tev::sys {

enum class RegistryRoot { kCurrentUser, kLocalMachine };

// The string value `valueName` of `keyName`, terminated at the size read;
// false when the key or value is missing, not a string, or too long for `out`.
bool ReadRegistryText(RegistryRoot root, const char* keyName, const char* valueName, char* out,
                      size_t outSize);

// Stores `text` with its terminator as the string value `valueName` of
// `keyName`, which is created when missing.
bool WriteRegistryText(RegistryRoot root, const char* keyName, const char* valueName, const char* text);

}  // namespace tev::sys
