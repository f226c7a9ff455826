/*
 * Threads and signals built on the C++ standard library. Each reference is a heap pointer cast to
 * an integer, and JoinThread or FreeSignal deletes it.
 */
#include "base/sys/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tev::sys {

namespace {

struct Signal {
  std::mutex mutex;
  std::condition_variable raisedCondition;
  bool raised = false;
};

}  // namespace

ThreadRef StartThread(void (*run)(void* arg), void* arg) {
  // A thread that cannot start throws system_error, which becomes the 0 reference.
  try {
    return reinterpret_cast<ThreadRef>(new std::thread(run, arg));
  } catch (const std::system_error&) {
    return 0;
  }
}

void JoinThread(ThreadRef thread) {
  std::thread* t = reinterpret_cast<std::thread*>(thread);
  t->join();
  delete t;
}

SignalRef CreateSignal() { return reinterpret_cast<SignalRef>(new Signal); }

void FreeSignal(SignalRef signal) { delete reinterpret_cast<Signal*>(signal); }

void RaiseSignal(SignalRef signal) {
  Signal* s = reinterpret_cast<Signal*>(signal);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->raised = true;
  s->raisedCondition.notify_one();
}

void WaitForSignal(SignalRef signal, uint32_t milliseconds) {
  Signal* s = reinterpret_cast<Signal*>(signal);
  std::unique_lock<std::mutex> lock(s->mutex);
  // The predicate lets a raise made before the wait return at once, and it ignores spurious
  // wake-ups.
  s->raisedCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), [s] { return s->raised; });
  // Cleared after a wake or a time-out, so each raise is taken by one wait.
  s->raised = false;
}

}  // namespace tev::sys
