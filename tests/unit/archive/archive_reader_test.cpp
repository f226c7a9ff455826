/*
 * Exercises ArchiveReader on archives built byte by byte with TestArchive. The fixture saves the
 * bytes to a temporary file, opens it and runs RecogniseArchive, which leaves the reader just past
 * the archive block; tests then step through blocks with LoadBlockHeader, GoToNextBlock and
 * FindBlockOfType. The checks cover where the marker may sit, how the archive block and the
 * leading service blocks are judged, how file header fields, names and attributes are decoded, and
 * which error lines, ErrorState code and headerDamaged value each kind of damage leaves. The fake
 * report is reset before each test and inside loops, so every case starts with no errors recorded.
 */
#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "report/error_state.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"
#include "support/test_archive.h"

namespace tev {
namespace {

using testing::EntryBlock;
using testing::Fake;
using testing::TempDir;
using testing::TestArchive;

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }

  // Overwrites any earlier file of the same name in dir_ and returns its path for opening.
  std::string Save(const std::vector<uint8_t>& bytes, const std::string& name = "a.tev") {
    std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  // Opens the bytes as an archive; the reader is left after the archive block.
  bool Recognise(ArchiveReader& reader, const std::vector<uint8_t>& bytes, bool tolerate = true) {
    std::string path = Save(bytes);
    // If Open fails, RecogniseArchive is never called. `tolerate` decides whether a bad
    // archive-block checksum still counts as recognised (see MainHeaderChecks).
    return reader.Open(path.c_str(), nullptr) && reader.RecogniseArchive(tolerate);
  }

  std::vector<std::string> Errors() const { return Fake().ErrorLines(); }

  TempDir dir_;
};

// The marker is found at 0 or from offset 7 up to the last start whose seven
// bytes lie within the 524,272 bytes searched.
TEST_F(ArchiveReaderTest, FindsTheMarkerAtZeroOrWithinTheSearchArea) {
  struct Case {
    size_t prefix;
    bool found;
  };
  // The rows pin both edges. A prefix of 3 falls before the first searched offset after 0, and
  // 524272 and 524273 sit on either side of the upper limit.
  const Case cases[] = {{0, true}, {3, false}, {7, true}, {1000, true}, {524272, true}, {524273, false}};
  for (const Case& c : cases) {
    Fake().Reset();
    ArchiveReader reader;
    TestArchive a;
    a.Prefix(std::string(c.prefix, 'x')).Marker().MainHead().End();
    EXPECT_EQ(Recognise(reader, a.bytes), c.found) << c.prefix;
    if (c.found) {
      // archiveStart is the marker's offset, which equals the length of the prefix in front of it.
      EXPECT_EQ(reader.archiveStart, static_cast<int32_t>(c.prefix));
    }
  }
}

TEST_F(ArchiveReaderTest, FirstOfTwoMarkersWins) {
  TestArchive first;
  // Only the first archive block carries flag 0x0008, so reader.solid shows which of the two
  // archive blocks was read.
  first.Prefix("stub code").Marker().MainHead(0x0008).End();
  size_t secondStart = first.bytes.size();
  first.Marker().MainHead().End();
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, first.bytes));
  // "stub code" is 9 bytes long, so the first marker starts at offset 9.
  EXPECT_EQ(reader.archiveStart, 9);
  EXPECT_TRUE(reader.solid);
  EXPECT_LT(static_cast<size_t>(reader.archiveStart), secondStart);
}

TEST_F(ArchiveReaderTest, MainHeaderChecks) {
  {
    SCOPED_TRACE("bad checksum is tolerated for extraction only");
    TestArchive a;
    a.Marker().MainHead(0, -1, /*badChecksum=*/true).End();
    ArchiveReader tolerant;
    EXPECT_TRUE(Recognise(tolerant, a.bytes, true));
    ArchiveReader strict;
    EXPECT_FALSE(Recognise(strict, a.bytes, false));
    // Each reader reports the corrupt header once, including the tolerant reader that still
    // accepts the archive.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"The archive header is corrupt", "The archive header is corrupt"}));
  }
  {
    SCOPED_TRACE("encryption version above 36");
    Fake().Reset();
    TestArchive a;
    // 37 is one above the highest accepted value of 36. The refusal sets code 1 but writes no
    // error line.
    a.Marker().MainHead(0, 37).End();
    ArchiveReader reader;
    EXPECT_FALSE(Recognise(reader, a.bytes));
    EXPECT_EQ(ErrorState::Code(), 1);
    EXPECT_TRUE(Errors().empty());
  }
  {
    SCOPED_TRACE("first block not an archive block, or cut short");
    Fake().Reset();
    TestArchive notMain;
    notMain.Marker().StoredFile("a", "data").End();
    ArchiveReader reader;
    EXPECT_FALSE(Recognise(reader, notMain.bytes));
    TestArchive cut;
    cut.Marker().MainHead();
    // Removing three bytes leaves the archive block incomplete, so it cannot be read as a whole
    // block.
    cut.bytes.resize(cut.bytes.size() - 3);
    ArchiveReader reader2;
    EXPECT_FALSE(Recognise(reader2, cut.bytes));
  }
}

