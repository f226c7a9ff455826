/*
 * Defines the security seam over one process-wide RecordingSecurity, so a test sets its flags
 * before a call and reads its records after.
 */
#include "support/recording_security.h"

#include "base/sys/security.h"

namespace tev {
namespace testing {

RecordingSecurity& Security() {
  static RecordingSecurity recording;
  return recording;
}

}  // namespace testing

namespace sys {

bool KeepsSecurityAndStreams() { return testing::Security().keepsSecurity; }

// Every request is recorded, even one that is then refused; the result is the opposite of refuse.
bool SetFileSecurityDescriptor(const char* name, const char16_t* wideName, const uint8_t* descriptor,
                               size_t size, uint32_t parts) {
  // A null wide name is recorded as empty.
  testing::AppliedDescriptor applied{name, wideName ? wideName : u"", {descriptor, descriptor + size}, parts};
  testing::Security().applied.push_back(applied);
  return !testing::Security().refuse;
}

}  // namespace sys
}  // namespace tev
