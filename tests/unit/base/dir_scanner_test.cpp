/*
 * Tests the directory helpers on a POSIX file system: scanning with masks, single lookups with
 * FindOne, folder creation, attributes, deletion, folder times and full-path building. Each test
 * works inside its TempDir and uses stat/lstat helpers to check the disk separately from the code
 * under test. Time zones are fixed where local times matter. Several paths are written in Windows
 * style with backslashes, and the expectations show how the helpers map them onto the host.
 */
#include "base/dir_scanner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"

namespace tev {
namespace {

using testing::TempDir;

// stat follows symbolic links, so a link to a folder also counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so even a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Correct only for ASCII, since each byte becomes one UTF-16 unit.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// name -> size, or -1 for a folder, of every entry the mask finds.
std::map<std::string, long> Scan(const std::string& mask) {
  // The helper calls init, set-mask, scan and free in that order. A name reported twice would keep
  // only its last size.
  std::map<std::string, long> found;
  DirScanner scanner;
  InitScanner(scanner);
  SetScanMask(scanner, mask.c_str());
  FindData data;
  while (ScanNext(scanner, data)) {
    found[data.name] = data.isFolder ? -1 : static_cast<long>(data.size);
  }
  FreeScanner(scanner);
  return found;
}

class DirScannerTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(DirScannerTest, ScanFindsMatchesButNeverDotEntries) {
  WriteWhole(dir_ / "a.txt", "1");
  WriteWhole(dir_ / "b.TXT", "22");
  WriteWhole(dir_ / "c.dat", "333");
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0777), 0);
  // The folder part of the mask is kept as written, separators included.
  const std::string folder = dir_.path() + "\\";
  const std::map<std::string, long> all = {
      {folder + "a.txt", 1}, {folder + "b.TXT", 2}, {folder + "c.dat", 3}, {folder + "sub", -1}};
  EXPECT_EQ(Scan(folder + "*"), all);
  const std::map<std::string, long> texts = {{folder + "a.txt", 1}, {folder + "b.TXT", 2}};
  // Matching ignores case, so "*.txt" also finds b.TXT.
  EXPECT_EQ(Scan(folder + "*.txt"), texts);
  EXPECT_TRUE(Scan(folder + "*.none").empty());
  EXPECT_TRUE(Scan(dir_ / "missing/*").empty());
  EXPECT_TRUE(Scan("").empty());
  EXPECT_TRUE(Scan(dir_ / "sub/*").empty());  // only . and ..
}

TEST_F(DirScannerTest, ScannerCanBeGivenANewMask) {
  WriteWhole(dir_ / "one.a", "");
  WriteWhole(dir_ / "two.b", "");
  DirScanner scanner;
  InitScanner(scanner);
  FindData data;
  SetScanMask(scanner, (dir_ / "*.a").c_str());
  ASSERT_TRUE(ScanNext(scanner, data));
  EXPECT_EQ(std::string(data.name), dir_ / "one.a");
  FreeScanner(scanner);
  InitScanner(scanner);  // a wide mask derived from the first mask would stay otherwise
  SetScanMask(scanner, (dir_ / "*.b").c_str());
  ASSERT_TRUE(ScanNext(scanner, data));
  EXPECT_EQ(std::string(data.name), dir_ / "two.b");
  EXPECT_FALSE(ScanNext(scanner, data));
  // After the end, further calls keep returning false.
  EXPECT_FALSE(ScanNext(scanner, data));
  FreeScanner(scanner);
}

