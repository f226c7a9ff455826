/*
 * Tests the script reader and the script passes. The reader tests cover how a line splits into
 * name and argument at the first '=', how brace blocks are gathered with CR LF line ends, how an
 * argument splits into comma pieces, and how a destination path is formed. The pass tests run
 * RunScriptPass over small scripts and read what each command left in g_settings and in the fake
 * ScriptWindow, which SetUp resets before each test; TearDown frees the two strings a pass fills,
 * so no test sees the previous one's text.
 */
#include "app/script.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/run_state.h"
#include "base/memory.h"
#include "support/fake_report.h"
#include "support/fake_script_window.h"
#include "support/scoped_system_temp.h"

namespace tev {
namespace {

using testing::Fake;
using testing::ScriptWindow;

// One line as ReadScriptLine left it: copies of its name and argument buffers and its equals flag.
struct Line {
  std::string name;
  std::string argument;
  bool hasEquals;
};

// Reads until ReadScriptLine returns null or the text is used up, so the lines of the script come
// back in order.
std::vector<Line> ReadAllLines(const char* script) {
  std::vector<Line> lines;
  // Both buffers are kScriptLineSize long, the size the reader fills.
  std::vector<char> name(kScriptLineSize), argument(kScriptLineSize);
  const char* position = script;
  while (position && *position) {
    // Set to true before each read, so the EXPECT_FALSE for a line without '=' shows the reader
    // itself cleared it.
    bool hasEquals = true;
    position = ReadScriptLine(position, name.data(), argument.data(), &hasEquals);
    lines.push_back({name.data(), argument.data(), hasEquals});
  }
  return lines;
}

// Copies the block and frees it. A std::string cannot be built from null, so Block(nullptr)
// expecting "" relies on ReadBlock giving an empty text there.
std::string Block(const char* position) {
  char* block = ReadBlock(position);
  std::string text = block;
  MemFree(block);
  return text;
}

class ScriptPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake().Reset();
    ScriptWindow().Reset();
  }
  void TearDown() override {
    // Both strings are owned by g_settings and allocated by the passes; setting them to null
    // afterwards keeps a later test from freeing them a second time.
    MemFree(g_settings.textHtml);
    MemFree(g_settings.licenseText);
    g_settings.textHtml = g_settings.licenseText = nullptr;
  }
  // The first argument is null in every pass test.
  void Run(const char* script, int pass) { RunScriptPass(nullptr, script, pass); }
  testing::ScopedSystemTemp systemTemp_;  // TempMode makes its folder there
};

// CR LF, LF and a lone CR each end a line, so the empty line before "Text=" yields an empty name.
TEST(ScriptLineTest, LineEndsAndEqualsSplit) {
  auto lines = ReadAllLines("Title=a=b\r\nPath = x\r\nSilent\n\nText=\rXy\r");
  // Six lines: Title, Path, Silent, the empty one, Text, and the rest after the CR.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].name, "Title");
  EXPECT_EQ(lines[0].argument, "a=b");  // later '=' belong to the argument
  EXPECT_TRUE(lines[0].hasEquals);
  EXPECT_EQ(lines[1].name, "Path ");  // nothing is trimmed
  EXPECT_EQ(lines[1].argument, " x");
  EXPECT_EQ(lines[2].name, "Silent");
  EXPECT_FALSE(lines[2].hasEquals);
  EXPECT_EQ(lines[3].name, "");
  EXPECT_EQ(lines[4].name, "Text");
  EXPECT_TRUE(lines[4].hasEquals);
  EXPECT_EQ(lines[5].name, "y");  // a CR takes the character after it
}

// With no argument buffer nothing is split at '=' and no %...% is touched. The returned pointer is
// just past the LF. Empty or null input returns null, which ends a reading loop.
TEST(ScriptLineTest, WithoutArgumentBufferTheWholeLineIsTheName) {
  std::vector<char> name(kScriptLineSize);
  const char* next = ReadScriptLine("Path=%X%\nrest", name.data(), nullptr, nullptr);
  EXPECT_STREQ(name.data(), "Path=%X%");
  EXPECT_STREQ(next, "rest");
  EXPECT_EQ(ReadScriptLine("", name.data(), nullptr, nullptr), nullptr);
  EXPECT_EQ(ReadScriptLine(nullptr, name.data(), nullptr, nullptr), nullptr);
}

