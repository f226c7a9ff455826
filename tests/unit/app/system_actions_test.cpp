/*
 * Tests the actions a script starts from the destination: appending the command tail, splitting a
 * command into file and parameters, pauses after opening documents, starting programs through the
 * fake SystemShell, claiming and removing the run's temporary folder, recognising roots, deleting
 * by pattern, building shortcuts, and naming saved-path values. Tests that touch files derive from
 * InFolderTest, which saves g_settings and the working folder, moves into a fresh TempDir, and
 * restores both afterwards, so one test's settings or folder never reach the next.
 */
#include "app/system_actions.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "report/run_state.h"
#include "support/fake_report.h"
#include "support/fake_system_shell.h"
#include "support/scoped_system_temp.h"
#include "support/temp_dir.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::StartedProgram;
using testing::SystemShell;
using testing::TempDir;

// Writes a single 'x', enough for the file to exist with some content.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Runs a test inside a fresh folder, as the actions run inside the destination.
class InFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Fake().Reset();
    SystemShell().Reset();
    // Saved before the folder change; TearDown undoes the steps in reverse order.
    saved_ = g_settings;
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    fs::current_path(previous_);
    g_settings = saved_;
  }
  // The fresh folder each test runs in; TearDown has left it before it is destroyed.
  TempDir dir_;

 private:
  ScriptSettings saved_;
  fs::path previous_;
};

// The tail is appended with one space added only when it does not already start with one; an empty
// tail leaves the command as it is.
TEST(CommandTailTest, AppendsTheSelfExtractorsArguments) {
  struct Case {
    const char* command;
    const char* tail;
    const char* expected;
  };
  const Case cases[] = {
      {"setup.exe /s", " /x", "setup.exe /s /x"},  // the tail keeps its own space
      {"setup.exe", "/x", "setup.exe /x"},
      {"setup.exe", "", "setup.exe"},
  };
  for (const Case& c : cases) {
    std::vector<char> command(kScriptLineSize);
    CopyTruncated(command.data(), c.command, kScriptLineSize);
    EXPECT_TRUE(AppendCommandTail(command.data(), c.tail));
    EXPECT_STREQ(command.data(), c.expected) << c.command << " + " << c.tail;
  }
  // kScriptLineSize - 3 characters leave room for two more and the terminator, but "/x" with its
  // added space needs three, so the append fails and the command keeps its length.
  std::vector<char> full(kScriptLineSize, 'a');
  full[kScriptLineSize - 3] = 0;
  EXPECT_FALSE(AppendCommandTail(full.data(), "/x"));  // never cut
  EXPECT_EQ(std::string(full.data()).size(), kScriptLineSize - 3);
}

// A slash splits a command only right after a name that exists as a file. The quoted form keeps
// the blank after the closing quote in its parameters; an unclosed quote makes the whole text the
// file.
TEST_F(InFolderTest, CommandSplitsIntoFileAndParameters) {
  Touch("setup.exe");
  fs::create_directory("sub");
  struct Case {
    const char* command;
    const char* file;
    const char* parameters;
  };
  const Case cases[] = {
      {"setup.exe /s /x", "setup.exe", "/s /x"},
      {"\"C:\\My App\\setup.exe\" /s", "C:\\My App\\setup.exe", " /s"},  // the closing quote ends the file
      {"\"C:\\My App\\setup.exe\"", "C:\\My App\\setup.exe", ""},
      {"\"C:\\My App\\setup.exe /s", "C:\\My App\\setup.exe /s", ""},  // unclosed: all of it
      {"setup.exe \"a b\" c", "setup.exe", "\"a b\" c"},
      {"setup.exe", "setup.exe", ""},
      {"setup.exe/s", "setup.exe", "/s"},              // a slash after an existing file
      {"missing.exe/s", "missing.exe/s", ""},          // ... and only there
      {"sub/setup.exe /q", "sub/setup.exe", "/q"},     // a folder is not a file
      {"/s", "/s", ""},
  };
  for (const Case& c : cases) {
    ProgramCommand parts;
    SplitProgramCommand(c.command, &parts);
    EXPECT_STREQ(parts.file, c.file) << c.command;
    EXPECT_STREQ(parts.parameters, c.parameters) << c.command;
  }
}

TEST(DocumentPauseTest, ProgramsAreNotPausedForDocumentsAre) {
  // A .exe name in any case gets no pause. Otherwise the expected pause is 1000, or 7000 with the
  // second argument true, and 200 whenever the third is true, even for a name without an
  // extension.
  EXPECT_EQ(DocumentPause("C:\\a\\setup.EXE", true, false), 0u);
  EXPECT_EQ(DocumentPause("readme.txt", false, false), 1000u);
  EXPECT_EQ(DocumentPause("readme.txt", true, false), 7000u);
  EXPECT_EQ(DocumentPause("readme", false, true), 200u);
  EXPECT_EQ(DocumentPause("readme.txt", true, true), 200u);
}

