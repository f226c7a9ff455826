// The process-level part of the operating-system interface: exit, ticks,
// the last-error value, the environment and the system version.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace tev::sys {

[[noreturn]] void EndProcess(int code);

// Milliseconds since an arbitrary start; wraps like GetTickCount.
uint32_t GetTickCount();

// The system's last-error value (errno on POSIX).
uint32_t GetLastErrorValue();
void SetLastErrorValue(uint32_t value);

bool SetEnvironmentValue(const char* name, const char* value);
// Replaces every %NAME% of a set variable by its value (unknown names stay as
// written); false, with `out` empty, when the result needs more than outSize.
bool ExpandEnvironmentText(const char* text, char* out, size_t outSize);

// Suspends the program for the given time.
void Pause(uint32_t milliseconds);

// Major version of Windows NT; 0 on systems without the NT security model.
int GetNtMajorVersion();

}  // namespace tev::sys