TEST_F(ArchiveReaderTest, OpenArchiveReportingRefusesNonArchives) {
  // Fourteen bytes of plain text with no marker anywhere in them.
  std::string path = Save({'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'});
  ArchiveReader reader;
  EXPECT_FALSE(reader.OpenArchiveReporting(path.c_str(), nullptr));
  // A failed recognition leaves the reader closed, not open on a file that is not an archive.
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(Errors(), std::vector<std::string>{"The archive is either in unknown format or damaged"});
  ArchiveReader missing;
  EXPECT_FALSE(missing.OpenArchiveReporting((dir_ / "missing.tev").c_str(), nullptr));
  // A missing file gives a different message from a non-archive: "Cannot open" followed by the
  // path, as the last error line.
  EXPECT_EQ(Errors().back(), "Cannot open " + (dir_ / "missing.tev"));
}

TEST_F(ArchiveReaderTest, CommentScanLooksAtLeadingServiceBlocks) {
  TestArchive with;
  with.Marker().MainHead().Service("XYZ", "other").Service("CMT", "script").StoredFile("f", "x").End();
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, with.bytes));
  EXPECT_TRUE(reader.hasComment);
  // 7 marker bytes plus the 13-byte archive block. The scan for a comment returns the position to
  // where it started.
  EXPECT_EQ(reader.Tell(), 7 + 13);  // still right after the archive block
  // A comment block after the first file is not the archive comment.
  TestArchive late;
  late.Marker().MainHead().StoredFile("f", "x").Service("CMT", "script").End();
  ArchiveReader reader2;
  ASSERT_TRUE(Recognise(reader2, late.bytes));
  EXPECT_FALSE(reader2.hasComment);
}

TEST_F(ArchiveReaderTest, ReadsFileBlockFields) {
  EntryBlock e;
  e.name = "dir/sub/file.txt";
  e.data = "hello";
  e.flags = 0x8000 | 0x0100 | 0x0400 | 0x1000;  // high sizes, salt, extended time
  e.highPackedSize = 0;
  e.highUnpackedSize = 2;
  e.unpackedFromData = false;
  e.unpackedSize = 7;
  e.fileChecksum = 0x11223344;
  e.salt = "SALTSALT";
  // Modification: present, no extra second, no remainder; creation: present,
  // plus one second, two remainder bytes.
  e.extendedTime = std::string("\x00\x8E", 2) + std::string("\x21\x3C\x6B\x5A", 4) + std::string("\x34\x12", 2);
  TestArchive a;
  a.Marker().MainHead().Entry(e).End();
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, a.bytes));
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  const FileEntryHead& h = reader.fileHead;
  EXPECT_EQ(reader.lastBlockType, kFileBlock);
  EXPECT_STREQ(h.name, "dir\\sub\\file.txt");
  // The high 32 bits come from highUnpackedSize: (2 << 32) | 7 = 8589934599.
  EXPECT_EQ(h.unpackedSize64, (uint64_t(2) << 32) | 7);
  // With highPackedSize 0, the packed size is just the length of "hello".
  EXPECT_EQ(h.packedSize64, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.salt), 8), "SALTSALT");
  EXPECT_EQ(h.modificationTime.second, 2u);  // 0x...21: 1 * 2 seconds
  EXPECT_EQ(h.modificationTime.remainder, 0u);
  // The year comes from the top seven bits of the packed date-time, counted from 1980.
  EXPECT_EQ(h.creationTime.year, 1980u + (0x5A6B3C21u >> 25));
  // The low five bits 0x01 give 2 seconds, and the creation time's extra second makes 3.
  EXPECT_EQ(h.creationTime.second, 3u);
  // The two remainder bytes are read little-endian as 0x1234 and moved up one byte to 0x123400.
  EXPECT_EQ(h.creationTime.remainder, 0x123400u);
  // A time with no data in the extended block keeps year 0.
  EXPECT_EQ(h.accessTime.year, 0u);
  // The data of the entry follows its header, so the next block starts 5 packed bytes after the
  // current position.
  EXPECT_EQ(reader.nextBlockStart, reader.Tell() + 5);
  EXPECT_EQ(ErrorState::Code(), 0);
}