// A set variable between percent signs is replaced by its value; an unset one stays as written,
// signs included.
TEST(ScriptLineTest, ArgumentIsExpandedWithTheEnvironment) {
  setenv("TEV_SCRIPT_TEST", "C:\\dir", 1);
  auto lines = ReadAllLines("Setup=%TEV_SCRIPT_TEST%\\setup.exe %TEV_SCRIPT_UNSET%");
  EXPECT_EQ(lines[0].argument, "C:\\dir\\setup.exe %TEV_SCRIPT_UNSET%");
  unsetenv("TEV_SCRIPT_TEST");
}

TEST(ScriptLineTest, OverlongLinesAreIgnoredWhole) {
  // kScriptLineSize characters after "Title=" cannot fit a line buffer.
  std::string longLine = "Title=" + std::string(kScriptLineSize, 'x');
  std::string script = longLine + "\nSilent=1";
  auto lines = ReadAllLines(script.c_str());
  ASSERT_EQ(lines.size(), 2u);
  // The overlong line still counts as one line, with empty name and argument, and reading goes on
  // normally after it.
  EXPECT_EQ(lines[0].name, "");
  EXPECT_EQ(lines[0].argument, "");
  EXPECT_EQ(lines[1].name, "Silent");

  // Short as written, too long once expanded.
  setenv("TEV_SCRIPT_LONG", std::string(3000, 'y').c_str(), 1);
  // Two copies of the 3000-character value give 6000 characters once expanded.
  lines = ReadAllLines("Title=%TEV_SCRIPT_LONG%%TEV_SCRIPT_LONG%\nTitle=ok");
  EXPECT_EQ(lines[0].name, "");
  EXPECT_EQ(lines[1].argument, "ok");
  unsetenv("TEV_SCRIPT_LONG");
}

TEST(ScriptBlockTest, BracesTrailingSpacesAndEnd) {
  // The leading '{' line is skipped, blanks at each line's end are cut, each line ends in CR LF,
  // and '}' stops the block before Title=x.
  EXPECT_EQ(Block("{\r\nHello  \r\nWorld\r\n}\r\nTitle=x"), "Hello\r\nWorld\r\n");
  // Only leading '{' lines are skipped; '}' ends the block, the rest of its line ignored.
  EXPECT_EQ(Block("{\n{\na\n{\n} trailing\nb"), "a\r\n{\r\n");
  // Without '}' the block runs to the end; empty lines stay.
  EXPECT_EQ(Block("a\n\nb"), "a\r\n\r\nb\r\n");
  // Trimming works on the collected text, so a blank line removes nothing before its CR LF.
  EXPECT_EQ(Block("a \n   \n"), "a\r\n\r\n");
  EXPECT_EQ(Block(nullptr), "");
}

// 70 lines of 1000 'z' become 70 × 1002 = 70140 characters once each LF turns into CR LF, so the
// block is cut to kBlockSize - 1 characters of z, CR and LF.
TEST(ScriptBlockTest, IsCutAt65535Characters) {
  std::string line(1000, 'z');
  std::string script;
  for (int i = 0; i < 70; ++i) script += line + "\n";
  std::string block = Block(script.c_str());
  EXPECT_EQ(block.size(), kBlockSize - 1);
  EXPECT_EQ(block.find_first_not_of("z\r\n"), std::string::npos);
}

