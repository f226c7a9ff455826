/*
 * Drives Extractor end to end on archives built in memory with TestArchive. It checks the written
 * files, the notices and error lines kept by Fake(), and the code kept by ErrorState. Each test
 * resets Fake(), saves the archive into a temporary folder, extracts with the mask "*" into Dest()
 * and inspects the results. AllFiles() lists the whole temporary tree, so anything written outside
 * Dest() fails a comparison. Tests that expect the process to end use EXPECT_EXIT, which runs its
 * block in a child process, so answers and read faults set inside it stay out of the parent.
 * VolumeTest adds a builder for a three-volume set whose middle entry spans every volume.
 */
#include "extract/extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/error_state.h"
#include "support/fake_report.h"
#include "support/read_faults.h"
#include "support/temp_dir.h"
#include "support/test_archive.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::Crc32Of;
using testing::EntryBlock;
using testing::Fake;
using testing::TempDir;
using testing::TestArchive;

class ExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake().Reset();
    fs::create_directories(Dest());
  }

  // The destination sits two levels down, so an escape by `..` would show.
  std::string Dest() const { return dir_ / "a/b/out"; }
  std::string Out(const std::string& name) const { return Dest() + "/" + name; }

  // The default name test.tev is why the saved archive shows up in AllFiles() listings.
  std::string Save(const TestArchive& archive, const std::string& name = "test.tev") {
    std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes.data()), archive.bytes.size());
    return path;
  }

  // Extracts one archive into Dest() with the mask "*"; returns the count.
  int Extract(const std::string& archivePath) {
    ExtractOptions options;
    options.fileMasks.AddString("*");
    options.archiveNames.AddString(archivePath.c_str());
    // The destination is passed with a trailing separator.
    std::string dest = Dest() + "/";
    std::snprintf(options.destPath, sizeof options.destPath, "%s", dest.c_str());
    Extractor extractor;
    extractor.ExtractAll(options);
    return extractor.extractedCount;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::vector<std::string> Errors() const { return Fake().ErrorLines(); }
  // Notices are the log lines not flagged as errors, in logging order; tests index them by
  // position.
  std::vector<std::string> Notices() const {
    std::vector<std::string> lines;
    for (const auto& line : Fake().log)
      if (!line.isError) lines.push_back(line.text);
    return lines;
  }
  // Everything under the temporary folder, outside the destination included.
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> names;
    // Paths are relative to the temporary root and sorted, so the saved archive appears as
    // test.tev beside everything under a/b/out.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir_.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(ExtractorTest, ExtractsFilesFoldersTimesAndAttributes) {
  EntryBlock readOnly;
  readOnly.name = "docs\\locked.txt";
  readOnly.data = "keep me";
  // With this attribute value the extracted file must lose owner write permission. The checks
  // below compare it against the writable readme.
  readOnly.attributes = 0x21;
  TestArchive a;
  a.Marker().MainHead().Folder("docs").StoredFile("docs\\readme.txt", "hello\n").Entry(readOnly);
  a.StoredFile("empty", "").StoredFile("deep/er/file.bin", std::string("\0\1\2", 3)).End();
  // Five entries are counted, the folder among them. deep/er has no entry of its own and is
  // created on the way to file.bin.
  EXPECT_EQ(Extract(Save(a)), 5);
  EXPECT_EQ(ErrorState::Code(), 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Read(Out("docs/readme.txt")), "hello\n");
  EXPECT_EQ(Read(Out("docs/locked.txt")), "keep me");
  EXPECT_EQ(Read(Out("deep/er/file.bin")), std::string("\0\1\2", 3));
  EXPECT_TRUE(fs::is_regular_file(Out("empty")));
  // An empty entry still yields a file, of size zero.
  EXPECT_EQ(fs::file_size(Out("empty")), 0u);
  EXPECT_EQ((fs::status(Out("docs/locked.txt")).permissions() & fs::perms::owner_write), fs::perms::none);
  EXPECT_NE((fs::status(Out("docs/readme.txt")).permissions() & fs::perms::owner_write), fs::perms::none);
  // The file time 0x5A6B3C21 is a local time: 2025-03-11 07:33:02.
  // A folder keeps its time although files were written into it afterwards.
  for (const char* name : {"docs/readme.txt", "docs"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(stat(Out(name).c_str(), &st), 0);
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    // Each field is cut from the packed value with fixed shifts: the year from bits 25 upward plus
    // 1980, the hour from bits 11 to 15 and the minute from bits 5 to 10 of the low half. So
    // (0x3C21 >> 11) & 0x1F gives 7 and (0x3C21 >> 5) & 0x3F gives 33.
    EXPECT_EQ(local.tm_year + 1900, 1980 + (0x5A6B3C21 >> 25));
    EXPECT_EQ(local.tm_hour, (0x3C21 >> 11) & 0x1F);
    EXPECT_EQ(local.tm_min, (0x3C21 >> 5) & 0x3F);
    EXPECT_EQ(local.tm_sec, 2);
  }
  // The folder entry comes first in the archive, so it is announced first.
  EXPECT_EQ(Notices()[0], "Extracting docs");
}

// Hostile names land inside the destination, device names and colons are
// repaired, and a name with nothing left is reported instead of dropped.
TEST_F(ExtractorTest, NamesStayInsideTheDestination) {
  struct Case {
    std::string stored;
    std::string landed;
  };
  // Each stored name gets its expected landed name as content, so a file at the right place with
  // the right content proves that one mapping. The cases cover parent steps, a drive prefix, a UNC
  // prefix, leading separators, a device name given a leading underscore, and a colon turned into
  // an underscore.
  const Case cases[] = {
      {"..\\..\\parent.txt", "parent.txt"},  {"C:\\drive.txt", "drive.txt"},
      {"\\\\srv\\share\\unc.txt", "unc.txt"}, {"\\leading.txt", "leading.txt"},
      {"/slash.txt", "slash.txt"},           {"x\\..\\..\\..\\up.txt", "up.txt"},
      {"aux.h", "_aux.h"},                    {"12:30.log", "12_30.log"},
      {"..\\...\\dots.txt", "dots.txt"},
  };
  TestArchive a;
  a.Marker().MainHead();
  for (const Case& c : cases) a.StoredFile(c.stored, c.landed);
  EntryBlock utf8;  // the same escape in the UTF-8 name form
  utf8.name = "..\\..\\w\xC3\xA9.txt";
  utf8.flags = 0x8000 | 0x0200;
  utf8.data = "wide";
  // A name of only ".." keeps nothing once parent steps are removed. It is reported as "Cannot
  // create .." with code 9 and written nowhere.
  a.Entry(utf8).StoredFile("..", "nothing left").End();
  Extract(Save(a));
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(Read(Out(c.landed)), c.landed) << c.stored;
    expected.push_back("a/b/out/" + c.landed);
  }
  expected.push_back("a/b/out/w\xC3\xA9.txt");
  expected.push_back("test.tev");
  std::sort(expected.begin(), expected.end());
  // The exact comparison over the whole temporary tree fails if any file lands in a or a/b instead
  // of out.
  EXPECT_EQ(AllFiles(), expected);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Cannot create .."});
  EXPECT_EQ(ErrorState::Code(), 9);
}

