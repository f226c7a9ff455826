// Read faults for the unit tests: the linker sends every call of
// tev::sys::ReadFromFile through here (tests/CMakeLists.txt), and once a
// file is armed, a read of it that would reach past the given offset fails
// as a failing disk's would.
#pragma once
#include <cstdint>
#include <string>

namespace tev::testing {

// Until the process ends (tests arm it in a death test's child).
void FailReadsPast(const std::string& path, uint64_t offset);

}  // namespace tev::testing