TEST_F(ArchiveReaderTest, UnstatedUnpackedSizeAndFileComment) {
  EntryBlock e;
  e.name = "x";
  e.unpackedFromData = false;
  e.unpackedSize = 0xFFFFFFFF;
  e.flags = 0x8000 | 0x0008;  // a file comment inside the header, outside the checksum
  e.tail = "a comment the checksum does not cover";
  TestArchive a;
  a.Marker().MainHead().Entry(e).End();
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, a.bytes));
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  // A low unpacked size of 0xFFFFFFFF with no high size counts as unknown and is stored as
  // 0x7FFFFFFF in the high half.
  EXPECT_EQ(reader.fileHead.unpackedSize64, uint64_t(0x7FFFFFFF) << 32);
  EXPECT_EQ(ErrorState::Code(), 0);
  // Bytes after the checksummed part of the header do not cause a corrupt-header report.
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ArchiveReaderTest, NamesAndAttributesFromOtherSystemsAreNormalised) {
  EntryBlock unixFile;
  unixFile.name = "bin/tool";
  unixFile.hostSystem = 3;
  unixFile.attributes = 0100755;  // a raw mode
  EntryBlock unixFolder = unixFile;
  unixFolder.name = "bin";
  unixFolder.flags = 0x8000 | 0x00E0;
  unixFolder.attributes = 040755;
  EntryBlock oldFolder;
  oldFolder.name = "old";
  oldFolder.unpackVersion = 15;
  oldFolder.attributes = 0x10;
  TestArchive a;
  a.Marker().MainHead().Entry(unixFile).Entry(unixFolder).Entry(oldFolder).End();
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, a.bytes));
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  // A raw mode from host system 3 is replaced with a plain attribute value: 0x20 for a file.
  EXPECT_EQ(reader.fileHead.attributes, 0x20u);
  // Forward slashes in stored names become backslashes.
  EXPECT_STREQ(reader.fileHead.name, "bin\\tool");
  reader.GoToNextBlock();
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  // The flags 0x00E0 mark the entry as a folder, so its mode becomes attribute 0x10.
  EXPECT_EQ(reader.fileHead.attributes, 0x10u);
  reader.GoToNextBlock();
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  // For unpack version 15, IsDirectory goes by the 0x10 attribute, since the entry has no folder
  // flags.
  EXPECT_TRUE(IsDirectory(reader.fileHead));
}

TEST_F(ArchiveReaderTest, UnicodeNames) {
  // UTF-8 form: no zero byte in the field; the narrow name becomes OEM (CP437 here).
  EntryBlock utf8;
  utf8.name = "\xC3\xA9t\xC3\xA9.txt";
  utf8.flags = 0x8000 | 0x0200;
  // Encoded form: narrow name, zero, high byte 0x04, flags 0x40 (one byte in
  // the high page), 0x10: U+0410.
  EntryBlock encoded;
  encoded.name = std::string("A", 1) + '\0' + "\x04\x40\x10";
  encoded.flags = 0x8000 | 0x0200;
  // An encoding that yields nothing leaves the entry without a Unicode name.
  EntryBlock empty;
  empty.name = std::string("plain", 5) + '\0';
  empty.flags = 0x8000 | 0x0200;
  TestArchive a;
  a.Marker().MainHead().Entry(utf8).Entry(encoded).Entry(empty).End();
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, a.bytes));
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  EXPECT_EQ(std::u16string(reader.fileHead.nameW), u"\u00E9t\u00E9.txt");
  // The narrow name is rebuilt in CP437, where é is 0x82.
  EXPECT_STREQ(reader.fileHead.name, "\x82t\x82.txt");
  reader.GoToNextBlock();
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  EXPECT_EQ(std::u16string(reader.fileHead.nameW), u"\u0410");
  EXPECT_STREQ(reader.fileHead.name, "A");
  reader.GoToNextBlock();
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  // The Unicode-name flag is cleared and the narrow name is kept as it was stored.
  EXPECT_FALSE(reader.fileHead.flags & kFileUnicodeName);
  EXPECT_STREQ(reader.fileHead.name, "plain");
}