TEST_F(ExtractorTest, TooLongNamesAreReportedAndTheRestExtracted) {
  EntryBlock huge;  // a Unicode name field past the 4095 bytes the reader takes
  huge.name = std::string(5000, 'u');
  huge.flags = 0x8000 | 0x0200;
  TestArchive a;
  // The 1100-byte stored name cannot be created, and the 5000-byte Unicode name is refused as
  // well. Both errors come in archive order, and after.txt is still extracted.
  a.Marker().MainHead().StoredFile(std::string(1100, 'n'), "x").Entry(huge);
  a.StoredFile("after.txt", "after").End();
  Extract(Save(a));
  ASSERT_EQ(Errors().size(), 2u);
  // rfind with start position 0 can only match at the very beginning, so this checks that the line
  // starts with the given prefix.
  EXPECT_EQ(Errors()[0].rfind("Cannot create nnnn", 0), 0u);
  EXPECT_EQ(Errors()[1].rfind("Cannot create uuuu", 0), 0u);
  EXPECT_EQ(ErrorState::Code(), 9);
  EXPECT_EQ(Read(Out("after.txt")), "after");
}

TEST_F(ExtractorTest, DataChecksumFailureDeletesTheFile) {
  EntryBlock bad;
  bad.name = "bad.txt";
  bad.data = "damaged";
  // With unpackedFromData off, the size and checksum are set by hand; the checksum of another text
  // forces a failure.
  bad.unpackedFromData = false;
  bad.unpackedSize = 7;
  bad.fileChecksum = Crc32Of("original");
  TestArchive a;
  a.Marker().MainHead().Entry(bad).StoredFile("good.txt", "fine").End();
  Extract(Save(a));
  EXPECT_EQ(Errors(), std::vector<std::string>{"CRC failed in bad.txt"});
  EXPECT_EQ(ErrorState::Code(), 3);
  // The failed file is removed, and the entry after it is still extracted.
  EXPECT_FALSE(fs::exists(Out("bad.txt")));
  EXPECT_EQ(Read(Out("good.txt")), "fine");
}

