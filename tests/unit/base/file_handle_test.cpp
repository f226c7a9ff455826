#include "base/file_handle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "report/error_state.h"
#include "base/sys/process.h"
#include "support/fake_report.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"
#include "support/whole_files.h"

namespace tev {
namespace {

using testing::Exists;
using testing::Fake;
using testing::ReadWhole;
using testing::TempDir;
using testing::WriteWhole;

class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }
  void TearDown() override { Fake().Reset(); }
  TempDir dir_;
};

// Reads, seeks and position queries through the read-ahead buffer give what
// the same operations give on the bytes themselves, in a long mixed sequence
// (small reads inside and across buffers, reads larger than the buffer,
// seeks from every origin, reads at and past the end, a reopened file).
TEST_F(FileHandleTest, ReadAheadAgreesWithTheFile) {
  const std::string name = dir_ / "ahead.bin";
  std::string data(3 * FileHandle::kReadAheadSize + 1234, '\0');
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (char& c : data) c = static_cast<char>(next());
  WriteWhole(name, data);

  FileHandle file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  file.Seek(5, sys::kFromStart);
  file.EnableReadAhead();
  int64_t model = 5;
  const int64_t size = static_cast<int64_t>(data.size());
  std::vector<char> got(2 * FileHandle::kReadAheadSize);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    uint32_t op = next() % 10;
    if (op < 6) {
      size_t count = op == 0 ? FileHandle::kReadAheadSize + next() % 5000 : next() % 700;
      int n = file.Read(got.data(), count);
      int64_t expected = std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(count), size - model));
      ASSERT_EQ(n, expected);
      if (n > 0) {
        ASSERT_EQ(std::string(got.data(), static_cast<size_t>(n)),
                  data.substr(static_cast<size_t>(model), static_cast<size_t>(n)));
      }
      model += n;
    } else if (op == 6) {
      int64_t to = static_cast<int64_t>(next() % (data.size() + 100));
      file.Seek(to, sys::kFromStart);
      model = to;
    } else if (op == 7) {
      int64_t by = static_cast<int64_t>(next() % 3000) - 1500;
      if (model + by < 0) by = -model;
      file.Seek(by, sys::kFromCurrent);
      model += by;
    } else if (op == 8) {
      int64_t back = static_cast<int64_t>(next() % 2000);
      file.Seek(-back, sys::kFromEnd);
      model = size - back;
    } else {
      ASSERT_EQ(file.FileLength(), size);
    }
    ASSERT_EQ(file.Tell(), model);
  }
  // A reopened file starts at 0 and reads through a fresh buffer.
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  ASSERT_EQ(file.Read(got.data(), 10), 10);
  EXPECT_EQ(std::string(got.data(), 10), data.substr(0, 10));
  EXPECT_EQ(file.Tell(), 10);
}

TEST_F(FileHandleTest, WriteSeekReadAndLength) {
  const std::string name = dir_ / "data.bin";
  FileHandle file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.Write("0123456789", 10);
  file.Write("", 0);
  EXPECT_EQ(file.Tell(), 10);
  file.Seek(4, sys::kFromStart);
  EXPECT_EQ(file.FileLength(), 10);
  EXPECT_EQ(file.Tell(), 4);  // FileLength leaves the position alone
  file.Seek(10, sys::kFromStart);
  file.Seek(-7, sys::kFromCurrent);
  EXPECT_EQ(file.ReadByte(), '3');
  file.Seek(-1, sys::kFromEnd);
  EXPECT_EQ(file.ReadByte(), '9');
  EXPECT_EQ(file.ReadByte(), 0);  // at the end
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  file.Seek(6, sys::kFromStart);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 4);  // short at the end
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadWhole(name), "0123456789");
}