TEST_F(DirScannerTest, FindOneGivesPropertiesAndTimes) {
  // With UTC as the zone, the stored time reads back with the same fields.
  testing::ScopedTimeZone zone("UTC0");
  const std::string name = dir_ / "f\xc3\xa9.bin";
  WriteWhole(name, "12345");
  // 2004-02-29 13:14:15.5 UTC
  timespec times[2] = {{1078060455, 500000000}, {1078060455, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);

  FindData data;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, data));
  EXPECT_EQ(std::string(data.name), name);
  // The wide name is built from the UTF-8 name because it contains a non-ASCII character.
  EXPECT_EQ(std::u16string(data.wideName), Widen(dir_.path() + "/f") + u"\u00e9.bin");
  EXPECT_EQ(data.size, 5u);
  EXPECT_FALSE(data.isFolder);
  // The 500,000,000 ns fraction is kept as 5,000,000 units of 100 ns. Weekday 0 and year day 59
  // are the computed fields.
  const TimeRecord expected = {2004, 2, 29, 13, 14, 15, 5000000, 0, 59};
  EXPECT_TRUE(TimesEqual(data.writeTime, expected));
  EXPECT_EQ(data.writeTime.weekday, 0u);
  EXPECT_EQ(data.writeTime.yearDay, 59u);
  EXPECT_EQ(data.dosTime, TimeToDos(expected));
  // rawTimes[2] holds the write time in file-time form.
  EXPECT_EQ(data.rawTimes[2], TimeToFileTime(expected));

  // A plain ASCII name has no wide form.
  ASSERT_TRUE(FindOne(dir_.path().c_str(), nullptr, data));
  EXPECT_TRUE(data.isFolder);
  EXPECT_EQ(data.wideName[0], 0);

  // Wildcards are refused without looking, also when such a file exists.
  WriteWhole(dir_ / "star*", "");
  EXPECT_FALSE(FindOne((dir_ / "star*").c_str(), nullptr, data));
  // A wildcard in the wide name refuses the lookup even when the narrow name has none, because the
  // wide name leads.
  EXPECT_FALSE(FindOne((dir_ / "starx").c_str(), Widen(dir_ / "star?").c_str(), data));
  EXPECT_FALSE(FindOne((dir_ / "missing").c_str(), nullptr, data));
}

TEST_F(DirScannerTest, CreateDirResults) {
  // CreateDir returns 0 when it creates the folder and 1 when the folder already exists.
  EXPECT_EQ(CreateDir((dir_ / "new").c_str(), nullptr, 0), 0);
  EXPECT_TRUE(IsFolder(dir_ / "new"));
  EXPECT_EQ(CreateDir((dir_ / "new").c_str(), nullptr, 0), 1);
  // The backslash acts as a separator here, and the missing parent "none" gives result 2.
  EXPECT_EQ(CreateDir((dir_ / "none\\inner").c_str(), nullptr, 0), 2);
  EXPECT_EQ(CreateDir((dir_ / "ro").c_str(), nullptr, sys::kAttrReadOnly), 0);
  // The read-only attribute given at creation reads back along with the folder attribute.
  EXPECT_EQ(GetAttributes((dir_ / "ro").c_str(), nullptr), sys::kAttrDirectory | sys::kAttrReadOnly);
}

TEST_F(DirScannerTest, CreateFolderChain) {
  const std::string base = dir_.path() + "\\";
  // With true, the last part counts as a file name and is not created. With false, the same path
  // also gets its last part made as a folder.
  CreateFolderChain((base + "a\\b\\c\\file.txt").c_str(), nullptr, true);
  EXPECT_TRUE(IsFolder(dir_ / "a/b/c"));
  EXPECT_FALSE(Exists(dir_ / "a/b/c/file.txt"));
  CreateFolderChain((base + "a\\b\\c\\file.txt").c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(dir_ / "a/b/c/file.txt"));
  // A trailing separator: nothing more to create at the end.
  CreateFolderChain((base + "x\\y\\").c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(dir_ / "x/y"));
  // Only `\` separates parts: "p/q" is created as one name only when "p" exists.
  CreateFolderChain((base + "p/q").c_str(), nullptr, false);
  EXPECT_FALSE(Exists(dir_ / "p"));

  // The wide name leads; a narrow name that is too short is made from it.
  const std::u16string wide = Widen(base) + u"w\u00e9\\v\\f";
  // The narrow name is empty, so it is made from the wide name.
  CreateFolderChain("", wide.c_str(), true);
  EXPECT_TRUE(IsFolder(dir_ / "w\xc3\xa9/v"));
  EXPECT_FALSE(Exists(dir_ / "w\xc3\xa9/v/f"));

  // Characters of several bytes in the narrow name: its folders end at the
  // same separators as the wide name's, not after as many bytes.
  const std::u16string both = Widen(base) + u"dir_\u00e4\\\u00dcn\u00ef\\sub_\u00f6.txt";
  CreateFolderChain((base + "dir_\xc3\xa4\\\xc3\x9cn\xc3\xaf\\sub_\xc3\xb6.txt").c_str(), both.c_str(), true);
  EXPECT_TRUE(IsFolder(dir_ / "dir_\xc3\xa4/\xc3\x9cn\xc3\xaf"));
  // No folder is cut off in the middle of a two-byte character.
  EXPECT_FALSE(Exists(dir_ / "dir_\xc3"));
}