TEST_F(ExtractorTest, StatedSizeDecidesTheOutputLength) {
  // More packed bytes than the unpacked size: exactly the stated size is written.
  EntryBlock longer;
  longer.name = "cut.txt";
  longer.data = "0123456789";
  longer.unpackedFromData = false;
  longer.unpackedSize = 4;
  longer.fileChecksum = Crc32Of("0123");
  // Fewer bytes than stated: the preallocated file keeps no zero tail.
  EntryBlock shorter;
  shorter.name = "short.txt";
  shorter.data = "abc";
  shorter.unpackedFromData = false;
  shorter.unpackedSize = 100;
  shorter.fileChecksum = Crc32Of("abc");
  TestArchive a;
  a.Marker().MainHead().Entry(longer).Entry(shorter).End();
  Extract(Save(a));
  EXPECT_EQ(Read(Out("cut.txt")), "0123");
  EXPECT_EQ(Read(Out("short.txt")), "abc");
  // Both cases finish with code 0, including the shortfall of short.txt.
  EXPECT_EQ(ErrorState::Code(), 0);
}

// Only kept.txt is extracted. Two entries fail as unknown methods, while the versioned name, the
// label entry and __tev_hidden are left out with neither notice nor error. The run ends with code
// 1.
TEST_F(ExtractorTest, EntriesThatAreNotExtracted) {
  EntryBlock packed;
  packed.name = "packed.bin";
  packed.method = 0x33;
  packed.unpackVersion = 20;
  packed.data = "compressed bytes";
  EntryBlock oldCipher;
  oldCipher.name = "old.bin";
  oldCipher.flags = 0x8000 | 0x0004;
  oldCipher.unpackVersion = 20;
  oldCipher.data = std::string(16, 'e');
  EntryBlock versioned;
  versioned.name = "file.txt;2";
  versioned.flags = 0x8000 | 0x0800;
  versioned.data = "older";
  EntryBlock label;
  label.name = "LABEL";
  label.attributes = 0x08;
  TestArchive a;
  a.Marker().MainHead().Entry(packed).Entry(oldCipher).Entry(versioned).Entry(label);
  a.StoredFile("__tev_hidden", "hidden").StoredFile("kept.txt", "kept").End();
  // old.bin still fails as an unknown method even with a password at hand.
  Fake().passwords = {"pw"};
  EXPECT_EQ(Extract(Save(a)), 1);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Unknown method in packed.bin", "Unknown method in old.bin"}));
  EXPECT_EQ(ErrorState::Code(), 1);
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"a/b/out/kept.txt", "test.tev"}));
  // The notices show that the two failing entries were announced before they failed.
  EXPECT_EQ(Notices(),
            (std::vector<std::string>{"Extracting packed.bin", "Extracting old.bin", "Extracting kept.txt"}));
}

