/*
 * Packs queued files on worker threads and hands the results to one writer in queue order. A
 * worker claims the oldest queued job, opens its source without holding the lock, and packs it
 * through a sink that stores pieces in the job. Take retires the previous front job once it is
 * done and returns a File over the new front, whose Opened, NextPiece and End read that job. One
 * mutex guards the jobs, `waitingBytes_` and `stopping_`, and every change is announced on the
 * single condition variable `changed_` that all waits share.
 */
#include "pack/packing_pool.h"

#include <algorithm>
#include <utility>

namespace tev {

// A job belongs to one worker: `state` leaves kQueued under the lock before `open` runs outside
// it, so no other worker can pick it, and pieces and `end` are touched only under `mutex_`.
struct PackingPool::Job {
  struct Piece {
    std::vector<uint8_t> packed;
    // Source bytes this piece accounts for; it grows when the packer reports progress with no new
    // output.
    uint64_t bytesRead;
  };
  enum class State { kQueued, kPacking, kDone };

  uint64_t size;
  SourceOpener open;
  State state = State::kQueued;
  bool opened = false;  // the source was asked for
  bool openFailed = false;
  std::string openError;
  std::deque<Piece> pieces;
  PackedFileEnd end;
};

PackingPool::PackingPool(int threads, const PackerMaker& makePacker, uint64_t waitingBytesLimit)
    : waitingBytesLimit_(waitingBytesLimit), maxJobs_(4 * size_t(std::max(threads, 1))) {
  for (int i = 0; i < std::max(threads, 1); ++i) {
    // The init-capture runs `makePacker` here on the constructing thread, so each worker owns a
    // packer and `makePacker` is never called concurrently.
    threads_.emplace_back([this, packer = makePacker()] { Work(*packer); });
  }
}

PackingPool::~PackingPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so a waiter cannot miss it between testing its predicate and sleeping;
    // sinks blocked in a wait then return false.
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool PackingPool::HasRoom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size() < maxJobs_;
}

void PackingPool::Queue(uint64_t size, SourceOpener open) {
  auto job = std::make_unique<Job>();
  job->size = size;
  job->open = std::move(open);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

PackingPool::Job* PackingPool::NextJobToStart() {
  for (const std::unique_ptr<Job>& job : jobs_) {
    if (job->state == Job::State::kQueued) return job.get();
  }
  return nullptr;
}

void PackingPool::Work(EntryPacker& packer) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || NextJobToStart() != nullptr; });
    if (stopping_) return;
    Job& job = *NextJobToStart();
    job.state = Job::State::kPacking;
    lock.unlock();
    std::string error;
    DataSource source = job.open(&error);
    lock.lock();
    // `opened` is set even when opening failed, so Opened never waits forever; a failed job goes
    // straight to kDone with no pieces.
    job.opened = true;
    job.openFailed = !source;
    job.openError = std::move(error);
    changed_.notify_all();
    if (source) {
      lock.unlock();
      auto sink = [this, &job](std::vector<uint8_t>& packed, uint64_t bytesRead) {
        std::unique_lock<std::mutex> sinkLock(mutex_);
        changed_.wait(sinkLock, [this, &job] {
          // The front job's sink never waits, so the writer's next file always progresses. Other
          // jobs wait while `waitingBytes_` is at or above the limit: with the 64 MiB default and
          // 70 MiB waiting, they block until NextPiece brings it below.
          return stopping_ || jobs_.front().get() == &job || waitingBytes_ < waitingBytesLimit_;
        });
        if (stopping_) return false;
        // Progress without output is added to the last piece instead of storing an empty one; with
        // no piece yet, an empty piece is stored.
        if (packed.empty() && !job.pieces.empty()) {
          job.pieces.back().bytesRead += bytesRead;
        } else {
          waitingBytes_ += packed.size();
          job.pieces.push_back({std::move(packed), bytesRead});
        }
        sinkLock.unlock();
        changed_.notify_all();
        return true;
      };
      PackedFileEnd end = PackFileData(packer, false, job.size, source, sink);
      source = nullptr;  // closes the file
      lock.lock();
      // The final bytes count as waiting too, until End or Take subtracts them.
      waitingBytes_ += end.last.size();
      job.end = std::move(end);
    }
    job.state = Job::State::kDone;
    changed_.notify_all();
  }
}

PackingPool::File& PackingPool::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (frontTaken_) {
    Job& done = *jobs_.front();
    // The previous file is retired only once packed. Any pieces the writer did not pull are
    // subtracted here, and End has already cleared `last`, so it subtracts nothing twice.
    changed_.wait(lock, [&done] { return done.state == Job::State::kDone; });
    for (const Job::Piece& piece : done.pieces) waitingBytes_ -= piece.packed.size();
    waitingBytes_ -= done.end.last.size();
    jobs_.pop_front();
    changed_.notify_all();
  }
  frontTaken_ = true;
  // Replacing `taken_` destroys the previous File, which referred to the job just popped.
  taken_ = std::make_unique<File>(*this, *jobs_.front());
  return *taken_;
}

bool PackingPool::File::Opened(std::string* error) {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  pool_.changed_.wait(lock, [this] { return job_.opened; });
  *error = job_.openError;
  return !job_.openFailed;
}

bool PackingPool::File::NextPiece(std::vector<uint8_t>& packed, uint64_t* bytesRead) {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  pool_.changed_.wait(lock, [this] { return !job_.pieces.empty() || job_.state == Job::State::kDone; });
  // Empty and done means the file has no more pieces.
  if (job_.pieces.empty()) return false;
  Job::Piece& piece = job_.pieces.front();
  packed = std::move(piece.packed);
  *bytesRead = piece.bytesRead;
  job_.pieces.pop_front();
  pool_.waitingBytes_ -= packed.size();
  lock.unlock();
  pool_.changed_.notify_all();
  return true;
}

PackedFileEnd PackingPool::File::End() {
  std::lock_guard<std::mutex> lock(pool_.mutex_);
  // Reads `end` without waiting; it is complete once NextPiece has returned false, which only
  // happens after kDone. Clearing `last` makes Take's later subtraction zero.
  pool_.waitingBytes_ -= job_.end.last.size();
  PackedFileEnd end = std::move(job_.end);
  job_.end.last.clear();
  return end;
}

}  // namespace tev