TEST(SplitArgumentTest, Pieces) {
  struct Case {
    std::string argument;
    std::vector<std::string> pieces;
  };
  // The longest text a piece buffer holds with its terminator.
  const std::string fullLine = std::string(kScriptLineSize - 1, 'x');
  const Case cases[] = {
      {"P, \"app.exe\" /x, ,desc", {"P", "app.exe /x", "", "desc", "", ""}},
      {"a ,\t b,c,d,e,f,g", {"a ", "b", "c", "d", "e", "f"}},  // blanks before a comma stay
      {"\"a,b\",c", {"a,b", "c", "", "", "", ""}},
      {"say \"hi, there", {"say \"hi", "there", "", "", "", ""}},  // unmatched quote is literal
      {"\"\",x", {"", "x", "", "", "", ""}},        // empty quoted piece
      {"\"\"", {"", "", "", "", "", ""}},
      {"\"\"a\"", {"\"a\"", "", "", "", "", ""}},  // "" before text is a literal; a lone " too
      {"a\"\"b", {"a\"b", "", "", "", "", ""}},
      {"\"a\"\"b\"", {"a\"b", "", "", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      // Pieces longer than a line, of "" pairs or of plain text, are cut at a line.
      {std::string(4 * kScriptLineSize, '"'), {std::string(kScriptLineSize - 1, '"'), "", "", "", "", ""}},
      {fullLine + fullLine + ",b", {fullLine, "b", "", "", "", ""}},
  };
  // Each SplitArgument call fills one piece and returns the rest. Each case reads kArgumentPieces
  // pieces, so calls made after the argument is used up must leave empty pieces, and a seventh
  // item such as "g" is never read.
  for (const Case& c : cases) {
    std::vector<std::vector<char>> pieces(kArgumentPieces, std::vector<char>(kScriptLineSize));
    const char* rest = c.argument.c_str();
    for (auto& piece : pieces) rest = SplitArgument(rest, piece.data());
    for (int i = 0; i < kArgumentPieces; ++i) {
      EXPECT_EQ(std::string(pieces[i].data()), c.pieces[i]) << c.argument.substr(0, 40) << " piece " << i;
    }
  }
}

// "\n" becomes a line break and "\\" one backslash; any other backslash, including a trailing one,
// is kept as it is.
TEST(UnescapeQuestionTest, BackslashEscapes) {
  char text[] = "Line\\nC:\\\\dir\\x\\";
  UnescapeQuestion(text);
  EXPECT_STREQ(text, "Line\nC:\\dir\\x\\");
}

// ".\" makes a path relative to the current folder; drive and rooted paths are kept; a plain name
// joins programFiles with exactly one backslash; surrounding quotes are dropped; with no
// programFiles the name is used alone; an empty argument gives programFiles and a backslash.
TEST(ScriptDestinationTest, Forms) {
  struct Case {
    const char* argument;
    const char* programFiles;
    const char* destination;
  };
  const Case cases[] = {
      {".\\sub", "C:\\Program Files", "sub"},
      {"C:\\x", "C:\\Program Files", "C:\\x"},
      {"\\x", "C:\\Program Files", "\\x"},
      {"App", "C:\\Program Files", "C:\\Program Files\\App"},
      {"App", "C:\\Program Files\\", "C:\\Program Files\\App"},
      {"App", nullptr, "App"},
      {"\"C:\\My App\"", "C:\\Program Files", "C:\\My App"},
      {"\"My App\"", "D:\\Apps", "D:\\Apps\\My App"},
      {"", "C:\\Program Files", "C:\\Program Files\\"},
  };
  for (const Case& c : cases) {
    char destination[kTextBufferSize];
    MakeScriptDestination(c.argument, c.programFiles, destination);
    EXPECT_STREQ(destination, c.destination) << c.argument;
  }
}

// 1000 'p' and the backslash take 1001 characters, so the argument's 'a's are cut to fill the rest
// of kTextBufferSize - 1 rather than dropped.
TEST(ScriptDestinationTest, StaysWithin1023Characters) {
  std::string programFiles(1000, 'p');
  std::string argument(100, 'a');
  char destination[kTextBufferSize];
  MakeScriptDestination(argument.c_str(), programFiles.c_str(), destination);
  std::string result = destination;
  EXPECT_EQ(result.size(), kTextBufferSize - 1);
  EXPECT_EQ(result, programFiles + "\\" + std::string(kTextBufferSize - 1 - 1001, 'a'));
}

// Text lines in one pass are joined with <br>; a Text line without '=' takes the following block,
// keeping its CR LF ends.
TEST_F(ScriptPassTest, TextJoinsPiecesAndReadsBlocks) {
  Run("Text=a\nText=b\n", kPassDialog);
  EXPECT_STREQ(g_settings.textHtml, "a<br>b");
  // Cleared between runs so that the second expectation sees only the second script's text.
  MemFree(g_settings.textHtml);
  g_settings.textHtml = nullptr;

  Run("Text\r\n{\r\nHello  \r\nWorld\r\n}\r\nText=end", kPassDialog);
  EXPECT_STREQ(g_settings.textHtml, "Hello\r\nWorld\r\n<br>end");
}

// One script through several passes: each command must act only in its own pass and leave the
// settings untouched in the others.
TEST_F(ScriptPassTest, CommandsActOnlyInTheirPass) {
  const char* script = "Title=T\nText=x\nPath=C:\\d\nLicense=L\n{\nterms\n}\nSavePath\nTempMode\n";
  Run(script, kPassShortcut);
  EXPECT_TRUE(ScriptWindow().titles.empty());
  EXPECT_EQ(g_settings.textHtml, nullptr);
  EXPECT_EQ(g_settings.licenseText, nullptr);
  EXPECT_FALSE(g_settings.savePath);
  EXPECT_FALSE(g_settings.tempMode);

  Run(script, kPassEarly);
  EXPECT_TRUE(g_settings.savePath);
  EXPECT_TRUE(g_settings.tempMode);
  EXPECT_EQ(g_settings.silentMode, 2);  // TempMode makes a waiting run start by itself

  Run(script, kPassDialog);
  EXPECT_EQ(ScriptWindow().titles, std::vector<std::string>{"T"});
  EXPECT_STREQ(g_settings.textHtml, "x");
  EXPECT_STREQ(g_settings.defaultPath, "C:\\d");
  EXPECT_EQ(ScriptWindow().destination, "C:\\d");
  EXPECT_EQ(ScriptWindow().destinationList, std::vector<std::string>{"C:\\d"});

  // License=L sets the window title to "L" in this pass, and its block becomes the license text.
  Run(script, kPassLicense);
  EXPECT_EQ(ScriptWindow().titles.back(), "L");
  EXPECT_STREQ(g_settings.licenseText, "terms\r\n");
}

// "title" and "TITLE" match. A leading blank, a blank before '=', a longer name and a ';' prefix
// each make the line unknown, so it is skipped.
TEST_F(ScriptPassTest, NamesCompareWithoutCaseAndUnknownLinesAreSkipped) {
  Run("title=X\nTITLE=Y\n Title=no\nTitle =no\nTitles=no\n; Title=no\n", kPassDialog);
  EXPECT_EQ(ScriptWindow().titles, (std::vector<std::string>{"X", "Y"}));
}

TEST_F(ScriptPassTest, TitleTakesAnEmptyArgument) {
  Run("Title=", kPassDialog);
  EXPECT_EQ(ScriptWindow().titles, std::vector<std::string>{""});
}

// The same lines are read as the license text in one pass and as commands in another, so
// Title=inside sets the title in the dialog pass.
TEST_F(ScriptPassTest, BlockLinesAreAlsoCommands) {
  Run("License\n{\nTitle=inside\n}\n", kPassLicense);
  EXPECT_STREQ(g_settings.licenseText, "Title=inside\r\n");
  Run("License\n{\nTitle=inside\n}\n", kPassDialog);
  EXPECT_EQ(ScriptWindow().titles, std::vector<std::string>{"inside"});
}

TEST_F(ScriptPassTest, LicenseWithoutTitleKeepsTheDialogTitle) {
  // With an empty argument no title is set; the line after it is taken as the block, which runs to
  // the end without braces.
  Run("License=\nagree?\n", kPassLicense);
  EXPECT_TRUE(ScriptWindow().titles.empty());
  EXPECT_STREQ(g_settings.licenseText, "agree?\r\n");
}

TEST_F(ScriptPassTest, SilentValues) {
  struct Case {
    bool fromCommandLine;
    const char* script;
    int mode;
  };
  const Case cases[] = {
      {false, "Silent", 2},          {false, "Silent=", 2},
      {false, "Silent=1", 1},        {false, "Silent=0", 0},
      {false, "Silent=x", 2},        {false, "Silent=1\nSilent=0", 1},  // 1 is final
      {false, "Silent=2\nSilent=0", 0}, {true, "Silent=0", 1},
  };
  for (const Case& c : cases) {
    // The mode starts at 1 when silence came from the command line, otherwise 0.
    g_settings.silentMode = c.fromCommandLine ? 1 : 0;
    g_settings.silentFromCommandLine = c.fromCommandLine;
    // Once 1 is set it stays; 2 can still fall back to 0; a non-numeric value counts as 2; and
    // from the command line Silent=0 leaves 1.
    Run(c.script, kPassSetup);  // Silent acts in every pass
    EXPECT_EQ(g_settings.silentMode, c.mode) << c.script;
  }
}

TEST_F(ScriptPassTest, OverwriteValues) {
  struct Case {
    const char* script;
    bool overwriteAll;
    bool skipAll;
  };
  // A bare Overwrite or 1 means overwrite all, 0 neither, 2 skip all; after 2 a later Overwrite=7
  // changes nothing.
  const Case cases[] = {
      {"Overwrite", true, false},  {"Overwrite=1", true, false}, {"Overwrite=0", false, false},
      {"Overwrite=2", false, true}, {"Overwrite=2\nOverwrite=7", false, true},
  };
  for (const Case& c : cases) {
    // Start from the opposite choice, so that every expected value is a change.
    g_settings.overwriteAll = !c.overwriteAll;
    g_settings.skipAll = !c.skipAll;
    Run(c.script, kPassPresetup);
    EXPECT_EQ(g_settings.overwriteAll, c.overwriteAll) << c.script;
    EXPECT_EQ(g_settings.skipAll, c.skipAll) << c.script;
  }
}

TEST_F(ScriptPassTest, TempModeQuestionForms) {
  struct Case {
    const char* script;
    const char* question;
    const char* title;
  };
  // "\n" escapes are decoded in the question; what follows the comma, or else the at sign, is the
  // title; an at sign followed by nothing stays in the question.
  const Case cases[] = {
      {"TempMode=Install now?\\nSure?,Setup", "Install now?\nSure?", "Setup"},
      {"TempMode=Install now?\\nSure?@Setup", "Install now?\nSure?", "Setup"},
      {"TempMode=Q@T,x", "Q@T", "x"},  // a comma wins over the at sign
      {"TempMode=Q@", "Q@", ""},
      {"TempMode=Only", "Only", ""},
  };
  for (const Case& c : cases) {
    ScriptWindow().Reset();
    Run(c.script, kPassTempFolder);
    ASSERT_EQ(ScriptWindow().questions.size(), 1u) << c.script;
    EXPECT_EQ(ScriptWindow().questions[0].first, c.question) << c.script;
    EXPECT_EQ(ScriptWindow().questions[0].second, c.title) << c.script;
    // Asking the question alone does not end the run.
    EXPECT_EQ(ScriptWindow().ends, 0);
  }
}

// None of the three asks anything: no argument, an empty one, or silence from the command line.
// The run goes on in a fresh folder under the system temp.
TEST_F(ScriptPassTest, TempModeAsksNothingWithoutArgumentOrWhenSilentFromCommandLine) {
  Run("TempMode", kPassTempFolder);
  Run("TempMode=", kPassTempFolder);
  g_settings.silentFromCommandLine = true;
  Run("TempMode=Sure?", kPassTempFolder);
  EXPECT_TRUE(ScriptWindow().questions.empty());
  EXPECT_TRUE(IsRunning());
  // The destination is the folder made for this run.
  EXPECT_EQ(std::filesystem::path(ScriptWindow().destination), std::filesystem::path(systemTemp_.dir() / "TevSFX0"));
  EXPECT_TRUE(std::filesystem::is_directory(ScriptWindow().destination));
}

TEST_F(ScriptPassTest, DecliningTempModeStopsTheRunAndMakesNoFolder) {
  // A queued false answer declines the question.
  ScriptWindow().answers.push_back(false);
  // Declining sets tempDeclined, requests a stop, ends the window once and leaves the destination
  // empty; no folder appears under the temp.
  Run("TempMode=Sure?", kPassTempFolder);
  EXPECT_TRUE(g_settings.tempDeclined);
  EXPECT_EQ(g_runState.stopState, StopState::kStopRequested);
  EXPECT_EQ(ScriptWindow().ends, 1);
  EXPECT_EQ(ScriptWindow().destination, "");
  EXPECT_TRUE(std::filesystem::is_empty(systemTemp_.dir().path()));
}

TEST_F(ScriptPassTest, NoScriptDoesNothing) {
  // Null and empty scripts both pass through without touching the window.
  Run(nullptr, kPassDialog);
  Run("", kPassDialog);
  EXPECT_TRUE(ScriptWindow().titles.empty());
}

}  // namespace
}  // namespace tev
