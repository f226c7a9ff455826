// Security descriptors as text (the system's descriptor definition
// language) and as the self-relative bytes an "ACL" block stores: owner,
// group, discretionary and system access lists with allow, deny, audit and
// alarm entries; well-known SID aliases and S-1-... SIDs; generic, standard
// and file rights by their two-letter codes or as a number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tev {

// False for a malformed or unsupported text; `error` then names the
// position (the first character is 1) and what is wrong there.
bool SddlToDescriptor(const std::string& text, std::vector<uint8_t>* descriptor, std::string* error);

// The text of a self-relative descriptor; empty when the bytes are not one.
std::string DescriptorToSddl(const std::vector<uint8_t>& descriptor);

}  // namespace tev