TEST_F(ArchiveReaderTest, DecodeUnicodeNameCodesAndBounds) {
  struct Case {
    const char* what;
    std::string narrow;
    std::vector<uint8_t> encoded;
    std::u16string expected;
  };
  // In the run rows, a length byte with its top bit set is followed by a correction byte that is
  // added to each narrow character. For example, 'a' 0x61 plus 0x10 under high byte 0x04 gives
  // U+0471, and a length of 1 copies three characters.
  const Case cases[] = {
      {"one byte with the shared high byte", "A", {0x04, 0x40, 0x10}, u"\u0410"},
      {"one byte, high byte 0, then a full character", "ab", {0x00, 0x20, 'a', 0x3B, 0x26}, u"a\u263B"},
      {"run shifted into the high page", "abc", {0x04, 0xC0, 0x81, 0x10}, u"\u0471\u0472\u0473"},
      {"run copied as is", "abcd", {0x00, 0xC0, 0x02}, u"abcd"},
      {"run past the narrow name reads zeros", "a", {0x00, 0xC0, 0x01}, std::u16string(u"a\0\0", 3)},
      {"full character cut at the end", "x", {0x00, 0x80, 0x41}, u""},
      {"run length missing", "x", {0x00, 0xC0}, u""},
      {"run correction missing", "x", {0x00, 0xC0, 0x81}, u""},
      {"no bytes at all", "x", {}, u""},
  };
  for (const Case& c : cases) {
    char16_t out[8];
    // Filling with '#' makes the terminator check below show that a zero was written right after
    // the decoded text.
    std::fill(std::begin(out), std::end(out), u'#');
    std::vector<uint8_t> encoded = c.encoded;
    DecodeUnicodeName(reinterpret_cast<const uint8_t*>(c.narrow.data()), c.narrow.size(), encoded.data(),
                      encoded.size(), out, 8);
    EXPECT_EQ(std::u16string(out, c.expected.size()), c.expected) << c.what;
    // Even the rows that are cut short must leave a terminated, possibly empty, result.
    EXPECT_EQ(out[c.expected.size()], 0) << c.what;
  }
  // The result never runs past the capacity.
  char16_t small[3];
  // The run asks for far more characters than the 3-unit buffer holds, so only two characters fit
  // before the terminator.
  const uint8_t run[] = {0x00, 0xC0, 0x7F};
  DecodeUnicodeName(reinterpret_cast<const uint8_t*>("abcdefgh"), 8, run, sizeof run, small, 3);
  EXPECT_EQ(std::u16string(small), u"ab");
}

// Each failure row of the header reader: message, exit code, result.
TEST_F(ArchiveReaderTest, HeaderFailures) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool headerReturned;
    int code;
    std::vector<std::string> errors;
  };
  // A good file first: the comment scan of the opening reads only that one.
  auto archive = [](auto&& build) {
    TestArchive a;
    a.Marker().MainHead().StoredFile("ok", "o");
    build(a);
    return a.bytes;
  };
  EntryBlock badName;
  badName.name = "name";
  // Makes the stated name size 40 bytes larger than the name actually written.
  badName.nameSizeDelta = 40;  // the name would reach past the header
  EntryBlock huge;
  huge.name = "huge";
  huge.flags = 0x8000 | 0x0100;
  huge.highPackedSize = 0x40000000;  // packed size at 2^62
  EntryBlock badCrc;
  badCrc.name = "bad.txt";
  badCrc.data = "x";
  badCrc.badChecksum = true;
  const Case cases[] = {
      {"head size below 7", archive([](TestArchive& a) { a.Block(0x74, 0x8000, "", false, -1); }), false, 3,
       {"The file \"???\" header is corrupt"}},
      {"name beyond the header", archive([&](TestArchive& a) { a.Entry(badName).End(); }), false, 3,
       {"The file \"???\" header is corrupt"}},
      {"packed size past 2^62", archive([&](TestArchive& a) { a.Entry(huge).End(); }), false, 3,
       {"The file \"???\" header is corrupt"}},
      {"file header checksum", archive([&](TestArchive& a) { a.Entry(badCrc).End(); }), true, 1,
       {"The file \"bad.txt\" header is corrupt"}},
      {"header cut by the end of the file",
       archive([](TestArchive& a) {
         a.StoredFile("f", "data");
         a.bytes.resize(a.bytes.size() - 10);
       }),
       false, 1, {"Unexpected end of archive"}},
      {"end of file right after a header", archive([](TestArchive&) {}), false, 0, {}},
  };
  for (const Case& c : cases) {
    Fake().Reset();
    ArchiveReader reader;
    ASSERT_TRUE(Recognise(reader, c.bytes)) << c.what;
    ASSERT_NE(reader.LoadBlockHeader(), 0u) << c.what;
    reader.GoToNextBlock();
    EXPECT_EQ(reader.LoadBlockHeader() != 0, c.headerReturned) << c.what;
    EXPECT_EQ(ErrorState::Code(), c.code) << c.what;
    EXPECT_EQ(Errors(), c.errors) << c.what;
    // headerDamaged is set for code 3, and for a checksum failure where the header is still
    // returned.
    EXPECT_EQ(reader.headerDamaged, c.code == 3 || (c.code == 1 && c.headerReturned)) << c.what;
  }
}

