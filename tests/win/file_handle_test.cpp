// FileHandle over the Win32 file backend.
#include <windows.h>

#include "base/file_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/error_state.h"
#include "base/dir_scanner.h"
#include "base/sys/rename.h"
#include "support/fake_report.h"
#include "win_files.h"

namespace tev {
namespace {

using testing::AsWide;
using testing::Exists;
using testing::Fake;
using testing::ReadWhole;
using testing::ShareWithChildren;
using testing::TempDir;
using testing::WriteWhole;

class WinFileHandleTest : public ::testing::Test {
 protected:
  // The fake report is reset before and after each test, so error lines from one test never reach
  // the next.
  void SetUp() override {
    Fake().Reset();
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override { Fake().Reset(); }
  TempDir dir_;
};

TEST_F(WinFileHandleTest, WriteSeekReadPreallocAndTruncate) {
  const std::string name = dir_ / "data.bin";
  FileHandle file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.Write("0123456789", 10);
  // A zero-length write leaves the position at 10.
  file.Write("", 0);
  EXPECT_EQ(file.Tell(), 10);
  file.Seek(4, sys::kFromStart);
  EXPECT_EQ(file.FileLength(), 10);
  EXPECT_EQ(file.Tell(), 4);
  file.Seek(10, sys::kFromStart);
  // Going back 7 from position 10 lands on offset 3, which holds '3'.
  file.Seek(-7, sys::kFromCurrent);
  EXPECT_EQ(file.ReadByte(), '3');
  file.Seek(-1, sys::kFromEnd);
  EXPECT_EQ(file.ReadByte(), '9');
  char buffer[8];
  // At the end of the file Read returns 0 rather than failing.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  file.Seek(6, sys::kFromStart);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");

  // Prealloc sets the length to 4096 and, as the next line checks, rewinds to 0. After "abc" is
  // written, Truncate cuts the file at position 3.
  file.Prealloc(4096);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.FileLength(), 4096);
  file.Write("abc", 3);
  EXPECT_TRUE(file.Truncate());
  EXPECT_FALSE(file.IsDevice());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadWhole(name), "abc");
}

// SetFilePointer returns 0xFFFFFFFF both for failure and for a position
// with all low bits set; only the last-error value tells them apart.
TEST_F(WinFileHandleTest, PositionsBeyondFourGigabytes) {
  FileHandle file;
  ASSERT_TRUE(file.Create((dir_ / "far").c_str(), nullptr));
  // The stale error is set by hand, so a result of 0xFFFFFFFF must not be taken as a failure just
  // because the last-error value is nonzero.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(file.TrySeek(0xFFFFFFFFLL, sys::kFromStart));
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(file.Tell(), 0xFFFFFFFFLL);
  EXPECT_TRUE(file.TrySeek(0x1FFFFFFFFLL, sys::kFromStart));
  EXPECT_EQ(file.Tell(), 0x1FFFFFFFFLL);
  // 0x1FFFFFFFF minus 0x100000000 is 0xFFFFFFFF, a position whose low 32 bits are all set.
  EXPECT_TRUE(file.TrySeek(-0x100000000LL, sys::kFromCurrent));
  EXPECT_EQ(file.Tell(), 0xFFFFFFFFLL);
  // A negative absolute position fails. Seeking alone never lengthened the file, so its length is
  // still 0.
  EXPECT_FALSE(file.TrySeek(-1, sys::kFromStart));
  EXPECT_EQ(file.FileLength(), 0);
}

TEST_F(WinFileHandleTest, WideNamesWithCharactersOutsideTheCodePage) {
  // e-acute exists in code page 1252, the two CJK characters do not.
  const std::u16string wide = dir_.Wide(u"\u00e9t\u00e9 \u4e2d\u6587.txt");
  FileHandle file;
  ASSERT_TRUE(file.Create(nullptr, wide.c_str()));
  EXPECT_EQ(std::u16string(file.fileNameW), wide);
  // Each of the two CJK characters becomes one "?" in the narrow name, while e-acute keeps its
  // code page byte.
  EXPECT_EQ(std::string(file.fileName), dir_ / "\xe9t\xe9 ??.txt");
  file.Write("wide", 4);
  ASSERT_TRUE(file.Close());
  EXPECT_NE(GetFileAttributesW(AsWide(wide)), INVALID_FILE_ATTRIBUTES);

  // The narrow name is only a lossy view; the wide one finds the file.
  ASSERT_TRUE(file.Open(file.fileName, wide.c_str()));
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "wide");
  file.Close();
  // The lossy narrow name on its own names no file, so the open fails.
  EXPECT_FALSE(file.Open(file.fileName, nullptr));

