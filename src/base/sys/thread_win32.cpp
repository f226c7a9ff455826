/*
 * Threads and signals as Win32 handles: a thread reference is the thread handle and a signal is an
 * auto-reset event, so each wait takes one raise.
 */
#include <windows.h>

#include "base/memory.h"
#include "base/sys/thread.h"

namespace tev::sys {

namespace {

struct ThreadStart {
  void (*run)(void*);
  void* arg;
};

DWORD WINAPI RunThread(void* param) {
  // The start block is copied out and freed before run, so it is released even when run never
  // returns.
  ThreadStart start = *static_cast<ThreadStart*>(param);
  MemFree(param);
  start.run(start.arg);
  return 0;
}

}  // namespace

ThreadRef StartThread(void (*run)(void* arg), void* arg) {
  ThreadStart* start = static_cast<ThreadStart*>(MemAlloc(sizeof(ThreadStart)));
  if (!start) return 0;
  start->run = run;
  start->arg = arg;
  HANDLE thread = ::CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
  // When creation fails the thread never runs, so the block is freed here and the 0 handle is
  // returned.
  if (!thread) MemFree(start);
  return reinterpret_cast<ThreadRef>(thread);
}

void JoinThread(ThreadRef thread) {
  ::WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
}

SignalRef CreateSignal() { return reinterpret_cast<SignalRef>(::CreateEventA(nullptr, FALSE, FALSE, nullptr)); }

void FreeSignal(SignalRef signal) { ::CloseHandle(reinterpret_cast<HANDLE>(signal)); }

void RaiseSignal(SignalRef signal) { ::SetEvent(reinterpret_cast<HANDLE>(signal)); }

void WaitForSignal(SignalRef signal, uint32_t milliseconds) {
  ::WaitForSingleObject(reinterpret_cast<HANDLE>(signal), milliseconds);
}

}  // namespace tev::sys
