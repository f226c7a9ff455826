// Packs the files of a non-solid archive on several threads ahead of the
// archive writer, which takes them in the order they were queued. Each
// thread has its own packer; a file's packed bytes do not depend on the
// files its packer saw before, so the archive is the same byte for byte as
// one packed on a single thread.
//
// Memory stays bounded: at most a few files per thread are queued, and a
// thread whose file is not the writer's next one waits while the packed
// bytes waiting for the writer exceed a limit. The writer's next file never
// waits, so the writer always has something to take.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/entry_packer.h"

namespace tev {

class PackingPool {
 public:
  using PackerMaker = std::function<std::unique_ptr<EntryPacker>()>;
  // Opens a file's data on a packing thread: its source, or an empty one with the cause in *error.
  using SourceOpener = std::function<DataSource(std::string* error)>;

  PackingPool(int threads, const PackerMaker& makePacker, uint64_t waitingBytesLimit = 64u << 20);
  // Stops the threads; files not taken are dropped.
  ~PackingPool();
  PackingPool(const PackingPool&) = delete;
  PackingPool& operator=(const PackingPool&) = delete;

  // Whether another file may be queued now.
  bool HasRoom() const;
  void Queue(uint64_t size, SourceOpener open);

  // The oldest file queued and not yet taken. It stays valid until the next
  // call of Take.
  class File;
  File& Take();

 private:
  struct Job;
  void Work(EntryPacker& packer);
  Job* NextJobToStart();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Job>> jobs_;  // in queue order; the front is the writer's
  bool frontTaken_ = false;
  bool stopping_ = false;
  uint64_t waitingBytes_ = 0;  // packed, not yet taken by the writer
  uint64_t waitingBytesLimit_;
  size_t maxJobs_;
  std::unique_ptr<File> taken_;
  std::vector<std::thread> threads_;
};

class PackingPool::File final : public PackedFileFeed {
 public:
  File(PackingPool& pool, Job& job) : pool_(pool), job_(job) {}
  // Waits until the file was opened: false, with the cause, when it could not be.
  bool Opened(std::string* error);
  bool NextPiece(std::vector<uint8_t>& packed, uint64_t* bytesRead) override;
  PackedFileEnd End() override;

 private:
  PackingPool& pool_;
  Job& job_;
};

}  // namespace tev
