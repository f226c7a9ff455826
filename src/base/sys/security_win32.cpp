#include <windows.h>

#include "base/sys/names_win32.h"
#include "base/sys/security.h"

namespace tev::sys {
namespace {

// One privilege of the process token, enabled while the object lives and
// then put back as it was.
class EnabledPrivilege {
 public:
  EnabledPrivilege(HANDLE token, const char* name) : token_(token), previous_(), enabled_(false) {
    LUID id;
    if (!token || !LookupPrivilegeValueA(nullptr, name, &id)) return;
    TOKEN_PRIVILEGES wanted;
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Luid = id;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD previousSize = 0;
    // Success with ERROR_NOT_ALL_ASSIGNED means the token does not hold it.
    if (AdjustTokenPrivileges(token, FALSE, &wanted, sizeof previous_, &previous_, &previousSize))
      enabled_ = GetLastError() == ERROR_SUCCESS;
    else
      previous_.PrivilegeCount = 0;
  }
  ~EnabledPrivilege() {
    // Only what the constructor changed is listed here.
    if (previous_.PrivilegeCount > 0) AdjustTokenPrivileges(token_, FALSE, &previous_, 0, nullptr, nullptr);
  }
  EnabledPrivilege(const EnabledPrivilege&) = delete;
  EnabledPrivilege& operator=(const EnabledPrivilege&) = delete;

  bool Enabled() const { return enabled_; }

 private:
  HANDLE token_;
  TOKEN_PRIVILEGES previous_;
  bool enabled_;
};

}  // namespace

bool KeepsSecurityAndStreams() { return GetNtMajorVersion() > 0; }

bool SetFileSecurityDescriptor(const char* name, const char16_t* wideName, const uint8_t* descriptor,
                               size_t size, uint32_t parts) {
  (void)size;  // checked by the caller; the system reads the descriptor's own offsets
  HANDLE token = nullptr;
  // The documented pseudo handle of the calling process, without asking for it.
  if (!OpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) token = nullptr;
  BOOL done;
  {
    EnabledPrivilege systemAccessList(token, "SeSecurityPrivilege");
    EnabledPrivilege anyOwner(token, "SeRestorePrivilege");
    if (!systemAccessList.Enabled()) parts &= ~kSecuritySacl;
    PSECURITY_DESCRIPTOR security = const_cast<uint8_t*>(descriptor);
    if (parts == 0)
      done = TRUE;
    else if (UseWideName(wideName))
      done = SetFileSecurityW(AsWide(wideName), parts, security);
    else
      done = SetFileSecurityA(name, parts, security);
  }
  if (token) CloseHandle(token);
  return done != 0;
}

}  // namespace tev::sys
