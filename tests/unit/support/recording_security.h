// The unit tests' binding of the security seam (base/sys/security.h). It
// takes the place of the POSIX backend at link time: it answers as a system
// that keeps descriptors and streams, or as one that keeps neither, and
// records each descriptor it is asked to set. Streams are files like any
// other to the file layer, so they land beside their host as "host:name".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tev::testing {

struct AppliedDescriptor {
  std::string name;
  std::u16string wideName;  // empty when none was given
  std::vector<uint8_t> bytes;
  uint32_t parts;
};

struct RecordingSecurity {
  bool keepsSecurity = true;  // false: answer as a system without them
  bool refuse = false;        // the system refuses every descriptor
  std::vector<AppliedDescriptor> applied;

  void Reset() { *this = RecordingSecurity(); }
};

RecordingSecurity& Security();

}  // namespace tev::testing