TEST_F(FileHandleTest, CloseCountsEveryCall) {
  FileHandle file;
  EXPECT_TRUE(file.Close());  // nothing open
  EXPECT_EQ(file.closeCount, 1u);
  ASSERT_TRUE(file.Create((dir_ / "a").c_str(), nullptr));
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(file.closeCount, 3u);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileHandleTest, DestructionDeletesOnlyUnfinishedOutput) {
  const std::string abandoned = dir_ / "abandoned", finished = dir_ / "finished",
                    input = dir_ / "input";
  WriteWhole(input, "in");
  {
    FileHandle a, b, c;
    ASSERT_TRUE(a.Create(abandoned.c_str(), nullptr));
    ASSERT_TRUE(b.Create(finished.c_str(), nullptr));
    b.Write("x", 1);
    ASSERT_TRUE(b.Close());
    ASSERT_TRUE(c.Open(input.c_str(), nullptr));
  }
  EXPECT_FALSE(Exists(abandoned));
  EXPECT_EQ(ReadWhole(finished), "x");
  EXPECT_EQ(ReadWhole(input), "in");
}

TEST_F(FileHandleTest, DeleteHonoursAllowDelete) {
  const std::string name = dir_ / "keep";
  FileHandle file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.allowDelete = false;
  EXPECT_FALSE(file.Delete());
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(Exists(name));
  file.allowDelete = true;
  EXPECT_TRUE(file.Delete());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(Exists(name));
}

TEST_F(FileHandleTest, NamesOfOpenAndCreate) {
  const std::string first = dir_ / "first", unicode = dir_ / "\xc3\xa9t\xc3\xa9";
  WriteWhole(first, "1");
  WriteWhole(unicode, "2");
  FileHandle file;
  ASSERT_TRUE(file.Open(first.c_str(), nullptr));
  EXPECT_EQ(file.fileName, first);
  EXPECT_EQ(file.fileNameW[0], 0);  // narrow name only: no wide name

  // A failed Open keeps the open file and its names.
  EXPECT_FALSE(file.Open((dir_ / "missing").c_str(), nullptr));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.fileName, first);
  EXPECT_EQ(file.ReadByte(), '1');
  file.Close();

  // A wide name alone also gives the narrow name.
  std::u16string wide;
  for (char c : dir_.path() + "/") wide += static_cast<char16_t>(c);
  wide += u"\u00e9t\u00e9";
  ASSERT_TRUE(file.Open(nullptr, wide.c_str()));
  EXPECT_EQ(file.fileName, unicode);
  EXPECT_EQ(std::u16string(file.fileNameW), wide);
  EXPECT_EQ(file.ReadByte(), '2');
  EXPECT_FALSE(file.createdForWrite);
  file.Close();

  // Folders are not files.
  EXPECT_FALSE(file.Open(dir_.path().c_str(), nullptr));
}

TEST_F(FileHandleTest, NamesLongerThan1023CharactersAreRefused) {
  const std::string kept = dir_ / "kept";
  FileHandle file;
  ASSERT_TRUE(file.Create(kept.c_str(), nullptr));
  file.Close();
  std::string tooLong = dir_ / std::string(1024, 'n');
  tooLong.resize(1024);
  std::u16string tooLongWide(1024, u'w');
  EXPECT_FALSE(file.Create(tooLong.c_str(), nullptr));
  EXPECT_FALSE(file.Create(kept.c_str(), tooLongWide.c_str()));
  EXPECT_FALSE(file.Open(tooLong.c_str(), nullptr));
  // Nothing was stored: no cut name can be deleted or reported by mistake.
  EXPECT_EQ(file.fileName, kept);
  EXPECT_EQ(file.fileNameW[0], 0);
}

TEST_F(FileHandleTest, ReportingVariantsLogAndSetTheCreateCode) {
  FileHandle file;
  const std::string missing = dir_ / "no/such";
  EXPECT_FALSE(file.OpenReporting(missing.c_str(), nullptr));
  EXPECT_EQ(ErrorState::Code(), 0);
  EXPECT_FALSE(file.CreateReporting(missing.c_str(), nullptr));
  EXPECT_EQ(ErrorState::Code(), 9);
  const std::vector<std::string> expected = {"Cannot open " + missing, "Cannot create " + missing};
  EXPECT_EQ(Fake().ErrorLines(), expected);
}

