#include "base/file_finisher.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/file_handle.h"
#include "base/time_record.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"
#include "support/whole_files.h"

namespace tev {
namespace {

using testing::Exists;
using testing::Fake;
using testing::ReadWhole;
using testing::TempDir;

class FileFinisherTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }
  void TearDown() override {
    StopFinishing();
    Fake().Reset();
  }

  // Creates `name` and queues `data` and `time` for it.
  static void Queue(const std::string& name, const std::string& data, const TimeRecord* time) {
    FileHandle output;
    ASSERT_TRUE(output.CreateNew(name.c_str(), nullptr));
    uint8_t* buffer = FinishLaterBuffer();
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, data.data(), data.size());
    FinishLater(output, static_cast<uint32_t>(data.size()), time);
    EXPECT_FALSE(output.IsOpen());
  }

  TempDir dir_;
};

// More files than the queue holds, of sizes from empty to the limit: each
// gets its own bytes and time (or keeps the time of its writing), and none
// is left for CloseAll to delete.
TEST_F(FileFinisherTest, FinishesEveryFileWithItsBytesAndTime) {
  struct Expected {
    std::string name, data;
    bool timed;
    int64_t unixTime;
  };
  std::vector<Expected> files;
  for (uint32_t i = 0; i < 150; ++i) {
    const uint32_t size = i == 1 ? kFinishLaterLimit : (i * 7919u) % kFinishLaterLimit;
    std::string data(size, '\0');
    for (uint32_t k = 0; k < size; ++k) data[k] = static_cast<char>(i * 31 + k * 7 + (k >> 9));
    TimeRecord time = {2000 + i % 20, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 59, 0, 0, 0};
    const bool timed = i % 3 != 0;
    const int64_t unixTime = static_cast<int64_t>((TimeToFileTime(time) - 116444736000000000ull) / 10000000);
    files.push_back({dir_ / ("f" + std::to_string(i)), data, timed, unixTime});
    Queue(files.back().name, data, timed ? &time : nullptr);
  }
  FinishQueuedFiles();
  EXPECT_TRUE(CloseAll());
  for (const Expected& file : files) {
    EXPECT_EQ(ReadWhole(file.name), file.data) << file.name;
    struct stat st;
    ASSERT_EQ(stat(file.name.c_str(), &st), 0);
    if (file.timed) EXPECT_EQ(st.st_mtim.tv_sec, file.unixTime) << file.name;
    else EXPECT_GT(st.st_mtim.tv_sec, 1700000000) << file.name;
  }
  EXPECT_TRUE(Fake().ErrorLines().empty());
}

// A write that failed on the second thread and succeeds on Retry (the
// limit that stopped it lifted meanwhile) leaves the file whole, and the
// second thread goes on with the files queued after it.
TEST_F(FileFinisherTest, RetryAfterAFailedWriteGoesOn) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit original;
  getrlimit(RLIMIT_FSIZE, &original);
  rlimit limit = original;
  limit.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &limit);
  int questions = 0;
  Fake().onRetryQuestion = [&]() {
    ++questions;
    setrlimit(RLIMIT_FSIZE, &original);
  };
  Fake().retryWrites = {true};
  const std::string first = dir_ / "first", second = dir_ / "second", third = dir_ / "third";
  Queue(first, std::string(200, '1'), nullptr);
  Queue(second, std::string(300, '2'), nullptr);
  FinishQueuedFiles();
  Queue(third, std::string(400, '3'), nullptr);
  FinishQueuedFiles();
  setrlimit(RLIMIT_FSIZE, &original);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(ReadWhole(first), std::string(200, '1'));
  EXPECT_EQ(ReadWhole(second), std::string(300, '2'));
  EXPECT_EQ(ReadWhole(third), std::string(400, '3'));
  EXPECT_TRUE(Fake().ErrorLines().empty());
}

using FileFinisherDeathTest = FileFinisherTest;

// A queued file whose write fails (here: at the file size limit) ends the
// run as a direct write does after Cancel, with code 5. The file before it
// stays; it and the files queued after it are deleted as unfinished.
TEST_F(FileFinisherDeathTest, AFailedWriteEndsTheRunWithoutTheFilesAfterIt) {
  const std::string before = dir_ / "before", failing = dir_ / "failing", after = dir_ / "after";
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        Queue(before, std::string(50, 'b'), nullptr);
        Queue(failing, std::string(200, 'f'), nullptr);
        Queue(after, std::string(10, 'a'), nullptr);
        FinishQueuedFiles();
        _exit(99);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadWhole(before), std::string(50, 'b'));
  EXPECT_FALSE(Exists(failing));
  EXPECT_FALSE(Exists(after));
}

}  // namespace
}  // namespace tev