class RunProgramTest : public InFolderTest {
 protected:
  // Copies the command into a writable buffer of kScriptLineSize, the buffer RunProgram takes.
  void Run(const char* command, bool preSetup) {
    std::vector<char> buffer(kScriptLineSize);
    CopyTruncated(buffer.data(), command, kScriptLineSize);
    RunProgram(buffer.data(), preSetup);
  }
  // The path the test expects for an existing file in the current folder.
  std::string Full(const char* name) { return (fs::current_path() / name).string(); }
};

// An existing file starts by its full path, with the tail after its parameters. Without temp mode
// or pre-setup nothing waits, and the started process is released once.
TEST_F(RunProgramTest, StartsTheFileWithTheTailAndWaitsOnlyWhenAsked) {
  Touch("setup.exe");
  CopyTruncated(g_settings.commandTail, " /x", sizeof g_settings.commandTail);
  g_settings.tempMode = false;
  Run("setup.exe /s", false);
  auto& shell = SystemShell();
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(shell.starts[0].file, Full("setup.exe"));  // an existing file by its full path
  EXPECT_EQ(shell.starts[0].parameters, "/s /x");
  EXPECT_EQ(shell.starts[0].verb, "(none)");
  EXPECT_FALSE(shell.starts[0].systemErrorUi);
  EXPECT_EQ(shell.waits, 0);
  EXPECT_EQ(shell.releases, 1);

  g_settings.tempMode = true;  // the temporary folder must outlive the program
  Run("setup.exe", false);
  EXPECT_EQ(shell.waits, 1);
  g_settings.tempMode = false;
  Run("setup.exe", true);  // pre-setup: always waited for
  EXPECT_EQ(shell.waits, 2);
  // With no parameters the tail's leading blank is dropped, giving "/x".
  EXPECT_EQ(shell.starts.back().parameters, "/x");
}

// A .INF file in any case is started with the Install verb and no parameters. A file that is not
// here is passed as written, and the failed first start is tried again with the same verb.
TEST_F(RunProgramTest, InfFilesAreInstalledAndMissingFilesTriedAsWritten) {
  g_settings.commandTail[0] = 0;
  SystemShell().startResults = {false, true};
  Run("driver.INF", false);
  auto& shell = SystemShell();
  ASSERT_EQ(shell.starts.size(), 2u);
  EXPECT_EQ(shell.starts[0].file, "driver.INF");  // not here: the system may find it
  EXPECT_EQ(shell.starts[0].verb, "Install");
  EXPECT_EQ(shell.starts[0].parameters, "(none)");
  EXPECT_EQ(shell.starts[1].verb, "Install");
}

// After two failed starts nothing is waited for or released. The retry keeps the unquoted file and
// the " -q" with its leading blank.
TEST_F(RunProgramTest, AFailedStartIsRetriedOnceWithTheSystemsOwnErrorUi) {
  g_settings.commandTail[0] = 0;
  SystemShell().startResults = {false, false};
  Run("\"my setup.exe\" -q", false);
  auto& starts = SystemShell().starts;
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_FALSE(starts[0].systemErrorUi);
  EXPECT_TRUE(starts[1].systemErrorUi);
  EXPECT_EQ(starts[1].file, "my setup.exe");
  EXPECT_EQ(starts[1].parameters, " -q");
  EXPECT_EQ(SystemShell().waits, 0);
  EXPECT_EQ(SystemShell().releases, 0);
}

// In pre-setup a program that cannot be found is not started. "tool" is found through tool.exe,
// yet it is started as written.
TEST_F(RunProgramTest, AMissingPreSetupProgramIsSkipped) {
  g_settings.commandTail[0] = 0;
  Run("missing /q", true);
  EXPECT_TRUE(SystemShell().starts.empty());
  Touch("tool.exe");
  Run("tool /q", true);  // named without its extension
  ASSERT_EQ(SystemShell().starts.size(), 1u);
  EXPECT_EQ(SystemShell().starts[0].file, "tool");
}

class TempFolderTest : public InFolderTest {
 protected:
  testing::ScopedSystemTemp systemTemp_;
  // Declared after systemTemp_, so members are built in that order and temp_ refers to a folder
  // that already exists.
  const TempDir& temp_ = systemTemp_.dir();
};

