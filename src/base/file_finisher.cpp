#include "base/file_finisher.h"

#include "report/report.h"
#include "base/file_handle.h"
#include "base/memory.h"
#include "base/sys/thread.h"
#include "base/time_record.h"

namespace tev {

namespace {

constexpr uint32_t kSlots = 32;
// An idle second thread is woken once this many files wait: a wake-up is a
// system call of its own.
constexpr uint32_t kWakeBatch = 8;
// Either thread looks again after this long without a signal, so a missed
// wake-up only delays.
constexpr uint32_t kWaitMs = 10;

enum class Failure : uint8_t { kNone, kDevice, kWrite, kClose };

struct Job {
  FileHandle file;
  uint8_t* data = nullptr;  // kFinishLaterLimit bytes, kept for the slot's next file
  uint32_t size = 0;
  bool setTime = false;
  uint64_t time = 0;
  Failure failure = Failure::kNone;
};

// Jobs [finished, queued) belong to the second thread unless it has
// stalled; the rest, and every other field, to the extracting thread.
struct Finisher {
  Job jobs[kSlots];
  uint32_t queued = 0;
  uint32_t finished = 0;   // written by the second thread, or by the first while stalled
  uint32_t reclaimed = 0;  // finished jobs whose handles are forgotten
  bool stalled = false;    // the second thread stopped at the failed job `finished`
  bool stopping = false;
  bool idle = false;       // the second thread waits for work
  bool awaited = false;    // the first thread waits until `finished` reaches awaitedCount
  uint32_t awaitedCount = 0;
  sys::ThreadRef thread = 0;
  sys::SignalRef work = 0;
  sys::SignalRef progress = 0;
};

Finisher* g_finisher;
bool g_finishInPlace;  // the second thread could not be had

template <typename T>
T Load(const T& value) {
  return __atomic_load_n(&value, __ATOMIC_SEQ_CST);
}

template <typename T>
void Store(T& value, T newValue) {
  __atomic_store_n(&value, newValue, __ATOMIC_SEQ_CST);
}

bool Reached(uint32_t count, uint32_t target) { return static_cast<int32_t>(count - target) >= 0; }

// On the second thread: the steps of the extracting thread's own path, with
// no reports.
Failure FinishFile(const Job& job) {
  const sys::FileRef handle = job.file.handle;
  if (sys::IsCharDeviceOrPipe(handle)) return Failure::kDevice;
  uint32_t written = 0;
  if (job.size > 0 && (!sys::WriteToFile(handle, job.data, job.size, &written) || written != job.size))
    return Failure::kWrite;
  if (job.setTime) sys::SetOpenFileTimes(handle, nullptr, nullptr, &job.time);
  return sys::CloseFile(handle) ? Failure::kNone : Failure::kClose;
}

void WakeAwaiter(Finisher& f, uint32_t finished) {
  if (Load(f.awaited) && (Load(f.stalled) || Reached(finished, Load(f.awaitedCount))) &&
      __atomic_exchange_n(&f.awaited, false, __ATOMIC_SEQ_CST))
    sys::RaiseSignal(f.progress);
}

void Work(void* param) {
  Finisher& f = *static_cast<Finisher*>(param);
  for (;;) {
    const bool stalled = Load(f.stalled);
    const uint32_t next = Load(f.finished);
    const bool pending = !stalled && next != Load(f.queued);
    if (pending) {
      Job& job = f.jobs[next % kSlots];
      job.failure = FinishFile(job);
      if (job.failure == Failure::kNone) Store(f.finished, next + 1);
      else Store(f.stalled, true);
      WakeAwaiter(f, next + 1);
      continue;
    }
    if (Load(f.stopping)) return;
    Store(f.idle, true);
    // Looked at again once `idle` shows: work queued or a stop asked just
    // before would otherwise wait for the timeout.
    if (!Load(f.stopping) && (Load(f.stalled) || Load(f.finished) == Load(f.queued)))
      sys::WaitForSignal(f.work, kWaitMs);
    Store(f.idle, false);
  }
}

void WakeWorker(Finisher& f) {
  if (Load(f.idle)) sys::RaiseSignal(f.work);
}

// The failed job, finished here with the reports of the direct path.
void ResolveStall(Finisher& f) {
  const uint32_t index = Load(f.finished);
  Job& job = f.jobs[index % kSlots];
  FileHandle& file = job.file;
  switch (job.failure) {
    case Failure::kDevice:
      ReportWriteError(file.fileName);
    case Failure::kWrite:
      if (!AskRetryWrite(file.fileName)) ReportWriteError(file.fileName);
      file.Seek(0, sys::kFromStart);
      file.Write(job.data, job.size);
      if (job.setTime) sys::SetOpenFileTimes(file.handle, nullptr, nullptr, &job.time);
      file.Close();
      break;
    default:
      ReportCloseError(file.fileName);
  }
  Store(f.finished, index + 1);
  Store(f.stalled, false);
  sys::RaiseSignal(f.work);
}

// Forgets the handles the second thread has closed.
void Reclaim(Finisher& f) {
  const uint32_t finished = Load(f.finished);
  for (; f.reclaimed != finished; ++f.reclaimed) f.jobs[f.reclaimed % kSlots].file.ForgetClosedHandle();
}

void WaitUntilFinished(Finisher& f, uint32_t target) {
  for (;;) {
    if (Load(f.stalled)) {
      ResolveStall(f);
      continue;
    }
    if (Reached(Load(f.finished), target)) break;
    Store(f.awaitedCount, target);
    Store(f.awaited, true);
    WakeWorker(f);
    if (!Load(f.stalled) && !Reached(Load(f.finished), target)) sys::WaitForSignal(f.progress, kWaitMs);
    Store(f.awaited, false);
  }
  Reclaim(f);
}

void EndThread(Finisher& f) {
  Store(f.stopping, true);
  sys::RaiseSignal(f.work);
  sys::JoinThread(f.thread);
  f.thread = 0;
  Reclaim(f);
}

void FreeFinisher() {
  Finisher* f = g_finisher;
  g_finisher = nullptr;
  for (Job& job : f->jobs) MemFree(job.data);
  sys::FreeSignal(f->work);
  sys::FreeSignal(f->progress);
  delete f;
}

Finisher* StartFinisher() {
  g_finisher = new Finisher;
  Finisher& f = *g_finisher;
  f.work = sys::CreateSignal();
  f.progress = sys::CreateSignal();
  if (f.work && f.progress) f.thread = sys::StartThread(Work, &f);
  if (!f.thread) {
    FreeFinisher();
    g_finishInPlace = true;
  }
  return g_finisher;
}

}  // namespace

uint8_t* FinishLaterBuffer() {
  if (g_finishInPlace) return nullptr;
  Finisher* started = g_finisher ? g_finisher : StartFinisher();
  if (!started) return nullptr;
  Finisher& f = *started;
  if (Load(f.stalled)) ResolveStall(f);
  Reclaim(f);
  // A full queue waits until half of it is done, not for every slot.
  if (f.queued - f.reclaimed == kSlots) WaitUntilFinished(f, f.queued - kSlots / 2);
  Job& job = f.jobs[f.queued % kSlots];
  if (!job.data) job.data = static_cast<uint8_t*>(MemAlloc(kFinishLaterLimit));
  return job.data;
}

void FinishLater(FileHandle& output, uint32_t size, const TimeRecord* modification) {
  Finisher& f = *g_finisher;
  Job& job = f.jobs[f.queued % kSlots];
  output.HandOver(job.file);
  job.size = size;
  job.setTime = FileTimeOrNone(modification, &job.time) != nullptr;
  job.failure = Failure::kNone;
  Store(f.queued, f.queued + 1);
  if (f.queued - Load(f.finished) >= kWakeBatch) WakeWorker(f);
}

void FinishQueuedFiles() {
  if (g_finisher) WaitUntilFinished(*g_finisher, g_finisher->queued);
}

void StopFinishing() {
  if (!g_finisher) return;
  if (g_finisher->thread) EndThread(*g_finisher);
  // Freed, the files still open are deleted, as CloseAll deletes outputs.
  for (Job& job : g_finisher->jobs) job.file.reportErrors = false;
  FreeFinisher();
}

}  // namespace tev