  // The same characters through both name forms reach the same file.
  const std::string narrow = dir_ / "\xe9t\xe9.txt";
  WriteWhole(narrow, "narrow");
  // Opened by wide name only, fileName is filled with the narrow form, which here loses nothing.
  ASSERT_TRUE(file.Open(nullptr, dir_.Wide(u"\u00e9t\u00e9.txt").c_str()));
  EXPECT_EQ(std::string(file.fileName), narrow);
  EXPECT_EQ(file.ReadByte(), 'n');
  file.Close();

  // The flag is set by hand to show that Open clears it; the file opened for reading can still be
  // deleted through the handle.
  file.createdForWrite = true;
  ASSERT_TRUE(file.Open(narrow.c_str(), nullptr));
  EXPECT_FALSE(file.createdForWrite);
  EXPECT_TRUE(file.Delete());
  EXPECT_FALSE(Exists(narrow));
  EXPECT_FALSE(file.Open(dir_.path().c_str(), nullptr));  // a folder is not a file
}

TEST_F(WinFileHandleTest, ReadOnlyFiles) {
  const std::string name = dir_ / "locked.txt";
  WriteWhole(name, "keep");
  FileHandle file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  EXPECT_TRUE(file.SetAttributesByName(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  file.Close();
  const uint32_t set = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  EXPECT_EQ(GetAttributes(name.c_str(), nullptr) & set, set);

  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  EXPECT_EQ(file.ReadByte(), 'k');
  file.Close();
  // The read-only attribute makes DeleteFileName fail until ClearAttributes removes it.
  EXPECT_FALSE(DeleteFileName(name.c_str(), nullptr));
  EXPECT_EQ(ReadWhole(name), "keep");
  EXPECT_TRUE(ClearAttributes(name.c_str(), nullptr));
  EXPECT_EQ(GetAttributes(name.c_str(), nullptr) & set, 0u);
  EXPECT_TRUE(DeleteFileName(name.c_str(), nullptr));
  EXPECT_FALSE(Exists(name));
}

TEST_F(WinFileHandleTest, CreateReportingInAMissingFolder) {
  const std::string name = dir_ / "missing\\file";
  FileHandle file;
  // A failed OpenReporting adds an error line but leaves the error code at 0; CreateReporting then
  // sets code 9, and both lines are recorded in order.
  EXPECT_FALSE(file.OpenReporting(name.c_str(), nullptr));
  EXPECT_EQ(ErrorState::Code(), 0);
  EXPECT_FALSE(file.CreateReporting(name.c_str(), nullptr));
  EXPECT_EQ(ErrorState::Code(), 9);
  const std::vector<std::string> expected = {"Cannot open " + name, "Cannot create " + name};
  EXPECT_EQ(Fake().ErrorLines(), expected);
}

TEST_F(WinFileHandleTest, SharingWithAFileOpenForWriting) {
  const std::string name = dir_ / "busy";
  FileHandle writer;
  ASSERT_TRUE(writer.Create(name.c_str(), nullptr));
  writer.Write("xy", 2);
  FileHandle reader;
  // A plain Open fails while the writer holds the file. The extra arguments on the next line let
  // the read share it.
  EXPECT_FALSE(reader.Open(name.c_str(), nullptr));  // does not let others write
  ASSERT_TRUE(reader.Open(name.c_str(), nullptr, false, true));
  EXPECT_EQ(reader.ReadByte(), 'x');
  FileHandle another;
  // Create fails because the writer shares only reading.
  EXPECT_FALSE(another.Create(name.c_str(), nullptr));  // the writer only shares reading
  reader.Close();
  writer.Close();
}

TEST_F(WinFileHandleTest, TimesOfAnOpenFile) {
  const std::string name = dir_ / "timed";
  FileHandle file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  FindData before;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, before));
  // Wine on Linux keeps no creation time: only the write time is checked.
  TimeRecord modified = {2019, 8, 7, 6, 5, 4, 3000000, 0, 0};
  TimeRecord created = {2001, 2, 3, 4, 5, 6, 0, 0, 0};
  TimeRecord none = {};
  // The zeroed record leaves the access time as it was, which the check on rawTimes[1] shows.
  file.SetOpenFileTime(&modified, &created, &none);
  file.Close();

  FindData data;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, data));
  EXPECT_TRUE(TimesEqual(data.writeTime, modified));
  EXPECT_EQ(data.rawTimes[1], before.rawTimes[1]);  // access time left alone
  EXPECT_EQ(data.rawTimes[2], TimeToFileTime(modified));
  EXPECT_EQ(data.writeTime.weekday, 3u);  // a Wednesday
  // August 7 is the 219th day of 2019, so 218 shows that yearDay counts from 0.
  EXPECT_EQ(data.writeTime.yearDay, 218u);
  EXPECT_EQ(data.dosTime, TimeToDos(modified));

  // A DOS time from an archive header comes back unchanged.
  TimeRecord fromDos = {};
  // The DOS value turned into a record and written back reads back unchanged through FindOne.
  TimeFromDos(fromDos, 0x2A4320A3u);
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, true));
  file.SetOpenFileTime(&fromDos, nullptr, nullptr);
  file.Close();
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, data));
  EXPECT_EQ(data.dosTime, 0x2A4320A3u);
}

