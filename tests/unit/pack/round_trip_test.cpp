// Archives from the writer, extracted by the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "report/error_state.h"
#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "archive_layout.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/sfx_builder.h"
#include "support/fake_report.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Fake;
using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::TempFolder;

// name is what the writer stores; utf8Name is the path the extractor is expected to create.
// Folders carry no data.
struct Item {
  std::u16string name;
  std::string utf8Name;
  bool folder;
  Bytes data;
};

// Seven entries: nested folders, an empty folder, an empty file, and non-ASCII names whose UTF-8
// form is spelled out byte by byte for the on-disk check.
std::vector<Item> Tree() {
  return {{u"top", "top", true, {}},
          {u"top/empty", "top/empty", true, {}},
          {u"top/sub/deep.bin", "top/sub/deep.bin", false, RandomBytes(150000, 1)},
          {u"top/zero.txt", "top/zero.txt", false, {}},
          {u"caf\u00e9.txt", "caf\xC3\xA9.txt", false, RandomBytes(10, 2)},
          {u"\u0434\u043e\u043c.txt", "\xD0\xB4\xD0\xBE\xD0\xBC.txt", false, RandomBytes(20, 3)},
          {u"\u6587\u6588\u6589\u658a\u658b.txt", "\xE6\x96\x87\xE6\x96\x88\xE6\x96\x89\xE6\x96\x8A\xE6\x96\x8B.txt",
           false, RandomBytes(30, 4)}};
}

class RoundTrip : public ::testing::Test {
 protected:
  // The fake report's passwords and error lines are shared, so each test starts from a cleared
  // state.
  void SetUp() override { Fake().Reset(); }

  // Folders go through AddFolder with the folder attribute, and files through AddFile with their
  // bytes. The first failure stops the write and returns false.
  bool Write(ArchiveWriterOptions options, const std::vector<Item>& items) {
    ArchiveWriter writer(std::move(options));
    if (!writer.Create()) return false;
    for (const Item& item : items) {
      ArchiveEntry entry;
      entry.name = item.name;
      entry.isFolder = item.folder;
      entry.attributes = item.folder ? kAttributeFolder : kAttributeArchive;
      entry.times.modified = TimeRecord{2022, 3, 4, 5, 6, 7, 1234567, 0, 0};
      const bool added = item.folder ? writer.AddFolder(entry)
                                     : writer.AddFile(entry, item.data.data(), item.data.size());
      if (!added) return false;
    }
    return writer.Finish();
  }

  // Extracts every entry into dest_ and returns how many were extracted. headerPassword fills the
  // password option; snprintf bounds both strings to their fixed arrays.
  int Extract(const std::string& archive, const char* headerPassword = "") {
    fs::create_directories(dest_.path());
    ExtractOptions options;
    options.fileMasks.AddString("*");
    options.archiveNames.AddString(archive.c_str());
    std::snprintf(options.destPath, sizeof options.destPath, "%s/", dest_.path().c_str());
    std::snprintf(options.password, sizeof options.password, "%s", headerPassword);
    Extractor extractor;
    extractor.ExtractAll(options);
    return extractor.extractedCount;
  }

  // Files are compared byte for byte; a folder only has to exist.
  void ExpectExtracted(const std::vector<Item>& items) {
    for (const Item& item : items) {
      const std::string path = dest_ / item.utf8Name;
      if (item.folder) {
        EXPECT_TRUE(fs::is_directory(path)) << item.utf8Name;
      } else {
        EXPECT_EQ(ReadFileBytes(path), item.data) << item.utf8Name;
      }
    }
  }

  TempFolder temp_;
  TempFolder dest_;
};

TEST_F(RoundTrip, TreeWithUnicodeNamesAndEmptyEntries) {
  ArchiveWriterOptions options;
  options.archiveName = temp_ / "tree.tev";
  ASSERT_TRUE(Write(options, Tree()));
  // All seven entries count, folders and empty files included.
  EXPECT_EQ(Extract(options.archiveName), 7);
  EXPECT_EQ(ErrorState::Code(), 0) << (Fake().ErrorLines().empty() ? "" : Fake().ErrorLines()[0]);
  ExpectExtracted(Tree());
}