// In a solid archive every entry's data is passed through: __tev_skip is only skipped and the
// 300-character name cannot be created, yet three.txt after them still comes out right. The failed
// creation is what sets code 9.
TEST_F(ExtractorTest, SolidArchiveDecodesWhatItDoesNotWrite) {
  TestArchive a;
  a.Marker().MainHead(0x0008);
  a.StoredFile("one.txt", "1").StoredFile("__tev_skip", "s", 0x8010);
  a.StoredFile(std::string(300, 'L') + ".txt", "cannot be created", 0x8010);
  a.StoredFile("three.txt", "3", 0x8010).End();
  Extract(Save(a));
  EXPECT_EQ(Read(Out("one.txt")), "1");
  EXPECT_EQ(Read(Out("three.txt")), "3");
  EXPECT_EQ(Notices()[1], "Skipping __tev_skip");
  EXPECT_EQ(Notices()[2], "Extracting " + std::string(300, 'L') + ".txt");
  EXPECT_EQ(ErrorState::Code(), 9);
}

TEST_F(ExtractorTest, AuthenticityInformationEndsTheExtraction) {
  // Each variant puts a different block between two files. In all three the first file is written,
  // the second never is, and the code stays 0.
  for (int variant = 0; variant < 3; ++variant) {
    Fake().Reset();
    TestArchive a;
    a.Marker().MainHead().StoredFile("first" + std::to_string(variant), "1");
    if (variant == 0) a.Block(0x76, 0, "info");
    if (variant == 1) a.Block(0x79, 0, "signature");
    if (variant == 2) a.Service("AV", "av data");
    a.StoredFile("second" + std::to_string(variant), "2").End();
    Extract(Save(a));
    EXPECT_TRUE(fs::exists(Out("first" + std::to_string(variant))));
    EXPECT_FALSE(fs::exists(Out("second" + std::to_string(variant)))) << variant;
    EXPECT_EQ(ErrorState::Code(), 0);
  }
}

TEST_F(ExtractorTest, ArchiveLevelFailures) {
  struct Case {
    std::string name;
    std::string content;
    int code;
    std::vector<std::string> errors;
  };
  // The extension decides the outcome for a file that is not an archive: code 1 under .tev, code 0
  // under .exe. A missing file gives code 6 with one error.
  const Case cases[] = {
      {"missing.tev", "", 6, {"Cannot open " + (dir_ / "missing.tev")}},
      {"plain.tev", "not an archive at all", 1, {}},
      {"plain.exe", "not an archive at all", 0, {}},
  };
  for (const Case& c : cases) {
    Fake().Reset();
    std::string path = dir_ / c.name;
    // Empty content means no file is written, which is how the missing case arises.
    if (!c.content.empty()) std::ofstream(path) << c.content;
    ExtractOptions options;
    options.fileMasks.AddString("*");
    options.archiveNames.AddString(path.c_str());
    Extractor extractor;
    // arcName is filled by hand because ExtractOneArchive is called directly, outside ExtractAll.
    std::snprintf(extractor.arcName, sizeof extractor.arcName, "%s", path.c_str());
    extractor.ExtractOneArchive(options);
    EXPECT_EQ(Errors(), c.errors) << c.name;
    EXPECT_EQ(ErrorState::Code(), c.code) << c.name;
    // Nothing extracted over the whole run is a warning on top.
    extractor.ExtractAll(options);
    // ExtractAll runs the same archive again. A code already set stays as it is, and only 0
    // becomes 1.
    EXPECT_EQ(ErrorState::Code(), c.code == 0 ? 1 : c.code) << c.name;
  }
}

