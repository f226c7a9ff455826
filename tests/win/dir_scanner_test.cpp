// Directory searches, folders and attributes over the Win32 backend.
#include <windows.h>

#include "base/dir_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "win_files.h"

namespace tev {
namespace {

using testing::AsWide;
using testing::Exists;
using testing::TempDir;
using testing::WriteWhole;

// The narrow overload passes no wide name. The wide one passes an empty narrow name, so
// GetAttributes looks up the wide path.
bool IsFolder(const std::string& path) { return HasFolderAttribute(GetAttributes(path.c_str(), nullptr)); }
bool IsFolder(const std::u16string& path) { return HasFolderAttribute(GetAttributes("", path.c_str())); }

// Writes through CreateFileW so the name may hold characters the narrow code page lacks;
// CREATE_ALWAYS truncates an existing file. On failure the ASSERT returns only from this helper.
void WriteWide(const std::u16string& path, const char* data) {
  HANDLE file = CreateFileW(AsWide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written;
  WriteFile(file, data, static_cast<DWORD>(std::strlen(data)), &written, nullptr);
  CloseHandle(file);
}

struct Found {
  std::u16string wideName;
  long size;  // -1 for a folder

  // Both fields are compared, so equality of two scan maps checks wide names and sizes as well as
  // the narrow keys.
  bool operator==(const Found& other) const { return wideName == other.wideName && size == other.size; }
};

// Narrow name -> wide name and size of every entry the mask finds.
std::map<std::string, Found> Scan(const std::string& mask) {
  // Keyed by narrow name, so two entries whose lossy narrow names are the same would collapse into
  // one.
  std::map<std::string, Found> found;
  DirScanner scanner;
  InitScanner(scanner);
  SetScanMask(scanner, mask.c_str());
  FindData data;
  // ScanNext fills data for each match until it returns false; FreeScanner must follow the loop.
  while (ScanNext(scanner, data)) {
    found[data.name] = {data.wideName, data.isFolder ? -1 : static_cast<long>(data.size)};
  }
  FreeScanner(scanner);
  return found;
}

class WinDirScannerTest : public ::testing::Test {
 protected:
  // An empty path means the temporary folder could not be made; each test stops here before
  // writing into it.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  TempDir dir_;
};

TEST_F(WinDirScannerTest, ScanFindsMatchesButNeverDotEntries) {
  WriteWhole(dir_ / "a.txt", "1");
  WriteWhole(dir_ / "b.TXT", "22");
  WriteWhole(dir_ / "c.dat", "333");
  WriteWhole(dir_ / "\xe9.txt", "4444");
  WriteWide(dir_.Wide(u"\u4e2d.txt"), "55555");
  ASSERT_TRUE(CreateDirectoryA((dir_ / "sub").c_str(), nullptr));
  // Plain ASCII names have no wide form; the others carry it, and a name the
  // code page cannot hold has only a lossy narrow form.
  const std::map<std::string, Found> all = {
      {dir_ / "a.txt", {u"", 1}},
      {dir_ / "b.TXT", {u"", 2}},
      {dir_ / "c.dat", {u"", 3}},
      {dir_ / "\xe9.txt", {dir_.Wide(u"\u00e9.txt"), 4}},
      {dir_ / "?.txt", {dir_.Wide(u"\u4e2d.txt"), 5}},
      {dir_ / "sub", {u"", -1}},
  };
  // The expected map lists exactly six entries, so a "." or ".." entry from the scan would make
  // the maps differ.
  EXPECT_EQ(Scan(dir_ / "*"), all);
  EXPECT_EQ(Scan(dir_ / "*.txt").size(), 4u);  // the system's matching ignores case
  EXPECT_TRUE(Scan(dir_ / "*.none").empty());
  // A mask inside a folder that does not exist gives an empty result, not an error.
  EXPECT_TRUE(Scan(dir_ / "missing\\*").empty());
  EXPECT_TRUE(Scan(dir_ / "sub\\*").empty());  // only . and ..
  EXPECT_TRUE(Scan("").empty());
}

TEST_F(WinDirScannerTest, WideMaskReachesNamesOutsideTheCodePage) {
  ASSERT_TRUE(CreateDirectoryW(AsWide(dir_.Wide(u"\u4e2d")), nullptr));
  WriteWide(dir_.Wide(u"\u4e2d\\\u6587.bin"), "xyz");
  DirScanner scanner;
  InitScanner(scanner);
  std::u16string wideMask = dir_.Wide(u"\u4e2d\\*");
  // std::u16string::copy writes no terminator, so the next line adds one. The size is not checked
  // against the capacity of scanner.wideMask.
  wideMask.copy(scanner.wideMask, wideMask.size());
  scanner.wideMask[wideMask.size()] = 0;
  // The wide mask is put in place before SetScanMask gets the narrow form. The narrow form has "?"
  // where the CJK character stands.
  SetScanMask(scanner, (dir_ / "?\\*").c_str());
  FindData data;
  ASSERT_TRUE(ScanNext(scanner, data));
  EXPECT_EQ(std::u16string(data.wideName), dir_.Wide(u"\u4e2d\\\u6587.bin"));
  EXPECT_EQ(data.size, 3u);
  EXPECT_FALSE(ScanNext(scanner, data));
  FreeScanner(scanner);
}

TEST_F(WinDirScannerTest, FindOne) {
  const std::string name = dir_ / "one.bin";
  WriteWhole(name, "12345");
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  FindData data;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, data));
  EXPECT_EQ(std::string(data.name), name);
  EXPECT_EQ(data.size, 5u);
  EXPECT_FALSE(data.isFolder);
  EXPECT_NE(data.attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  // dosTime must agree with the DOS form of writeTime, so both are filled from the same entry.
  EXPECT_EQ(data.dosTime, TimeToDos(data.writeTime));

  ASSERT_TRUE(FindOne(dir_.path().c_str(), nullptr, data));
  EXPECT_TRUE(data.isFolder);

  const std::u16string wide = dir_.Wide(u"\u4e2d.bin");
  WriteWide(wide, "ab");
  ASSERT_TRUE(FindOne("", wide.c_str(), data));
  EXPECT_EQ(std::u16string(data.wideName), wide);
  EXPECT_EQ(data.size, 2u);

  // one.bin exists and would match this mask, yet FindOne gives false for a wildcard name.
  EXPECT_FALSE(FindOne((dir_ / "*.bin").c_str(), nullptr, data));
  // When a wide name is given it is the one looked up. The wide "o?e.bin" finds nothing even
  // though the narrow name is a real file.
  EXPECT_FALSE(FindOne(name.c_str(), dir_.Wide(u"o?e.bin").c_str(), data));
  EXPECT_FALSE(FindOne((dir_ / "absent").c_str(), nullptr, data));
}

TEST_F(WinDirScannerTest, CreateDirResults) {
  const std::string folder = dir_ / "made";
  // CreateDir returns 0 when it makes the folder, 1 when it already exists, and 2 when a parent is
  // missing; the third argument becomes the new folder's attributes.
  EXPECT_EQ(CreateDir(folder.c_str(), nullptr, FILE_ATTRIBUTE_HIDDEN), 0);
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_NE(GetAttributes(folder.c_str(), nullptr) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(CreateDir(folder.c_str(), nullptr, 0), 1);
  EXPECT_EQ(CreateDir((dir_ / "no\\such").c_str(), nullptr, 0), 2);
  const std::u16string wide = dir_.Wide(u"\u00e9\u4e2d");
  EXPECT_EQ(CreateDir("", wide.c_str(), 0), 0);
  EXPECT_TRUE(IsFolder(wide));
}

TEST_F(WinDirScannerTest, CreateFolderChain) {
  const std::string path = dir_ / "a\\b\\c\\file.txt";
  // With true the last part counts as a file name and is not created; with false it becomes a
  // folder too, as the next checks show.
  CreateFolderChain(path.c_str(), nullptr, true);
  EXPECT_TRUE(IsFolder(dir_ / "a\\b\\c"));
  EXPECT_FALSE(Exists(path));
  CreateFolderChain(path.c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(path));

  CreateFolderChain((dir_ / "t\\u\\").c_str(), nullptr, false);
  EXPECT_TRUE(IsFolder(dir_ / "t\\u"));

  // Wide parts outside the code page; the narrow name is only a lossy view.
  const std::u16string wide = dir_.Wide(u"\u00e9\\\u4e2d\\\u6587\\x.txt");
  // The wide name decides which folders are made; the narrow "?" parts are never created.
  CreateFolderChain((dir_ / "\xe9\\?\\?\\x.txt").c_str(), wide.c_str(), true);
  EXPECT_TRUE(IsFolder(dir_.Wide(u"\u00e9\\\u4e2d\\\u6587")));
  EXPECT_FALSE(IsFolder(wide));
  EXPECT_FALSE(Exists(dir_ / "\xe9\\?"));
}

TEST_F(WinDirScannerTest, FolderTimesAndAttributes) {
  const std::string folder = dir_ / "timed";
  // Wine keeps no read-only attribute on folders; a hidden one it keeps.
  ASSERT_EQ(CreateDir(folder.c_str(), nullptr, FILE_ATTRIBUTE_HIDDEN), 0);
  const uint32_t attributes = GetAttributes(folder.c_str(), nullptr);
  TimeRecord written = {2010, 6, 15, 12, 30, 45, 1234567, 0, 0};
  EXPECT_TRUE(SetFolderTimes(folder.c_str(), &written, nullptr, nullptr));
  FindData data;
  ASSERT_TRUE(FindOne(folder.c_str(), nullptr, data));
  EXPECT_TRUE(TimesEqual(data.writeTime, written));
  EXPECT_EQ(GetAttributes(folder.c_str(), nullptr), attributes);
  EXPECT_EQ(GetAttributes((dir_ / "absent").c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(SetFolderTimes((dir_ / "absent").c_str(), &written, nullptr, nullptr));
}

TEST_F(WinDirScannerTest, FullPathOfARelativeName) {
  char current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.path().c_str()));
  char full[1024];
  // GetFullPath resolves against the current folder and removes "sub\..". The EXPECT after it does
  // not return, so the current folder is always put back.
  GetFullPath("sub\\..\\x.txt", full);
  EXPECT_EQ(std::string(full), dir_ / "x.txt");
  SetCurrentDirectoryA(current);
}

}  // namespace
}  // namespace tev