// A position whose low half is 0xFFFFFFFF is valid even while the
// last-error value holds an earlier failure.
TEST_F(FileHandleTest, PositionWithAllLowBitsSetIsNotAFailure) {
  FileHandle file;
  ASSERT_TRUE(file.Create((dir_ / "sparse").c_str(), nullptr));
  sys::SetLastErrorValue(EIO);
  EXPECT_TRUE(file.TrySeek(0xFFFFFFFFLL, sys::kFromStart));
  sys::SetLastErrorValue(EIO);
  EXPECT_EQ(file.Tell(), 0xFFFFFFFFLL);
  EXPECT_TRUE(file.TrySeek(0x1FFFFFFFFLL, sys::kFromStart));
  EXPECT_EQ(file.Tell(), 0x1FFFFFFFFLL);
  EXPECT_FALSE(file.TrySeek(-1, sys::kFromStart));
  EXPECT_FALSE(file.TrySeek(-0x200000000LL, sys::kFromCurrent));  // before the start
  file.Close();
  EXPECT_TRUE(file.TrySeek(5, sys::kFromStart));  // nothing open: nothing to do
}

TEST_F(FileHandleTest, PreallocAndTruncate) {
  const std::string name = dir_ / "sized";
  FileHandle file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.Prealloc(4096);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.FileLength(), 4096);
  file.Write("abc", 3);
  EXPECT_TRUE(file.Truncate());
  file.Close();
  EXPECT_EQ(ReadWhole(name), "abc");
}

TEST_F(FileHandleTest, SavedPositionRestoresUnlessTheFileWasClosed) {
  const std::string one = dir_ / "vol1", two = dir_ / "vol2";
  WriteWhole(one, "0123456789");
  WriteWhole(two, "abcdefghij");
  FileHandle file;
  ASSERT_TRUE(file.Open(one.c_str(), nullptr));
  file.Seek(5, sys::kFromStart);
  {
    SavedPosition saved(file);
    file.Seek(2, sys::kFromStart);
    EXPECT_EQ(file.ReadByte(), '2');
  }
  EXPECT_EQ(file.Tell(), 5);
  {
    SavedPosition saved(file);
    file.Close();
    ASSERT_TRUE(file.Open(two.c_str(), nullptr));  // the next volume
    file.Seek(3, sys::kFromStart);
  }
  EXPECT_EQ(file.Tell(), 3);
  EXPECT_EQ(file.ReadByte(), 'd');
}

TEST_F(FileHandleTest, DevicesAndTimes) {
  FileHandle file;
  EXPECT_FALSE(file.IsDevice());
  ASSERT_TRUE(file.Open("/dev/null", nullptr, true));
  EXPECT_TRUE(file.IsDevice());
  file.Close();

  testing::ScopedTimeZone zone(testing::kCentralEurope);
  const std::string name = dir_ / "timed";
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  EXPECT_FALSE(file.IsDevice());
  TimeRecord modified = {2019, 8, 7, 6, 5, 4, 3000000, 0, 0};
  TimeRecord none = {};
  file.SetOpenFileTime(&modified, nullptr, &none);
  file.Close();
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1565150704);  // 04:05:04 UTC in summer time
  EXPECT_EQ(st.st_mtim.tv_nsec, 300000000);
}