TEST_F(WinFileHandleTest, ConsoleDevicesArePipesOrCharacterDevices) {
  FileHandle file;
  // A handle that was never opened is not a device.
  EXPECT_FALSE(file.IsDevice());
  ASSERT_TRUE(file.Open("NUL", nullptr, true));
  EXPECT_TRUE(file.IsDevice());
  file.Close();
}

TEST_F(WinFileHandleTest, UnfinishedOutputsAreDeletedByDestructionAndCloseAll) {
  const std::string input = dir_ / "input", finished = dir_ / "finished", abandoned = dir_ / "abandoned";
  const std::u16string wideOutput = dir_.Wide(u"\u4e2d.out");
  WriteWhole(input, "in");
  {
    // Destroying an output that was created and not closed deletes it.
    FileHandle out;
    ASSERT_TRUE(out.Create(abandoned.c_str(), nullptr));
    out.Write("part", 4);
  }
  EXPECT_FALSE(Exists(abandoned));

  FileHandle reader, done, first, second;
  ASSERT_TRUE(reader.Open(input.c_str(), nullptr));
  ASSERT_TRUE(done.Create(finished.c_str(), nullptr));
  done.Write("x", 1);
  ASSERT_TRUE(done.Close());
  ASSERT_TRUE(first.Create(abandoned.c_str(), nullptr));
  ASSERT_TRUE(second.Create(nullptr, wideOutput.c_str()));
  // CloseAll closes readers too and deletes every created output still open, by wide name as well.
  // The input and the output already closed keep their content.
  EXPECT_TRUE(CloseAll());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(first.IsOpen());
  EXPECT_FALSE(Exists(abandoned));
  EXPECT_EQ(GetFileAttributesW(AsWide(wideOutput)), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadWhole(input), "in");
  EXPECT_EQ(ReadWhole(finished), "x");
}

TEST_F(WinFileHandleTest, MoveFileNameKeepsAnExistingTarget) {
  const std::string from = dir_ / "from", to = dir_ / "to", other = dir_ / "other";
  WriteWhole(from, "1");
  WriteWhole(other, "2");
  // MoveFileName refuses an existing target and leaves both files as they were.
  EXPECT_TRUE(sys::MoveFileName(from.c_str(), to.c_str()));
  EXPECT_FALSE(Exists(from));
  EXPECT_EQ(ReadWhole(to), "1");
  EXPECT_FALSE(sys::MoveFileName(to.c_str(), other.c_str()));
  EXPECT_EQ(ReadWhole(other), "2");
}

// A fatal failure ends the process through Exit, which closes every file and
// deletes the unfinished output. Each case runs in a child process.
class WinFileHandleDeathTest : public WinFileHandleTest {
 protected:
  template <typename Failure>
  void ExpectFatal(int code, Failure failure) {
    const std::string output = dir_ / "unfinished", input = dir_ / "source";
    WriteWhole(input, "source");
    // share is created before EXPECT_EXIT and lasts through the child's run, so it covers the
    // temporary folder while the child works there.
    ShareWithChildren share(dir_);
    EXPECT_EXIT(
        {
          FileHandle out;
          FileHandle in;
          if (!out.Create(output.c_str(), nullptr) || !in.Open(input.c_str(), nullptr)) ExitProcess(99);
          out.Write("partial", 7);
          failure(out, in);
        },
        ::testing::ExitedWithCode(code), "");
    // The parent checks that the child's fatal exit removed the partial output and did not touch
    // the input.
    EXPECT_FALSE(Exists(output));
    EXPECT_EQ(ReadWhole(input), "source");
  }
};

TEST_F(WinFileHandleDeathTest, ReadWriteAndSeekFailures) {
  // The handle swap makes the read fail, which must end the child with code 2.
  ExpectFatal(2, [](FileHandle&, FileHandle& in) {
    // The input's handle is swapped for one that may only write.
    HANDLE writeOnly = CreateFileA(in.fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    CloseHandle(reinterpret_cast<HANDLE>(in.handle));
    in.handle = reinterpret_cast<sys::FileRef>(writeOnly);
    char buffer[4];
    in.Read(buffer, sizeof buffer);
  });
  // Opened for reading: the write fails, and the fake answers Cancel.
  ExpectFatal(5, [](FileHandle&, FileHandle& in) { in.Write("x", 1); });
  // A seek before the start is fatal with the same code as the failed read.
  ExpectFatal(2, [](FileHandle&, FileHandle& in) { in.Seek(-1, sys::kFromStart); });
}

}  // namespace
}  // namespace tev
