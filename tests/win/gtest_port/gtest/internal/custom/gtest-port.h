// Replaces GoogleTest's empty customisation header in the Windows tests. The
// toolchain's Win32 thread model has no std::mutex, which GoogleTest's
// Notification is built on; an event object serves instead, so the framework
// keeps its Windows thread support and with it the death tests.
#ifndef TEV_WIN_TESTS_GTEST_PORT_H_
#define TEV_WIN_TESTS_GTEST_PORT_H_

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#endif  // TEV_WIN_TESTS_GTEST_PORT_H_