// The registry holds 256 files; CloseAll closes those it holds, deletes the
// ones created for writing and leaves the rest alone.
TEST_F(FileHandleTest, CloseAllDeletesOutputsItCanSee) {
  const std::string input = dir_ / "input";
  WriteWhole(input, "in");
  FileHandle reader;
  ASSERT_TRUE(reader.Open(input.c_str(), nullptr));
  std::vector<std::unique_ptr<FileHandle>> outputs;
  for (int i = 0; i < 256; ++i) {
    outputs.push_back(std::make_unique<FileHandle>());
    ASSERT_TRUE(outputs.back()->Create((dir_ / ("out" + std::to_string(i))).c_str(), nullptr));
  }
  // 257 files are open: the last one has no slot.
  EXPECT_TRUE(CloseAll());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(Exists(input));
  for (int i = 0; i < 255; ++i) {
    EXPECT_FALSE(outputs[i]->IsOpen());
    EXPECT_FALSE(Exists(dir_ / ("out" + std::to_string(i)))) << i;
  }
  EXPECT_TRUE(outputs[255]->IsOpen());
  EXPECT_TRUE(Exists(dir_ / "out255"));
  EXPECT_FALSE(outputs[0]->reportErrors);
  outputs[255]->Close();
}

TEST_F(FileHandleTest, FailuresComeBackWhenReportingIsOff) {
  const std::string name = dir_ / "quiet";
  WriteWhole(name, "data");
  FileHandle file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  file.reportErrors = false;
  file.Write("x", 1);  // opened for reading only: the write fails, silently
  file.Seek(-1, sys::kFromStart);
  // Reading through a descriptor that only writes fails.
  int writeOnly = open(name.c_str(), O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  ASSERT_GE(dup2(writeOnly, static_cast<int>(file.handle)), 0);
  close(writeOnly);
  char byte;
  EXPECT_EQ(file.Read(&byte, 1), -1);
  close(static_cast<int>(file.handle));
  EXPECT_EQ(file.Tell(), -1);
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(Fake().log.empty());
  EXPECT_EQ(ReadWhole(name), "data");
}

class FileHandleDeathTest : public FileHandleTest {
 protected:
  // Runs `failure` in a child with an unfinished output and an input open;
  // the child must end with `code`, the output deleted and the input kept.
  template <typename Failure>
  void ExpectFatal(int code, Failure failure) {
    const std::string output = dir_ / "unfinished", input = dir_ / "source";
    WriteWhole(input, "source");
    EXPECT_EXIT(
        {
          FileHandle out;
          FileHandle in;
          if (!out.Create(output.c_str(), nullptr) || !in.Open(input.c_str(), nullptr)) _exit(99);
          out.Write("partial", 7);
          failure(out, in);
        },
        ::testing::ExitedWithCode(code), "");
    EXPECT_FALSE(Exists(output));
    EXPECT_EQ(ReadWhole(input), "source");
  }
};

TEST_F(FileHandleDeathTest, ReadFailure) {
  ExpectFatal(2, [](FileHandle&, FileHandle& in) {
    int writeOnly = open(in.fileName, O_WRONLY);
    dup2(writeOnly, static_cast<int>(in.handle));
    char buffer[4];
    in.Read(buffer, sizeof buffer);
  });
}

TEST_F(FileHandleDeathTest, SeekAndPositionFailures) {
  ExpectFatal(2, [](FileHandle&, FileHandle& in) { in.Seek(-1, sys::kFromStart); });
  ExpectFatal(2, [](FileHandle&, FileHandle& in) {
    close(static_cast<int>(in.handle));
    in.Tell();
  });
}

TEST_F(FileHandleDeathTest, CloseFailure) {
  ExpectFatal(2, [](FileHandle&, FileHandle& in) {
    close(static_cast<int>(in.handle));
    in.Close();
  });
}

TEST_F(FileHandleDeathTest, WriteFailureAfterCancel) {
  // A file opened for reading refuses the write; the fake answers Cancel.
  ExpectFatal(5, [](FileHandle&, FileHandle& in) { in.Write("x", 1); });
}

// A write that the system reports as done but that moved fewer bytes (here:
// at the file size limit) is a failure too.
TEST_F(FileHandleDeathTest, ShortWriteIsAFailure) {
  ExpectFatal(5, [](FileHandle& out, FileHandle&) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &limit);
    Fake().retryWrites = {true};  // Retry once (short again), then Cancel
    out.Write("0123456789", 10);  // after the 7 bytes already there, 3 fit
  });
}

}  // namespace
}  // namespace tev
