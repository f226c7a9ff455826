// Security descriptors and alternate data streams of files. A system of the
// NT family keeps both; the POSIX backend keeps neither, so the extraction
// passes them over there.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev::sys {

// The parts of a descriptor that can be set; the values are the system's
// OWNER/GROUP/DACL/SACL_SECURITY_INFORMATION.
constexpr uint32_t kSecurityOwner = 0x1;
constexpr uint32_t kSecurityGroup = 0x2;
constexpr uint32_t kSecurityDacl = 0x4;
constexpr uint32_t kSecuritySacl = 0x8;

// Whether files here carry security descriptors and alternate streams.
bool KeepsSecurityAndStreams();

// Sets `parts` of a checked self-relative descriptor of `size` bytes on the
// named file or folder. The privileges to set owners and system access lists
// are enabled for this call only; without the one for system access lists
// that part is left out.
bool SetFileSecurityDescriptor(const char* name, const char16_t* wideName, const uint8_t* descriptor,
                               size_t size, uint32_t parts);

}  // namespace tev::sys