// TevSFX0 is a folder and TevSFX1 a file, so the first free name is TevSFX2. A second claim in the
// same run returns the same folder.
TEST_F(TempFolderTest, ClaimsTheFirstFreeNameAndRemovesOnlyThatFolder) {
  fs::create_directory(temp_ / "TevSFX0");
  Touch(temp_ / "TevSFX1");
  g_settings.tempDeclined = false;
  char folder[kTextBufferSize];
  ASSERT_TRUE(ClaimTempFolder(folder, sizeof folder));
  EXPECT_EQ(fs::path(folder), fs::path(temp_ / "TevSFX2"));
  EXPECT_TRUE(fs::is_directory(folder));
  char again[kTextBufferSize];
  ASSERT_TRUE(ClaimTempFolder(again, sizeof again));  // one folder per run
  EXPECT_STREQ(again, folder);

  fs::current_path(folder);
  fs::create_directories(fs::path(folder) / "deep" / "er");
  Touch((fs::path(folder) / "deep" / "file").string());
  // Removing deletes the whole tree, leaves the other TevSFX names, and moves the working folder
  // up to the temp root, since the old one is gone.
  RemoveTempFolder();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_directory(temp_ / "TevSFX0"));
  EXPECT_TRUE(fs::exists(temp_ / "TevSFX1"));
  EXPECT_EQ(fs::current_path(), fs::path(temp_.path()));
}

// Once the run was declined, removal leaves the claimed folder in place.
TEST_F(TempFolderTest, ADeclinedRunRemovesNothing) {
  char folder[kTextBufferSize];
  ASSERT_TRUE(ClaimTempFolder(folder, sizeof folder));
  g_settings.tempDeclined = true;
  RemoveTempFolder();
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(RootFolderTest, RootsAndNamesTooShortToBeMore) {
  // A drive with or without a backslash, "/" and a bare server share with or without a trailing
  // separator count as roots; any path one level below them does not.
  EXPECT_TRUE(IsRootFolder("C:\\"));
  EXPECT_TRUE(IsRootFolder("C:"));
  EXPECT_TRUE(IsRootFolder("/"));
  EXPECT_TRUE(IsRootFolder("\\\\server\\share"));
  EXPECT_TRUE(IsRootFolder("\\\\server\\share\\"));
  EXPECT_FALSE(IsRootFolder("C:\\x"));
  EXPECT_FALSE(IsRootFolder("\\\\server\\share\\dir"));
  EXPECT_FALSE(IsRootFolder("/tmp/x"));
}

TEST_F(InFolderTest, DeleteRemovesMatchingFilesAndFolders) {
  Touch("a.txt");
  Touch("b.TXT");
  Touch("keep.dat");
  Touch("locked.txt");
  // locked.txt is read-only, yet the expectation below shows it is deleted too.
  fs::permissions("locked.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directories("old/deeper");
  Touch("old/deeper/f");
  // "*.txt" matches b.TXT as well; "old" removes the folder with all it holds; a pattern matching
  // nothing leaves everything.
  DeleteMatching("*.txt");
  DeleteMatching("old");
  DeleteMatching("nothing*");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"keep.dat"});
}

TEST_F(InFolderTest, ShortcutTargetsSplitFromTheirArguments) {
  Touch("app.exe");
  Touch("My App.exe");
  fs::create_directory("sub dir");
  Touch("sub dir/tool.exe");
  struct Case {
    const char* text;
    const char* target;
    const char* arguments;
  };
  // A file that exists ends the target and blanks after it are skipped, so "My App.exe" and "sub
  // dir\tool.exe" are found despite their spaces. After a quote the arguments stay as written; a
  // missing file makes the whole text the target.
  const Case cases[] = {
      {"app.exe -x", "app.exe", "-x"},
      {"app.exe   -x y", "app.exe", "-x y"},
      {"app.exe/x", "app.exe", "/x"},
      {"\"app.exe\" -x", "app.exe", " -x"},  // after a quote, as written
      {"\"My App.exe", "My App.exe", ""},
      {"My App.exe -x", "My App.exe", "-x"},
      {"sub dir\\tool.exe -q", "sub dir\\tool.exe", "-q"},
      {"app.exe", "app.exe", ""},
      {"missing.exe -x", "missing.exe -x", ""},
  };
  for (const Case& c : cases) {
    std::vector<char> target(kScriptLineSize), arguments(kScriptLineSize);
    SplitShortcutTarget(c.text, target.data(), arguments.data());
    EXPECT_STREQ(target.data(), c.target) << c.text;
    EXPECT_STREQ(arguments.data(), c.arguments) << c.text;
  }
}

TEST(ShortcutFolderTest, KindLetters) {
  // Letters compare without case, and "programs" maps like "P"; an empty kind means the desktop.
  EXPECT_EQ(ShortcutFolderOf("P"), ShortcutFolder::kPrograms);
  EXPECT_EQ(ShortcutFolderOf("programs"), ShortcutFolder::kPrograms);
  EXPECT_EQ(ShortcutFolderOf("s"), ShortcutFolder::kStartMenu);
  EXPECT_EQ(ShortcutFolderOf("T"), ShortcutFolder::kStartup);
  EXPECT_EQ(ShortcutFolderOf("D"), ShortcutFolder::kDesktop);
  EXPECT_EQ(ShortcutFolderOf(""), ShortcutFolder::kDesktop);
}

