/*
 * Tests the path helpers. MakeSafePath is run in each form (in place, into a buffer, wide) over
 * fixed and random hostile names, and each result is checked by StaysInside, an independent rule
 * for leaving the destination. Further tests cover name, extension and folder extraction, name
 * validation and repair, reserved device names, volume name numbering, roots, version suffixes and
 * wildcard masks. The last fixture swaps the global lead-byte table for a double-byte code page
 * and restores it afterwards, so trail bytes equal to separators are not taken as separators.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tev {
namespace {

// Each char becomes one code unit unchanged; the tests pass it ASCII names only.
std::u16string ToWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Splits on both separators.
std::vector<std::string> Components(const std::string& path) {
  // Starts with one empty part, so a leading separator gives an empty first component and a
  // doubled separator an empty middle one; StaysInside skips empty parts.
  std::vector<std::string> parts(1);
  for (char c : path) {
    if (c == '\\' || c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// What the file system would need to leave the destination: an absolute or
// drive-relative start, or a component that names the current or a parent
// folder once trailing dots and spaces are dropped.
bool StaysInside(const std::string& path) {
  if (path.empty()) return true;
  if (path[0] == '\\' || path[0] == '/') return false;
  // "X:" at the start is drive-relative, so it counts as leaving even without a separator.
  if (path.size() >= 2 && path[1] == ':') return false;
  for (const std::string& part : Components(path)) {
    // Catches ".", "..", ". ", "..." and ". .." alike, while ".x" and "..x" pass because they hold
    // other characters.
    if (!part.empty() && part[0] == '.' && part.find_first_not_of(". ") == std::string::npos) return false;
  }
  return true;
}

// Runs every form of MakeSafePath: in place without a destination, into its
// own buffer, into another buffer, and the wide form.
std::string SafeNarrow(const std::string& name) {
  std::vector<char> inPlace(name.begin(), name.end());
  inPlace.push_back(0);
  // The in-place form works on inPlace; its result is copied into a string before the vector goes
  // away.
  std::string viaPointer = MakeSafePath(inPlace.data());

  std::vector<char> own(name.begin(), name.end());
  // The buffer holds the name plus a whole path buffer, so writing the result over its own input
  // cannot overrun; that form is capped at kPathBufferSize - 1 characters, hence the cut in the
  // comparison.
  own.resize(name.size() + 1 + kPathBufferSize);
  EXPECT_EQ(MakeSafePath(own.data(), own.data()), own.data());
  EXPECT_EQ(std::string(own.data()), viaPointer.substr(0, kPathBufferSize - 1)) << name;

  std::u16string wideName = ToWide(name);
  std::vector<char16_t> wide(wideName.begin(), wideName.end());
  wide.push_back(0);
  // The wide form must give exactly the narrow result, character for character.
  std::u16string wideResult = MakeSafePath(wide.data());
  EXPECT_EQ(wideResult, ToWide(viaPointer)) << name;
  return viaPointer;
}

// The cases show the rule: a parent-like component and everything before it go ("a\\..\\b\\f" to
// "b\\f"), a lone "." or ". " goes by itself ("a\\.\\b" to "a\\b"), a dot-only last component goes
// without its parent ("a\\b\\.." to "a\\b"), and drive and UNC starts are stripped only at the
// beginning.
TEST(MakeSafePathTest, HostileNames) {
  struct Case {
    const char* name;
    const char* safe;
  } cases[] = {
      {"C:\\dir\\f", "dir\\f"},
      {"\\\\srv\\share\\dir\\f", "dir\\f"},
      {"..\\..\\f", "f"},
      {".\\.\\f", "f"},
      {"a\\..\\b\\f", "b\\f"},
      {".hidden", ".hidden"},
      {"..x", "..x"},
      {"..", ""},
      {"\\\\server\\share", "server\\share"},
      {"...", ""},
      {"...\\f", "f"},
      {".. \\f", "f"},
      {"a\\...\\f", "f"},
      {"a\\.. \\f", "f"},
      {"a\\. \\f", "a\\f"},
      {"a\\.\\b", "a\\b"},
      {"a\\.\\.\\b", "a\\b"},
      {"a\\b\\.", "a\\b"},
      {"a\\b\\..", "a\\b"},
      {"a\\b\\... ", "a\\b"},
      {"a\\..", "a"},
      {"a/b/..", "a/b"},
      {"a\\..\\b\\..", "b"},
      {"a\\b\\..\\..", ""},
      {"a\\b\\.\\..", "a\\b"},
      {".", ""},
      {". ", ""},
      {". \\x", "x"},
      {"a\\. ..\\b", "b"},
      {"/etc/passwd", "etc/passwd"},
      {"\\/\\a", "a"},
      {"a/../b", "b"},
      {"a\\../b", "b"},
      {"a/..\\b", "b"},
      {"C:..\\f", "f"},
      {"C:...", ""},
      {"C:f", "f"},
      {"C:\\..\\..\\x", "x"},
      {"a\\..\\C:\\x", "x"},
      {"a\\..\\\\\\srv\\share\\x", "x"},
      {"D:\\\\srv\\share\\x", "x"},
      {"\\\\?\\C:\\x", "x"},
      {"\\\\.\\C:\\x", "x"},
      {"\\\\srv/share/x", "srv/share/x"},
      {"C:D:E:x", "x"},
      {"a\\\\b", "a\\\\b"},
      {"a.\\b", "a.\\b"},
      {"a\\b\\", "a\\b\\"},
      {"a\\C:\\x", "a\\C:\\x"},  // no longer a drive; the colon repair handles it
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string safe = SafeNarrow(c.name);
    EXPECT_EQ(safe, c.safe) << c.name;
    // Beyond the exact expectation, every result must also pass the independent StaysInside rule.
    EXPECT_TRUE(StaysInside(safe)) << c.name;
  }
}

TEST(MakeSafePathTest, RandomHostileCompositionsStayInside) {
  // Pieces mix separators, drive and UNC starts, colons and dot runs; the fixed seed makes each
  // run produce the same 3000 names, of 1 to 8 pieces.
  const char* pieces[] = {"..", "...", ".. ", ".", ". ", "\\", "/", "C:", "\\\\", "srv", "a", ".x", ":", "x.."};
  std::mt19937 random(12345);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    int count = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) name += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    std::string safe = SafeNarrow(name);
    ASSERT_TRUE(StaysInside(safe)) << "'" << name << "' -> '" << safe << "'";
  }
}

TEST(MakeSafePathTest, DestinationKeepsAtMost1023Characters) {
  std::string longName(1100, 'a');
  // Eight spare bytes are filled with '#' so any write past the terminator's place would show.
  char dst[kPathBufferSize + 8];
  std::memset(dst, '#', sizeof dst);
  std::vector<char> name(longName.begin(), longName.end());
  name.push_back(0);
  MakeSafePath(name.data(), dst);
  EXPECT_EQ(std::string(dst), longName.substr(0, 1023));
  // The terminator sits at index 1023; index 1024 keeps its fill, so nothing was written beyond.
  EXPECT_EQ(dst[1024], '#');

  // The cut must not leave a `.` component behind.
  std::string dotted = std::string(1021, 'b') + "\\.x";
  // 1021 b's plus "\\.x" make 1024 characters; a cut at 1023 would leave "\\." at the end, so the
  // separator goes with it.
  std::vector<char> dottedName(dotted.begin(), dotted.end());
  dottedName.push_back(0);
  MakeSafePath(dottedName.data(), dst);
  EXPECT_EQ(std::string(dst), std::string(1021, 'b'));
  // Nor a parent reference: only that last component goes.
  dotted = std::string(1020, 'b') + "\\..x";
  // 1020 b's plus "\\..x" would cut to end in "\\.."; only that component is removed, not the
  // folder before it.
  dottedName.assign(dotted.begin(), dotted.end());
  dottedName.push_back(0);
  MakeSafePath(dottedName.data(), dst);
  EXPECT_EQ(std::string(dst), std::string(1020, 'b'));

  // The "C:\\" prefix is removed before the 1023-character cut, so all 1023 characters kept are
  // a's.
  std::u16string wideName = ToWide("C:\\" + longName);
  std::vector<char16_t> wide(wideName.begin(), wideName.end());
  wide.push_back(0);
  char16_t wideDst[kPathBufferSize];
  MakeSafePath(wide.data(), wideDst);
  EXPECT_EQ(std::u16string(wideDst), ToWide(longName.substr(0, 1023)));
}

TEST(PathTest, NamePart) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:name", "name"}, {"C:", ""}, {"dir\\", ""}, {"name", "name"}, {"a/b\\c", "c"},
      {"", ""},           {"\\x", "x"}, {"C:\\d\\n.t", "n.t"},
  };
  // GetNamePart returns a pointer into its argument, after the last separator or a drive colon; a
  // trailing separator or bare "C:" gives an empty name.
  for (const Case& c : cases) {
    EXPECT_STREQ(GetNamePart(c.path), c.name) << c.path;
    std::u16string wide = ToWide(c.path);
    EXPECT_EQ(std::u16string(GetNamePart(wide.c_str())), ToWide(c.name)) << c.path;
  }
}

TEST(PathTest, ExtensionAndWildcards) {
  // The extension is searched in the name part only: "a.b\\c" has a dot only in its folder and
  // gets null, and HasExtension compares the whole extension, ignoring case.
  EXPECT_STREQ(GetExtension("a\\b.tar.gz"), ".gz");
  EXPECT_EQ(GetExtension("a.b\\c"), nullptr);
  EXPECT_STREQ(GetExtension("name."), ".");
  EXPECT_TRUE(HasExtension("setup.EXE", "exe"));
  EXPECT_FALSE(HasExtension("setup.exe2", "exe"));
  EXPECT_FALSE(HasExtension("setup", "exe"));
  EXPECT_STREQ(GetLastChar("abc"), "c");
  const char* empty = "";
  EXPECT_EQ(GetLastChar(empty), empty);

  // A non-empty wide name decides; a null or empty one leaves the narrow name to decide, as "a?"
  // with u"" shows.
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_TRUE(HasWildcards("a", u"?"));
  EXPECT_FALSE(HasWildcards("a*", u"a"));  // the wide name decides
  EXPECT_TRUE(HasWildcards("a?", u""));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
}

TEST(PathTest, FolderParts) {
  struct Case {
    const char* path;
    const char* folder;   // CopyFolderPart
    const char* removed;  // RemoveNamePart
  } cases[] = {
      {"dir\\name", "dir\\", "dir"},  {"dir\\", "dir\\", "dir"},  {"\\name", "\\", "\\"},
      {"X:name", "X:", "X:"},         {"X:\\name", "X:\\", "X:\\"}, {"name", "", ""},
      {"a\\b\\c", "a\\b\\", "a\\b"}, {"", "", ""},
  };
  // CopyFolderPart keeps the trailing separator; RemoveNamePart drops it too, except where it is
  // the root ("\\name" and "X:\\name" keep theirs).
  for (const Case& c : cases) {
    char folder[kPathBufferSize];
    CopyFolderPart(c.path, folder, sizeof folder);
    EXPECT_STREQ(folder, c.folder) << c.path;
    char path[kPathBufferSize];
    std::strcpy(path, c.path);
    RemoveNamePart(path);
    EXPECT_STREQ(path, c.removed) << c.path;
  }
}

TEST(PathTest, ValidAndRepairedNames) {
  struct Case {
    const char* name;
    bool valid;
    const char* repaired;
  } cases[] = {
      {"C:\\a\\b", true, "C:\\a\\b"},  {"C:\\a:b", false, "C:\\a_b"}, {"a<b>:c", false, "a_b__c"},
      {"", false, ""},                 {"a\tb", false, "a_b"},        {"q?\"*|", false, "q____"},
      {"a:", true, "a:"},              {"ab:", false, "ab_"},
  };
  // A colon is valid only as the second character after one letter ("a:" yes, "ab:" no); each
  // forbidden or control character is repaired to '_', and an empty name stays empty and invalid.
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name;
    char name[64];
    std::strcpy(name, c.name);
    RepairFileName(name);
    EXPECT_STREQ(name, c.repaired) << c.name;
    // The empty name is skipped: repair leaves it empty, which stays invalid.
    if (name[0]) {
      EXPECT_TRUE(IsValidFileName(name)) << c.name;
    }
  }
}

TEST(PathTest, DeviceNamesAndColons) {
  struct Case {
    const char* name;
    const char* repaired;  // equal to name when nothing is reserved
  } cases[] = {
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"a\\Nul", "a\\_Nul"},
      {"a/aux.tar.gz/b", "a/_aux.tar.gz/b"},
      {"COM1", "_COM1"},
      {"lpt9.x", "_lpt9.x"},
      {"CONIN$", "_CONIN$"},
      {"conout$.log", "_conout$.log"},
      {"dir\\clock$", "dir\\_clock$"},
      {"CON.", "_CON."},
      {"CON  ", "_CON  "},
      {"prn .txt", "_prn .txt"},
      {"x\\PRN\\AUX:y", "x\\_PRN\\AUX_y"},
      {"a:b\\c:d", "a_b\\c_d"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"CONX", "CONX"},
      {"xCON", "xCON"},
      {"console\\nul2", "console\\nul2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A case counts as reserved exactly when repair is expected to change it.
    bool reserved = std::strcmp(c.name, c.repaired) != 0;
    EXPECT_EQ(HasDeviceNameOrColon(c.name), reserved) << c.name;
    char name[64];
    std::strcpy(name, c.name);
    // Every case fits the 64-byte buffer, so repair must succeed and leave nothing reserved;
    // matching ignores case and takes in extensions and trailing dots or spaces, while COM0,
    // COM10, CONX and xCON stay as they are.
    ASSERT_TRUE(RepairDeviceNameOrColon(name, sizeof name)) << c.name;
    EXPECT_STREQ(name, c.repaired) << c.name;
    EXPECT_FALSE(HasDeviceNameOrColon(name)) << c.name;

    std::u16string wide = ToWide(c.name);
    EXPECT_EQ(HasDeviceNameOrColon(wide.c_str()), reserved) << c.name;
    char16_t wideName[64] = {};
    std::copy(wide.begin(), wide.end(), wideName);
    ASSERT_TRUE(RepairDeviceNameOrColon(wideName, 64)) << c.name;
    EXPECT_EQ(std::u16string(wideName), ToWide(c.repaired)) << c.name;
  }
  // "a\\CON" fills its 6 bytes; the '_' prefix would need 7, so repair fails and leaves the name
  // untouched.
  char tight[] = "a\\CON";
  EXPECT_FALSE(RepairDeviceNameOrColon(tight, sizeof tight));
  EXPECT_STREQ(tight, "a\\CON");
}

TEST(VolumeNameTest, FindsTheNumber) {
  struct Case {
    const char* name;
    size_t digit;
  } cases[] = {{"name.part01.tev", 10}, {"name.part3.tev", 9}, {"vol1.tev", 3}, {"a.b12c3.tev", 4}, {"x", 0}};
  // The pointer lands on the last digit of a run: for "a.b12c3.tev" that is the 2 of 12, not the
  // 3; with no digits it is the name itself.
  for (const Case& c : cases) EXPECT_EQ(FindVolumeNumber(c.name) - c.name, static_cast<ptrdiff_t>(c.digit)) << c.name;
}

TEST(VolumeNameTest, Advances) {
  struct Case {
    const char* name;
    bool oldNumbering;
    const char* next;  // null: refused
  } cases[] = {
      {"setup.exe", true, "setup.t00"},
      {"setup.part1.exe", false, "setup.part2.tev"},
      {"name.part1.tev", false, "name.part2.tev"},
      {"name.part9.tev", false, "name.part10.tev"},
      {"name.part99.tev", false, "name.part100.tev"},
      {"name.part09.tev", false, "name.part10.tev"},
      {"9.tev", false, "10.tev"},
      {"vol1", false, "vol2.tev"},
      {"name.SFX", true, "name.t00"},
      {"name.", true, "name.t00"},
      {"name.t00", true, "name.t01"},
      {"name.t09", true, "name.t10"},
      {"name.t99", true, "name.u00"},
      {"name.999", true, "name.A00"},
      {"name.z99", true, nullptr},
      {"name.Z99", true, nullptr},
      {"name.rar5", true, "name.r00"},
  };
  // New numbering carries and widens ("part99" to "part100", "part09" to "part10") and ends in
  // ".tev"; old numbering carries into the letter ("t99" to "u00", "999" to "A00") and refuses
  // "z99" and "Z99", leaving the name unchanged.
  for (const Case& c : cases) {
    char name[64];
    std::strcpy(name, c.name);
    EXPECT_EQ(AdvanceVolumeName(name, sizeof name, c.oldNumbering), c.next != nullptr) << c.name;
    EXPECT_STREQ(name, c.next ? c.next : c.name) << c.name;
  }
}

TEST(VolumeNameTest, NeverWritesPastItsBuffer) {
  // Appending ".tev" and then a carry would reach 1024 characters.
  std::string base = std::string(1018, 'a') + "9";
  // The buffer is far larger than needed, so the refusal below comes from the path length limit;
  // bytes past the terminator are '#' to show nothing was written there.
  std::vector<char> name(base.begin(), base.end());
  name.resize(kPathBufferSize + 16, '#');
  name[base.size()] = 0;
  EXPECT_FALSE(AdvanceVolumeName(name.data(), name.size(), false));
  EXPECT_EQ(std::string(name.data()), base);
  EXPECT_EQ(name[base.size() + 1], '#');

  // "part9.tev" plus terminator fill all 10 bytes; "part10.tev" needs 11, which the next buffer
  // has.
  char small[10] = "part9.tev";  // the carry needs one more byte
  EXPECT_FALSE(AdvanceVolumeName(small, sizeof small, false));
  EXPECT_STREQ(small, "part9.tev");
  char shortExtension[5] = "a.x";  // "a.x00" needs 6 bytes
  EXPECT_FALSE(AdvanceVolumeName(shortExtension, sizeof shortExtension, true));
  char fits[11] = "part9.tev";
  EXPECT_TRUE(AdvanceVolumeName(fits, sizeof fits, false));
  EXPECT_STREQ(fits, "part10.tev");
}

TEST(PathTest, SlashesRootsAndDrives) {
  char path[] = "a/b\\c/";
  EXPECT_EQ(SlashesToBackslashes(path), path);
  EXPECT_STREQ(path, "a\\b\\c\\");
  char dst[8];
  EXPECT_STREQ(SlashesToBackslashes("x/y", dst, sizeof dst), "x\\y");
  std::memset(dst, '#', sizeof dst);
  // "12345678" needs 9 bytes in an 8-byte buffer, so the copy yields an empty string rather than a
  // cut one, and still returns dst.
  EXPECT_EQ(SlashesToBackslashes("12345678", dst, sizeof dst), dst);
  EXPECT_STREQ(dst, "");

  EXPECT_TRUE(IsDriveLetterPath("c:\\x"));
  EXPECT_TRUE(IsDriveLetterPath("Z:"));
  EXPECT_FALSE(IsDriveLetterPath("1:"));
  EXPECT_FALSE(IsDriveLetterPath("c"));
  EXPECT_FALSE(IsDriveLetterPath(""));

  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"c:\\dir\\f", "c:\\"},
      {"C:", "C:\\"},
      {"\\\\server\\share\\dir", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", ""},
      {"\\dir", ""},
      {"dir", ""},
  };
  // A drive root gains a backslash ("C:" to "C:\\"); a UNC root keeps one only when the path has
  // it, and a server without a share gives nothing.
  for (const Case& c : cases) {
    char root[kPathBufferSize];
    GetPathRoot(c.path, root, sizeof root);
    EXPECT_STREQ(root, c.root) << c.path;
  }
}

// The number after the last ';' is read from its leading digits ("3x" gives 3) and is cut off only
// when the third argument is true; a wide name supplies the number (7 while the narrow "f;" has
// none) and both names are cut.
TEST(PathTest, VersionSuffix) {
  char name[32] = "file.txt;12";
  EXPECT_EQ(TakeVersionSuffix(name, nullptr, false), 12u);
  EXPECT_STREQ(name, "file.txt;12");
  EXPECT_EQ(TakeVersionSuffix(name, nullptr, true), 12u);
  EXPECT_STREQ(name, "file.txt");

  char several[] = "a;b;3x";
  EXPECT_EQ(TakeVersionSuffix(several, nullptr, true), 3u);
  EXPECT_STREQ(several, "a;b");
  char none[] = "plain";
  EXPECT_EQ(TakeVersionSuffix(none, nullptr, true), 0u);

  char narrow[] = "f;";
  char16_t wide[] = u"f;7";
  EXPECT_EQ(TakeVersionSuffix(narrow, wide, true), 7u);
  EXPECT_STREQ(narrow, "f");
  EXPECT_EQ(std::u16string(wide), u"f");
}

TEST(MaskTest, WildcardMatch) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "abc", true},      {"*.*", "a.b", true},        {"*.", "abc", true},
      {"*.", "abc.", true},      {"*.", "abc.d", false},      {"a*?", "a", false},
      {"a*?", "ab", true},       {"*", "", true},             {"?", "", false},
      {"a?c", "ABC", true},      {"abc.", "abc", true},       {"abc.*", "abc", true},
      {"*.txt", "a.TXT", true},  {"*.txt", "a.txt.gz", false}, {"*.txt", "abc", false},
      {"*.t?t", "a.b.txt", true}, {"*a*b", "xaxb", true},     {"*a*b", "xaxbx", false},
      {"abc", "abd", false},     {"abc", "ab", false},
  };
  // Matching ignores case; "*." accepts names without an extension or ending in a dot, and "abc."
  // and "abc.*" both accept "abc".
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(MaskTest, MatchNameToMask) {
  struct Case {
    const char* mask;
    const char* path;
    bool match;
  } cases[] = {
      {"dir", "dir\\file", true},
      {"dir", "dir", true},
      {"dir", "dirx\\file", false},
      {"DIR", "dir/file", true},
      {"dir\\", "dir\\x", true},
      {"*", "a\\b\\c", true},
      {"*", "a\\__TEV_x", false},
      {"*", "__tev", true},
      {"*", "__tev_\\x", true},
      {"*.*", "a\\__Tev_b.txt", false},
      {"dir\\*.txt", "dir\\a.txt", true},
      {"dir\\*.txt", "dir\\sub\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false},
      {"d*\\a", "dx\\a", true},
      {"dir\\a.txt", "DIR\\A.TXT", true},
      {"dir\\a.txt", "dir\\sub\\a.txt", false},
      {"abcdef", "abc", false},
  };
  // A mask without wildcards matches the path or anything under it as a folder, not a longer name
  // ("dirx"); a wildcard mask rejects a name part starting with "__tev_" in any case, though
  // "__tev" itself or such a folder still matches.
  for (const Case& c : cases) EXPECT_EQ(MatchNameToMask(c.mask, c.path), c.match) << c.mask << " " << c.path;
}

// A double-byte ANSI code page whose lead bytes are 0x81..0x9F: trail bytes
// may equal `\`, `|` and `.`.
class DoubleBytePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is global state shared by every path function, so TearDown must rebuild it for
    // later tests.
    for (int i = 0; i < 256; ++i) g_leadByteTable.isLead[i] = (i >= 0x81 && i <= 0x9F) ? 1 : 0;
    g_leadByteTable.multiByte = 1;
  }
  void TearDown() override { BuildLeadByteTable(); }
};

TEST_F(DoubleBytePathTest, TrailBytesAreNotSeparators) {
  // Bytes: 0 d, 1 \, 2-3 one character, 4 a, 5 ., 6-7 one character; the 0x5C bytes at 3 and 7 are
  // trail bytes, giving name at 2, extension at 5 and last character at 6.
  const char* path = "d\\\x81\x5C" "a.\x82\x5C";
  EXPECT_EQ(GetNamePart(path), path + 2);
  EXPECT_EQ(GetExtension(path), path + 5);
  EXPECT_EQ(GetLastChar(path), path + 6);

  // The first '|' is the trail of 0x81 and stays; only the second is replaced.
  char repaired[] = "\x81|a|";
  RepairFileName(repaired);
  EXPECT_STREQ(repaired, "\x81|a_");
  EXPECT_TRUE(IsValidFileName("\x81|"));

  char safe[] = "\x81\\..\\f";  // no parent reference: the backslash is a trail byte
  EXPECT_STREQ(MakeSafePath(safe), "\x81\\..\\f");
}

TEST_F(DoubleBytePathTest, CutCharactersStopAtTheTerminator) {
  const char* cut = "a\x81";
  // The lead byte at 1 is followed by the terminator, so NextChar stops there instead of stepping
  // past it.
  EXPECT_EQ(NextChar(cut + 1), cut + 2);
  EXPECT_EQ(GetLastChar(cut), cut + 1);
  std::string longName(1022, 'a');
  // 1022 a's plus a two-byte character make 1024 bytes; the cut at 1023 would split it, so the
  // lead byte is dropped as well.
  longName += "\x81\x5C";  // the cut falls inside this character
  std::vector<char> name(longName.begin(), longName.end());
  name.push_back(0);
  char dst[kPathBufferSize];
  MakeSafePath(name.data(), dst);
  EXPECT_EQ(std::string(dst), std::string(1022, 'a'));
}

}  // namespace
}  // namespace tev
