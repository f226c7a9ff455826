#include "base/sys/thread.h"

#include <pthread.h>
#include <time.h>

namespace tev::sys {

namespace {

struct ThreadStart {
  void (*run)(void*);
  void* arg;
  pthread_t thread;
};

void* RunThread(void* param) {
  ThreadStart* start = static_cast<ThreadStart*>(param);
  start->run(start->arg);
  return nullptr;
}

struct Signal {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t raisedCondition = PTHREAD_COND_INITIALIZER;
  bool raised = false;
};

}  // namespace

ThreadRef StartThread(void (*run)(void* arg), void* arg) {
  ThreadStart* start = new ThreadStart{run, arg, {}};
  if (pthread_create(&start->thread, nullptr, RunThread, start) != 0) {
    delete start;
    return 0;
  }
  return reinterpret_cast<ThreadRef>(start);
}

void JoinThread(ThreadRef thread) {
  ThreadStart* start = reinterpret_cast<ThreadStart*>(thread);
  pthread_join(start->thread, nullptr);
  delete start;
}

SignalRef CreateSignal() { return reinterpret_cast<SignalRef>(new Signal); }

void FreeSignal(SignalRef signal) { delete reinterpret_cast<Signal*>(signal); }

void RaiseSignal(SignalRef signal) {
  Signal* s = reinterpret_cast<Signal*>(signal);
  pthread_mutex_lock(&s->mutex);
  s->raised = true;
  pthread_cond_signal(&s->raisedCondition);
  pthread_mutex_unlock(&s->mutex);
}

void WaitForSignal(SignalRef signal, uint32_t milliseconds) {
  Signal* s = reinterpret_cast<Signal*>(signal);
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
  if (until.tv_nsec >= 1000000000) {
    ++until.tv_sec;
    until.tv_nsec -= 1000000000;
  }
  pthread_mutex_lock(&s->mutex);
  while (!s->raised && pthread_cond_timedwait(&s->raisedCondition, &s->mutex, &until) == 0) {
  }
  s->raised = false;
  pthread_mutex_unlock(&s->mutex);
}

}  // namespace tev::sys
