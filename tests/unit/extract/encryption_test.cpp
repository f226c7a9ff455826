/*
 * Extracts archives with enciphered contents through Extractor and checks the output files, the
 * error lines kept by Fake() and ErrorState::Code(). The fixture writes each TestArchive into a
 * temporary folder, extracts every name into its out folder and reads files back. Password answers
 * are queued in Fake().passwords before each run. One test enciphers each entry's data with a salt
 * under two unpack versions. The other enciphers the headers, covering both a comment service
 * block and a stored file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "report/error_state.h"
#include "archive/archive_comment.h"
#include "extract/extractor.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"
#include "support/test_archive.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::Crc32Of;
using testing::Encipher;
using testing::EntryBlock;
using testing::Fake;
using testing::TempDir;
using testing::TestArchive;

class EncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake().Reset();
    fs::create_directories(dir_ / "out");
  }

  std::string Save(const TestArchive& archive) {
    std::string path = dir_ / "enc.tev";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes.data()), archive.bytes.size());
    return path;
  }

  void Extract(const std::string& path) {
    ExtractOptions options;
    options.fileMasks.AddString("*");
    options.archiveNames.AddString(path.c_str());
    std::string dest = dir_ / "out/";
    // snprintf truncates a destination longer than destPath instead of writing past it.
    std::snprintf(options.destPath, sizeof options.destPath, "%s", dest.c_str());
    Extractor extractor;
    extractor.ExtractAll(options);
  }

  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / ("out/" + name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The plain content's own CRC is stored with unpackedFromData off, so a wrong password yields
  // data that fails that check. Encipher's last argument is set from version 36 up, so versions 29
  // and 36 take different paths.
  static EntryBlock EncryptedEntry(const std::string& name, const std::string& content, int version) {
    EntryBlock e;
    e.name = name;
    e.flags = 0x8000 | 0x0004 | 0x0400;  // encrypted, salt present
    e.unpackVersion = static_cast<uint8_t>(version);
    e.salt = "01234567";
    e.data = Encipher(content, "secret", e.salt, version >= 36);
    e.unpackedFromData = false;
    e.unpackedSize = static_cast<uint32_t>(content.size());
    e.fileChecksum = Crc32Of(content);
    return e;
  }

  TempDir dir_;
};

TEST_F(EncryptionTest, EncryptedDataWithRightAndWrongPassword) {
  const std::string content(100000, 'q');  // read in several blocks: one CBC stream
  TestArchive a;
  a.Marker().MainHead();
  a.Entry(EncryptedEntry("v29.txt", "version 29 data", 29)).Entry(EncryptedEntry("v36.bin", content, 36)).End();
  std::string path = Save(a);
  Fake().passwords = {"secret"};
  Extract(path);
  EXPECT_EQ(Read("v29.txt"), "version 29 data");
  EXPECT_EQ(Read("v36.bin"), content);
  EXPECT_TRUE(Fake().ErrorLines().empty());
  EXPECT_EQ(ErrorState::Code(), 0);

  // The second run starts from an empty out folder, so v29.txt missing below can only come from
  // this run.
  Fake().Reset();
  fs::remove_all(dir_ / "out");
  fs::create_directories(dir_ / "out");
  Fake().passwords = {"wrong"};
  Extract(path);
  EXPECT_EQ(Fake().ErrorLines(),
            (std::vector<std::string>{"CRC failed in the encrypted file v29.txt (wrong password ?)",
                                      "CRC failed in the encrypted file v36.bin (wrong password ?)"}));
  EXPECT_EQ(ErrorState::Code(), 3);
  // A failing entry leaves no file behind.
  EXPECT_FALSE(fs::exists(dir_ / "out/v29.txt"));
}

TEST_F(EncryptionTest, EncryptedHeaders) {
  TestArchive a;
  a.Marker().MainHead(0x0080, 36);
  a.headerPassword = "hidden";
  a.Service("CMT", "the script").StoredFile("inner.txt", "inside").End();
  std::string path = Save(a);
  {
    SCOPED_TRACE("right password: comment and files");
    Fake().passwords = {"hidden"};
    ArchiveReader reader;
    // The comment is read through ArchiveReader alone, before any extraction, using the queued
    // password.
    ASSERT_TRUE(reader.OpenArchiveReporting(path.c_str(), nullptr));
    DynArray<uint8_t> comment;
    ASSERT_TRUE(GetArchiveComment(reader, comment));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.Data()), comment.Count()), "the script");
    // Fake() is reset and the password queued again, so the extraction's error lines are checked
    // on their own.
    Fake().Reset();
    Fake().passwords = {"hidden"};
    Extract(path);
    EXPECT_EQ(Read("inner.txt"), "inside");
    EXPECT_EQ(ErrorState::Code(), 0);
    EXPECT_TRUE(Fake().ErrorLines().empty());
  }
  {
    SCOPED_TRACE("wrong password: one message, archive closed");
    Fake().Reset();
    Fake().passwords = {"nope"};
    Extract(path);
    // With a wrong header password, the single error names the archive path instead of an entry,
    // and the code is 3, the same as for an entry's checksum failure.
    EXPECT_EQ(Fake().ErrorLines(),
              std::vector<std::string>{"CRC failed in the encrypted file " + path + " (wrong password ?)"});
    EXPECT_EQ(ErrorState::Code(), 3);
  }
}

}  // namespace
}  // namespace tev
