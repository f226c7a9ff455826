// A second thread and the signal that wakes it. The program's only other
// thread finishes extracted files (base/file_finisher.h).
#pragma once
#include <stdint.h>

namespace tev::sys {

using ThreadRef = intptr_t;  // 0: none
using SignalRef = intptr_t;  // 0: none

// Runs run(arg) on a new thread; 0 when none could be started.
ThreadRef StartThread(void (*run)(void* arg), void* arg);
// Waits for the thread's end and frees it.
void JoinThread(ThreadRef thread);

// A signal stays raised until a wait takes it.
SignalRef CreateSignal();
void FreeSignal(SignalRef signal);
void RaiseSignal(SignalRef signal);
// Returns when the signal is raised (taking it) or after the time.
void WaitForSignal(SignalRef signal, uint32_t milliseconds);

}  // namespace tev::sys