TEST_F(RoundTrip, EncryptedDataRightAndWrongPassword) {
  ArchiveWriterOptions options;
  options.archiveName = temp_ / "enc.tev";
  options.password = "right";
  options.cipherVersion = kUnpackVersion36;
  const std::vector<Item> items = {{u"f.bin", "f.bin", false, RandomBytes(5000, 9)}};
  ASSERT_TRUE(Write(options, items));
  // The fake report answers the extractor's password prompt with the queued text.
  Fake().passwords.push_back("right");
  Extract(options.archiveName);
  EXPECT_EQ(ErrorState::Code(), 0);
  ExpectExtracted(items);

  Fake().Reset();
  fs::remove(dest_ / "f.bin");
  Fake().passwords.push_back("wrong");
  Extract(options.archiveName);
  // A wrong password ends with error code 3 and must leave no partly written file behind.
  EXPECT_EQ(ErrorState::Code(), 3);
  EXPECT_FALSE(fs::exists(dest_ / "f.bin"));
}

TEST_F(RoundTrip, EncryptedHeaders) {
  ArchiveWriterOptions options;
  options.archiveName = temp_ / "hp.tev";
  options.password = "pw";
  options.encryptHeaders = true;
  // A comment is added along with encrypted headers, so it is covered by the header encryption
  // too.
  SetCommentText(options, "Title=x\n");
  ASSERT_TRUE(Write(options, Tree()));
  Fake().passwords.push_back("pw");
  EXPECT_EQ(Extract(options.archiveName, "pw"), 7);
  EXPECT_EQ(ErrorState::Code(), 0) << (Fake().ErrorLines().empty() ? "" : Fake().ErrorLines()[0]);
  ExpectExtracted(Tree());

  Fake().Reset();
  // With a wrong header password, nothing can be listed, so nothing is extracted.
  EXPECT_EQ(Extract(options.archiveName, "nope"), 0);
  EXPECT_EQ(ErrorState::Code(), 3);
}

// A script long enough to shrink is stored packed, and the reader unpacks it.
TEST_F(RoundTrip, PackedComment) {
  std::string script = "Title=Packed\nText\n{\n";
  for (int i = 0; i < 200; ++i) script += "<p>Line " + std::to_string(i % 7) + " of the licence text.</p>\n";
  script += "}\n";
  ArchiveWriterOptions options;
  options.archiveName = temp_ / "cmt.tev";
  // Level 3 makes the writer pack the comment.
  options.commentLevel = 3;
  SetCommentText(options, script);
  ASSERT_TRUE(Write(options, {}));
  const Bytes file = ReadFileBytes(options.archiveName);
  // The archive must be smaller than the script alone, which holds only if the comment was packed.
  EXPECT_LT(file.size(), script.size());  // the comment alone would not fit stored

  ArchiveReader reader;
  ASSERT_TRUE(reader.OpenArchiveReporting(options.archiveName.c_str(), nullptr));
  DynArray<uint8_t> comment;
  ASSERT_TRUE(GetArchiveComment(reader, comment));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.Data()), comment.Count()), script);
}

TEST_F(RoundTrip, ThreeVolumesAndASelfExtractor) {
  const std::vector<Item> items = {{u"big.bin", "big.bin", false, RandomBytes(250000, 11)}};
  ArchiveWriterOptions options;
  options.archiveName = temp_ / "setup.exe";
  // A 30000-byte stub in front of the first volume, with 250000 bytes of data split into volumes
  // of at most 100000 bytes.
  SetUpSfx(options, Bytes(30000, 'S'), "Silent=1\n");
  options.volumeSize = 100000;
  ASSERT_TRUE(Write(options, items));
  // The later volumes take the base name with numbered extensions, starting at .t00.
  EXPECT_TRUE(fs::exists(temp_ / "setup.t00"));
  EXPECT_TRUE(fs::exists(temp_ / "setup.t01"));
  // Extraction starts from the self-extractor and must continue across both later volumes.
  EXPECT_EQ(Extract(options.archiveName), 1);
  EXPECT_EQ(ErrorState::Code(), 0) << (Fake().ErrorLines().empty() ? "" : Fake().ErrorLines()[0]);
  ExpectExtracted(items);
}

}  // namespace
}  // namespace tev