TEST_F(ExtractorTest, ExistingFilesAndFolders) {
  std::ofstream(Out("keep.txt")) << "old";
  std::ofstream(Out("replace.txt")) << "old";
  std::ofstream(Out("rename.txt")) << "old";
  std::ofstream(Out("blocker")) << "a file where a folder goes";
  std::ofstream(Out("locked.txt")) << "old";
  // locked.txt is made read-only for its owner, yet it reads back as new after a yes answer.
  fs::permissions(Out("locked.txt"), fs::perms::owner_read);
  fs::create_directories(Out("existing"));
  // The results below pair these answers with entries. keep.txt keeps its old content after a no,
  // and replace.txt takes the new content after a yes. rename.txt is left alone, with the new data
  // going under the name from renames.
  Fake().overwriteAnswers = {'N', 'Y', 'R', 'N', 'Y'};
  Fake().renames = {"renamed.txt"};
  TestArchive a;
  a.Marker().MainHead().StoredFile("keep.txt", "new").StoredFile("replace.txt", "new");
  a.StoredFile("rename.txt", "new").Folder("blocker").Folder("existing").StoredFile("locked.txt", "new").End();
  EXPECT_EQ(Extract(Save(a)), 5);
  EXPECT_EQ(Read(Out("locked.txt")), "new");
  EXPECT_EQ(Read(Out("keep.txt")), "old");
  EXPECT_EQ(Read(Out("replace.txt")), "new");
  EXPECT_EQ(Read(Out("rename.txt")), "old");
  EXPECT_EQ(Read(Out("renamed.txt")), "new");
  // The file standing where the folder goes stays a file. The failed folder creation is the only
  // error, with code 9.
  EXPECT_TRUE(fs::is_regular_file(Out("blocker")));
  EXPECT_EQ(Errors(), std::vector<std::string>{"Cannot create folder " + Out("blocker")});
  EXPECT_EQ(ErrorState::Code(), 9);
}

