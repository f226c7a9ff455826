// Turning an output name into an open output file (or into a free place for
// a folder), settling what happens when something of that name exists.
#pragma once
#include <stdint.h>

namespace tev {

class FileHandle;

// With `output`: true when the file was created and is open for writing.
// Without: true when the file standing at `name` was deleted. `name` is a
// 1024-byte buffer that a rename rewrites (emptying `nameW`, which may be
// null or empty). `declined` tells that the user chose not to overwrite.
bool CreateOutputFile(FileHandle* output, char* name, char16_t* nameW, bool* declined, uint64_t size,
                      uint32_t fileTime);

// A name that matches an existing file only through that file's short (8.3)
// alias is freed by giving the file a new alias; true when that was done.
bool FreeShortNameAlias(const char* name, const char16_t* nameW);

}  // namespace tev
