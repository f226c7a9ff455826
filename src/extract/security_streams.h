// The "ACL" and "STM" service blocks that follow a file or folder: its
// security descriptor and its alternate data streams, restored on a system
// that keeps them and passed over elsewhere.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev {

class ArchiveReader;

// The largest self-relative descriptor: its head, two SIDs of 15 parts and
// two access lists of the most an access list can hold.
constexpr size_t kMaxSecurityDescriptorSize = 20 + 2 * 68 + 2 * 0xFFFF;

// Applies the service block just read (the archive is positioned at its
// data) to the file or folder extracted before it. `password` (a buffer of
// kPasswordSize) deciphers encrypted blocks; while it is empty such a block
// asks for it, as the first encrypted file does. False when the block holds
// what this system does not keep, and it was passed over.
bool ApplyServiceBlock(ArchiveReader& archive, const char* name, const char16_t* wideName, char* password);

// Which parts (sys::kSecurityOwner ...) a self-relative descriptor of `size`
// bytes carries; false when it is not a well-formed one, or reaches past `size`.
bool CheckSecurityDescriptor(const uint8_t* descriptor, size_t size, uint32_t* parts);

// host + the stored stream name (`count` UTF-16LE bytes) into `path` of
// `capacity` units, with ".\" before a one-character host so that it is not
// read as a drive. Only ":name" and ":name:$DATA" are taken: a non-empty name
// without separators, colons or zero units inside. False for any other name
// or when the path does not fit.
bool MakeStreamPath(const char16_t* host, const uint8_t* storedName, size_t count, char16_t* path,
                    size_t capacity);

}  // namespace tev