TEST_F(DirScannerTest, AttributesAndDeletion) {
  const std::string name = dir_ / "file";
  WriteWhole(name, "x");
  EXPECT_TRUE(FileExists(name.c_str(), nullptr));
  EXPECT_EQ(GetAttributes(name.c_str(), nullptr), sys::kAttrNormal);
  // The 0x20 bit does not read back; only read-only is kept.
  EXPECT_TRUE(SetAttributes(name.c_str(), nullptr, sys::kAttrReadOnly | 0x20));
  EXPECT_EQ(GetAttributes(name.c_str(), nullptr), sys::kAttrReadOnly);
  // Root may write regardless of permissions, so the check accepts either case.
  EXPECT_TRUE(access(name.c_str(), W_OK) != 0 || geteuid() == 0);
  EXPECT_TRUE(ClearAttributes(name.c_str(), nullptr));
  EXPECT_EQ(GetAttributes(name.c_str(), nullptr), sys::kAttrNormal);
  EXPECT_TRUE(HasFolderAttribute(GetAttributes(dir_.path().c_str(), nullptr)));
  EXPECT_FALSE(HasFolderAttribute(GetAttributes(name.c_str(), nullptr)));

  EXPECT_TRUE(DeleteFileName(name.c_str(), nullptr));
  EXPECT_FALSE(FileExists(name.c_str(), nullptr));
  EXPECT_EQ(GetAttributes(name.c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(HasFolderAttribute(kInvalidAttributes));
  EXPECT_FALSE(DeleteFileName(name.c_str(), nullptr));
  // Deleting a folder through DeleteFileName fails.
  EXPECT_FALSE(DeleteFileName(dir_.path().c_str(), nullptr));  // folders are not files
}

TEST_F(DirScannerTest, SetFolderTimesKeepsReadOnly) {
  // With a zone away from UTC, a local time is converted both when setting and when reading back.
  testing::ScopedTimeZone zone(testing::kCentralEurope);
  const std::string folder = dir_ / "timed";
  ASSERT_EQ(CreateDir(folder.c_str(), nullptr, sys::kAttrReadOnly), 0);
  const TimeRecord written = {2010, 1, 2, 3, 4, 5, 0, 0, 0};
  const TimeRecord none = {};
  EXPECT_TRUE(SetFolderTimes(folder.c_str(), &written, nullptr, &none));
  FindData data;
  ASSERT_TRUE(FindOne(folder.c_str(), nullptr, data));
  EXPECT_TRUE(TimesEqual(data.writeTime, written));
  // Setting the times does not clear the folder's read-only attribute.
  EXPECT_EQ(data.attributes, sys::kAttrDirectory | sys::kAttrReadOnly);
}

TEST_F(DirScannerTest, GetFullPath) {
  char full[1024];
  // "." is dropped, ".." removes "b", and backslashes become slashes.
  GetFullPath((dir_.path() + "\\a\\.\\b\\..\\c").c_str(), full);
  EXPECT_EQ(std::string(full), dir_ / "a/c");
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  GetFullPath("name.txt", full);
  // A relative name is resolved against the current working directory.
  EXPECT_EQ(std::string(full), std::string(cwd) + "/name.txt");
  // In place.
  char path[1024] = "/x/y/../z/";
  // Source and target may be the same buffer, and a trailing slash is kept.
  GetFullPath(path, path);
  EXPECT_STREQ(path, "/x/z/");
}

}  // namespace
}  // namespace tev