TEST_F(ArchiveReaderTest, PackedDataCutShortEndsWithUnexpectedEnd) {
  TestArchive a;
  a.Marker().MainHead().StoredFile("f", std::string(100, 'd'));
  // Half of the 100 data bytes are missing, so the header loads but the next block would start
  // past the end of the file.
  a.bytes.resize(a.bytes.size() - 50);
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, a.bytes));
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  reader.GoToNextBlock();
  EXPECT_EQ(reader.LoadBlockHeader(), 0u);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Unexpected end of archive"});
  EXPECT_EQ(ErrorState::Code(), 1);
}

TEST_F(ArchiveReaderTest, WalkSkipsOtherBlocks) {
  TestArchive a;
  a.Marker().MainHead();
  a.Block(0x75, 0, std::string(6, 'c') + "old comment text");  // old-style comment: first 13 bytes checked
  a.Block(0x77, 0x8000, std::string("\x05\x00\x00\x00", 4));   // unknown type, data size 5
  a.PutText("12345");                                           // its data
  a.Block(0x76, 0, "authenticity");
  a.Service("CMT", "x", 0, /*badChecksum=*/true);
  a.StoredFile("target", "t").End();
  ArchiveReader reader;
  ASSERT_TRUE(Recognise(reader, a.bytes));
  EXPECT_NE(reader.FindBlockOfType(kFileBlock), 0u);
  EXPECT_STREQ(reader.fileHead.name, "target");
  // The damaged comment block was passed over under its marked name.
  EXPECT_STREQ(reader.serviceHead.name, "CMT- ???");
  EXPECT_EQ(Errors(), std::vector<std::string>{"The file \"CMT- ???\" header is corrupt"});
  reader.GoToNextBlock();
  // FindBlockOfType stops at the end block and returns 0 instead of searching past it.
  EXPECT_EQ(reader.FindBlockOfType(kFileBlock), 0u);  // the end block stops the search
  EXPECT_EQ(reader.lastBlockType, kEndBlock);
}

TEST_F(ArchiveReaderTest, OldStyleCommentArchiveBlockIsCheckedOverThirteenBytes) {
  TestArchive a;
  a.Marker();
  // Archive block with flag 0x0002: the old comment follows inside its head size.
  a.Block(0x73, 0x0002, std::string(6, '\0') + "an old comment", false, 0, 13);
  a.StoredFile("f", "x").End();
  ArchiveReader reader;
  // Recognition succeeds even in strict mode, because the checksum covers only the first 13 bytes
  // and not the comment.
  ASSERT_TRUE(Recognise(reader, a.bytes, false));
  EXPECT_TRUE(reader.hasComment);
  ASSERT_NE(reader.LoadBlockHeader(), 0u);
  EXPECT_STREQ(reader.fileHead.name, "f");
}

TEST_F(ArchiveReaderTest, EncryptedHeadersWithWrongPasswordCloseTheArchive) {
  TestArchive a;
  a.Marker().MainHead(0x0080, 36);
  a.PutText("saltsalt");                // salt of the next header
  a.PutText(std::string(32, '\x5A'));  // an enciphered header that deciphers to nonsense
  ExtractOptions* none = nullptr;
  // With no extract options, the password is taken from the queued Fake().passwords.
  ArchiveReader reader(none);
  Fake().passwords.push_back("wrong");
  std::string path = Save(a.bytes);
  ASSERT_TRUE(reader.Open(path.c_str(), nullptr));
  // RecogniseArchive still returns true, but the wrong password closes the archive and sets code
  // 3.
  EXPECT_TRUE(reader.RecogniseArchive(true));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(Errors(), std::vector<std::string>{"CRC failed in the encrypted file " + path + " (wrong password ?)"});
  EXPECT_EQ(ErrorState::Code(), 3);
}

TEST_F(ArchiveReaderTest, CancelledHeaderPasswordEndsTheProcess) {
  TestArchive a;
  a.Marker().MainHead(0x0080, 36);
  a.PutText(std::string(40, '\x11'));
  std::string path = Save(a.bytes);
  EXPECT_EXIT(
      {
        ArchiveReader reader;
        reader.Open(path.c_str(), nullptr);
        reader.RecogniseArchive(true);
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace tev