TEST(LinkPathTest, FolderAndNameRules) {
  struct Case {
    const char* subfolder;
    const char* name;
    const char* target;
    const char* folder;
    const char* link;
  };
  // ".lnk" is added unless the name already ends in it in any case. An empty name takes the
  // target's file name, a name with folders keeps only its last part, and the subfolder gets one
  // trailing backslash.
  const Case cases[] = {
      {"", "My App", "app.exe", "C:\\Menu\\", "C:\\Menu\\My App.lnk"},
      {"", "My App.lnk", "app.exe", "C:\\Menu\\", "C:\\Menu\\My App.lnk"},
      {"", "Tool.LNK", "app.exe", "C:\\Menu\\", "C:\\Menu\\Tool.LNK"},
      {"", "", "C:\\dir\\app.exe", "C:\\Menu\\", "C:\\Menu\\app.exe.lnk"},
      {"", "other\\Name", "app.exe", "C:\\Menu\\", "C:\\Menu\\Name.lnk"},
      {"Group\\Sub", "x", "app.exe", "C:\\Menu\\Group\\Sub\\", "C:\\Menu\\Group\\Sub\\x.lnk"},
      {"Group\\", "x", "app.exe", "C:\\Menu\\Group\\", "C:\\Menu\\Group\\x.lnk"},
  };
  for (const Case& c : cases) {
    char folder[kTextBufferSize], link[kTextBufferSize];
    ASSERT_TRUE(MakeLinkPath("C:\\Menu", c.subfolder, c.name, c.target, folder, link, sizeof link));
    EXPECT_STREQ(folder, c.folder) << c.name;
    EXPECT_STREQ(link, c.link) << c.name;
  }
  // "C:\Menu\" is 8 characters; adding this name and ".lnk" gives 8 + (kTextBufferSize - 12) + 4 =
  // kTextBufferSize, leaving no room for the terminator.
  std::string longName(kTextBufferSize - 12, 'n');
  char folder[kTextBufferSize], link[kTextBufferSize];
  EXPECT_FALSE(MakeLinkPath("C:\\Menu", "", longName.c_str(), "app.exe", folder, link, sizeof link));
}

TEST_F(InFolderTest, ShortcutRequestFromThePieces) {
  Touch("app.exe");
  TempDir menu;
  SystemShell().specialFolder = menu.path();
  // Pieces: the kind letter, the command, the subfolder, the name, and three empty ones.
  char pieces[kArgumentPieces][kScriptLineSize] = {"P", "app.exe -x", "Group\\Sub", "", "My App", ""};
  MakeShortcut(pieces);
  auto& shell = SystemShell();
  ASSERT_EQ(shell.shortcuts.size(), 1u);
  const auto& made = shell.shortcuts[0];
  std::string here = fs::current_path().string();
  // The target becomes absolute under the current folder, which is also the working folder; the
  // empty pieces leave description and icon at the fake's "(none)".
  EXPECT_EQ(made.target, here + "/app.exe");
  EXPECT_EQ(made.arguments, "-x");
  EXPECT_EQ(made.workingFolder, here);
  EXPECT_EQ(made.description, "(none)");
  EXPECT_EQ(made.icon, "(none)");
  EXPECT_EQ(made.linkPath, menu.path() + "\\Group\\Sub\\My App.lnk");
  EXPECT_TRUE(fs::is_directory(menu / "Group/Sub"));  // missing folders made
  EXPECT_EQ(shell.notices, std::vector<std::string>{menu.path() + "\\Group\\Sub\\"});
  EXPECT_EQ(shell.folderKinds, std::vector<ShortcutFolder>{ShortcutFolder::kPrograms});

  // When the special folder cannot be found, no shortcut is made, neither there nor elsewhere.
  shell.specialFolder.clear();  // no such folder: no shortcut anywhere else
  MakeShortcut(pieces);
  EXPECT_EQ(shell.shortcuts.size(), 1u);
}

// The colon and each separator, of either kind, become '%', so "C:\" gives "C%%".
TEST(SavedPathNameTest, SeparatorsAndColonsBecomePercentSigns) {
  char name[kTextBufferSize];
  ASSERT_TRUE(MakeSavedPathValueName("C:\\Program Files\\App", name, sizeof name));
  EXPECT_STREQ(name, "C%%Program Files%App");
  ASSERT_TRUE(MakeSavedPathValueName("D:/a\\b", name, sizeof name));
  EXPECT_STREQ(name, "D%%a%b");
  char small[4];
  // "C%%x" and its terminator need 5 bytes, one more than the buffer.
  EXPECT_FALSE(MakeSavedPathValueName("C:\\x", small, sizeof small));
}

}  // namespace
}  // namespace tev