TEST_F(ExtractorTest, CancelInTheOverwriteQuestionEndsTheRun) {
  std::ofstream(Out("f.txt")) << "old";
  TestArchive a;
  a.Marker().MainHead().StoredFile("f.txt", "new").End();
  std::string path = Save(a);
  // The answer 'C' is set inside the EXPECT_EXIT block, so it applies only to the child. It ends
  // the child with code 255, and f.txt keeps its old content.
  EXPECT_EXIT(
      {
        Fake().overwriteAnswers = {'C'};
        Extract(path);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(Read(Out("f.txt")), "old");
}

TEST_F(ExtractorTest, ReadErrorInPackedDataIsFatalAndLeavesNoPart) {
  std::string large(300000, '\0');
  // The byte pattern varies with position, so the stored data is not one repeated value.
  for (size_t i = 0; i < large.size(); i++) large[i] = static_cast<char>(i * 7 + i / 251);
  TestArchive a;
  a.Marker().MainHead().StoredFile("first.txt", "first").StoredFile("large.bin", large).End();
  std::string path = Save(a);
  // Reads past half the archive fail only inside the child. first.txt lies before that point and
  // is finished, large.bin is not left half written, and the exit code is 2.
  EXPECT_EXIT(
      {
        testing::FailReadsPast(path, a.bytes.size() / 2);
        Extract(path);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(Read(Out("first.txt")), "first");
  EXPECT_FALSE(fs::exists(Out("large.bin")));
}

TEST_F(ExtractorTest, OutputThatIsADeviceIsFatal) {
  // The existing name is a link to a device. After a yes to overwrite, writing to it ends the
  // process with code 5.
  fs::create_symlink("/dev/null", Out("null"));
  TestArchive a;
  a.Marker().MainHead().StoredFile("null", "data").End();
  std::string path = Save(a);
  EXPECT_EXIT(
      {
        Fake().overwriteAnswers = {'Y'};
        Extract(path);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST_F(ExtractorTest, EncryptedEntryPasswordAnswers) {
  EntryBlock secret;
  secret.name = "secret.txt";
  secret.flags = 0x8000 | 0x0004;
  secret.data = std::string(16, '\x42');  // enciphered data
  secret.unpackedFromData = false;
  secret.unpackedSize = 16;
  secret.fileChecksum = 0x12345678;
  TestArchive a;
  a.Marker().MainHead().Entry(secret).StoredFile("plain.txt", "p").End();
  std::string path = Save(a);
  // An empty answer is not a cancel: the entry fails its checksum, the run goes on.
  Fake().passwords = {""};
  Extract(path);
  EXPECT_EQ(Errors(), std::vector<std::string>{"CRC failed in the encrypted file secret.txt (wrong password ?)"});
  EXPECT_EQ(ErrorState::Code(), 3);
  EXPECT_TRUE(fs::exists(Out("plain.txt")));
  // A cancel stops the archive.
  Fake().Reset();
  fs::remove(Out("plain.txt"));
  Extract(path);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Wrong password for secret.txt"});
  EXPECT_FALSE(fs::exists(Out("plain.txt")));
}

// A three-volume set with one entry split over all three volumes.
class VolumeTest : public ExtractorTest {
 protected:
  // Parts of "payload" with the packed-data checksum of each part that goes on.
  void SaveSet(const std::vector<std::string>& names, uint16_t mainFlags, bool damageSecondPart = false,
               bool endBlocks = true) {
    const std::string parts[] = {"first part, ", "second part, ", "third part"};
    std::string whole = parts[0] + parts[1] + parts[2];
    for (size_t i = 0; i < 3; ++i) {
      EntryBlock e;
      e.name = "spl\x82t.txt";  // OEM (CP437) name: "splét.txt"
      e.data = parts[i];
      // The first part carries only the 0x0002 bit, the last only 0x0001, and the middle both.
      e.flags = 0x8000 | (i > 0 ? 0x0001 : 0) | (i < 2 ? 0x0002 : 0);
      e.unpackedFromData = false;
      e.unpackedSize = static_cast<uint32_t>(whole.size());
      // The first two parts carry the CRC of their own bytes and the last the CRC of the whole
      // file. damageSecondPart flips the lowest bit of the middle one.
      e.fileChecksum = i < 2 ? Crc32Of(parts[i]) : Crc32Of(whole);
      if (i == 1 && damageSecondPart) e.fileChecksum ^= 1;
      TestArchive v;
      v.Marker().MainHead(mainFlags);
      if (i == 0) v.StoredFile("before.txt", "b");
      v.Entry(e);
      if (i == 2) v.StoredFile("after.txt", "a");
      // With endBlocks false, every volume lacks its end block. Otherwise the first two end with
      // 0x0001 and the last with 0.
      if (endBlocks) v.End(i < 2 ? 0x0001 : 0);
      Save(v, names[i]);
    }
  }
  const std::string whole_ = "first part, second part, third part";
};

TEST_F(VolumeTest, SplitEntryAcrossThreeVolumesInBothNamingSchemes) {
  struct Case {
    std::vector<std::string> names;
    uint16_t mainFlags;
  };
  // Two naming schemes: partN names with main flag 0x0010, and a scheme whose later volumes change
  // the extension, with no main flags.
  const Case cases[] = {{{"set.part1.tev", "set.part2.tev", "set.part3.tev"}, 0x0010},
                        {{"old.tev", "old.t00", "old.t01"}, 0}};
  for (const Case& c : cases) {
    Fake().Reset();
    fs::remove_all(Dest());
    fs::create_directories(Dest());
    SaveSet(c.names, c.mainFlags);
    // Three entries are counted: before.txt, the joined file and after.txt.
    EXPECT_EQ(Extract(dir_ / c.names[0]), 3);
    EXPECT_EQ(Read(Out("spl\xC3\xA9t.txt")), whole_);
    EXPECT_EQ(Read(Out("after.txt")), "a");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(ErrorState::Code(), 0);
    // Each next volume is announced as it opens, between the entry it continues and after.txt.
    EXPECT_EQ(Notices(), (std::vector<std::string>{"Extracting before.txt", "Extracting spl\xC3\xA9t.txt",
                                                   "Extracting from " + c.names[1],
                                                   "Extracting from " + c.names[2], "Extracting after.txt"}));
  }
}

TEST_F(VolumeTest, DamagedPartIsReportedAndReadingGoesOn) {
  SaveSet({"d.part1.tev", "d.part2.tev", "d.part3.tev"}, 0x0010, true);
  Extract(dir_ / "d.part1.tev");
  // A damaged middle checksum is reported against the packed data, but the joined file is still
  // written whole and the code stays 0.
  EXPECT_EQ(Errors(), std::vector<std::string>{"Packed data CRC failed in spl\xC3\xA9t.txt"});
  EXPECT_EQ(Read(Out("spl\xC3\xA9t.txt")), whole_);
  EXPECT_EQ(ErrorState::Code(), 0);
}

TEST_F(VolumeTest, MissingVolume) {
  SaveSet({"m.part1.tev", "m.part2.tev", "m.part3.tev"}, 0x0010);
  fs::remove(dir_ / "m.part2.tev");
  Fake().nextVolumes = {""};  // the user cancels the question
  Extract(dir_ / "m.part1.tev");
  // Cancelling leaves the entry incomplete, so it also fails its checksum and is deleted, giving
  // code 3. before.txt stays.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"The required volume is absent", "CRC failed in spl\xC3\xA9t.txt"}));
  EXPECT_EQ(ErrorState::Code(), 3);
  EXPECT_FALSE(fs::exists(Out("spl\xC3\xA9t.txt")));
  EXPECT_TRUE(fs::exists(Out("before.txt")));
  // At an end-of-archive block the missing volume is a warning.
  Fake().Reset();
  Fake().nextVolumes = {""};
  TestArchive lone;
  // A lone first volume ending with 0x0001 points at a next volume that does not exist; lone.txt
  // is already written by then.
  lone.Marker().MainHead(0x0010).StoredFile("lone.txt", "l").End(0x0001);
  Extract(Save(lone, "lone.part1.tev"));
  EXPECT_EQ(Errors(), std::vector<std::string>{"The required volume is absent"});
  EXPECT_EQ(ErrorState::Code(), 1);
  EXPECT_TRUE(fs::exists(Out("lone.txt")));
}

// The continuation is announced but not extracted from its middle; without
// end blocks the volume ends with the entry still marked as going on.
TEST_F(VolumeTest, SetStartedFromALaterVolume) {
  // Starting at the second volume, the entry is announced, the third volume is opened, the entry
  // is announced again and after.txt is written. The joined file never appears and no error is
  // logged.
  for (bool endBlocks : {true, false}) {
    Fake().Reset();
    SaveSet({"l.part1.tev", "l.part2.tev", "l.part3.tev"}, 0x0010, false, endBlocks);
    Extract(dir_ / "l.part2.tev");
    EXPECT_FALSE(fs::exists(Out("spl\xC3\xA9t.txt")));
    EXPECT_EQ(Read(Out("after.txt")), "a");
    EXPECT_EQ(Notices(), (std::vector<std::string>{"Extracting spl\xC3\xA9t.txt", "Extracting from l.part3.tev",
                                                   "Extracting spl\xC3\xA9t.txt", "Extracting after.txt"}));
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(VolumeTest, NextVolumeThatIsNotAnArchiveIsFatal) {
  SaveSet({"n.part1.tev", "n.part2.tev", "n.part3.tev"}, 0x0010);
  // The second volume is replaced by bytes that are not an archive, which ends the process with
  // code 2 once extraction reaches it.
  std::ofstream(dir_ / "n.part2.tev", std::ios::trunc) << "garbage";
  EXPECT_EXIT(Extract(dir_ / "n.part1.tev"), ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace tev
