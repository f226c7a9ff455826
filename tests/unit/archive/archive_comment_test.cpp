/*
 * Checks how an archive's comment is pulled out: each case builds archive bytes with TestArchive,
 * writes them to a temporary file, opens it through ArchiveReader::OpenArchiveReporting and asks
 * GetArchiveComment for the comment bytes. The fake report is reset before each test, and again
 * before each case in a loop, so error lines and codes from earlier runs do not reach later
 * checks. The cases cover stored and UTF-16LE comments, blocks that must be passed over without a
 * result, and damaged or misstated comment blocks, with the ErrorState code each one leaves.
 */
#include "archive/archive_comment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "report/error_state.h"
#include "archive/archive_reader.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"
#include "support/test_archive.h"

namespace tev {
namespace {

using testing::Fake;
using testing::TempDir;
using testing::TestArchive;

class ArchiveCommentTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }

  // The comment as the start dialog reads it: opened for the comment only.
  bool Comment(const TestArchive& archive, std::string* text) {
    // Every call writes to the same file name, so each call replaces the archive of the one
    // before.
    std::string path = dir_ / "c.tev";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes.data()), archive.bytes.size());
    ArchiveReader reader;
    // When opening fails the helper returns before `text` is assigned, so `text` keeps whatever an
    // earlier call put there.
    if (!reader.OpenArchiveReporting(path.c_str(), nullptr)) return false;
    DynArray<uint8_t> comment;
    bool found = GetArchiveComment(reader, comment);
    // Assigned even when no comment was found, so a false result still overwrites `text` with
    // whatever `comment` holds.
    text->assign(reinterpret_cast<const char*>(comment.Data()), comment.Count());
    return found;
  }

  TempDir dir_;
};

TEST_F(ArchiveCommentTest, StoredAndUtf16Comments) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t serviceFlags;
    std::string expected;
  };
  // Per the case labels, the service flag value 1 marks the data as UTF-16LE text that is
  // converted to UTF-8, while 0 passes the bytes through unchanged.
  const Case cases[] = {
      {"stored as is", "Title=Setup\r\nSilent=1", 0, "Title=Setup\r\nSilent=1"},
      {"UTF-16LE, odd byte ignored", std::string("S\0e\0!", 5), 1, "Se"},
      {"UTF-16LE, stops at a zero unit", std::string("a\0\0\0b\0", 6), 1, "a"},
      {"UTF-16LE outside ASCII", std::string("\xE9\x00\x10\x04", 4), 1, "\xC3\xA9\xD0\x90"},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not once per case, so the error state is cleared here for each
    // case.
    Fake().Reset();
    TestArchive a;
    a.Marker().MainHead().Service("CMT", c.data, c.serviceFlags).StoredFile("f", "x").End();
    std::string text;
    EXPECT_TRUE(Comment(a, &text)) << c.what;
    EXPECT_EQ(text, c.expected) << c.what;
  }
}

TEST_F(ArchiveCommentTest, NoComment) {
  std::string text;
  {
    SCOPED_TRACE("no CMT block");
    TestArchive a;
    a.Marker().MainHead().Service("XYZ", "other").StoredFile("f", "x").End();
    EXPECT_FALSE(Comment(a, &text));
    EXPECT_TRUE(text.empty());
  }
  {
    SCOPED_TRACE("names are compared exactly; an enciphered comment without a password is passed over");
    testing::EntryBlock secret;
    secret.type = 0x7A;  // block type: service
    secret.name = "CMT";
    secret.flags = 0x8000 | 0x0004;  // data encrypted
    secret.data = std::string(16, 'e');
    TestArchive a;
    a.Marker().MainHead().Service("cmt", "lower case").Entry(secret).End();
    EXPECT_FALSE(Comment(a, &text));
    EXPECT_EQ(ErrorState::Code(), 0);
    EXPECT_TRUE(Fake().ErrorLines().empty());
  }
  {
    SCOPED_TRACE("old-style comment inside the archive block");
    TestArchive a;
    a.Marker();
    a.Block(0x73, 0x0002, std::string(6, '\0') + "old comment", false, 0, 13);
    a.End();
    EXPECT_FALSE(Comment(a, &text));
  }
  {
    SCOPED_TRACE("CMT header with a bad checksum is passed over");
    TestArchive a;
    a.Marker().MainHead().Service("CMT", "script", 0, true).End();
    EXPECT_FALSE(Comment(a, &text));
    EXPECT_EQ(ErrorState::Code(), 1);
  }
  // A "CMT" block whose stated size or checksum is not that of its data.
  auto misstated = [](uint32_t unpackedSize, uint32_t checksum) {
    testing::EntryBlock e;
    e.type = 0x7A;
    e.name = "CMT";
    e.data = "script";
    e.unpackedFromData = false;
    e.unpackedSize = unpackedSize;
    e.fileChecksum = checksum;
    TestArchive a;
    a.Marker().MainHead().Entry(e).End();
    return a;
  };
  {
    SCOPED_TRACE("comment data that fails its checksum");
    Fake().Reset();
    // The checksum mismatch sets code 3 without adding any error line to the report.
    EXPECT_FALSE(Comment(misstated(6, 0xDEADBEEF), &text));
    EXPECT_EQ(ErrorState::Code(), 3);
    EXPECT_TRUE(Fake().ErrorLines().empty());
  }
  {
    SCOPED_TRACE("a stated size no comment can have is damage, not a lack of memory");
    Fake().Reset();
    EXPECT_FALSE(Comment(misstated(0xFFFFFFF0, 0), &text));
    EXPECT_EQ(ErrorState::Code(), 3);
  }
  {
    SCOPED_TRACE("a stated size beyond the data gives the data alone, no unfilled bytes");
    Fake().Reset();
    // The checksum matches the six data bytes, so only the size is wrong, and the result is cut to
    // the data that is actually there.
    EXPECT_TRUE(Comment(misstated(4000, testing::Crc32Of("script")), &text));
    EXPECT_EQ(text, "script");
  }
}

}  // namespace
}  // namespace tev
