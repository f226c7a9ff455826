// Compressed entries through the extraction driver and packed service data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/error_state.h"
#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "extract/extractor.h"
#include "pack/lz_encoder.h"
#include "support/fake_report.h"
#include "support/temp_dir.h"
#include "support/test_archive.h"

namespace tev {
namespace {

using testing::EntryBlock;
using testing::Fake;
using testing::TestArchive;

// Builds repetitive text that compresses well: each line differs only in its number, i*seed mod
// 977, so seed 7 gives 0, 7, 14, 21 for the first four lines, and different seeds give different
// content.
std::string Text(int lines, int seed) {
  std::string text;
  for (int i = 0; i < lines; i++)
    text += "line " + std::to_string(i * seed % 977) + " of the packed text, seed " + std::to_string(seed) + "\n";
  return text;
}

// A compressed entry; `solid` continues the encoder's previous entry.
EntryBlock Packed(LzEncoder& encoder, const std::string& name, const std::string& content, bool solid,
                  int version = 29) {
  // With solid set, the encoder keeps its history from the previous Compress call, so matches can
  // reach into earlier entries.
  std::vector<uint8_t> packed =
      encoder.Compress(reinterpret_cast<const uint8_t*>(content.data()), content.size(), solid);
  EntryBlock e;
  e.name = name;
  // Solid entries get the 0x0010 bit on top of 0x8000, which marks them as continuing the
  // preceding entry.
  e.flags = 0x8000 | (solid ? 0x0010 : 0);
  e.method = 0x33;
  e.unpackVersion = static_cast<uint8_t>(version);
  e.data.assign(packed.begin(), packed.end());
  e.unpackedFromData = false;
  // Size and CRC come from the uncompressed content, so extraction checks what the decoder
  // produces, not the packed bytes.
  e.unpackedSize = static_cast<uint32_t>(content.size());
  e.fileChecksum = testing::Crc32Of(content);
  return e;
}

class LzExtractionTest : public ::testing::Test {
 protected:
  // Resetting the fake report keeps error lines from earlier tests out of this test's checks.
  void SetUp() override {
    Fake().Reset();
    std::filesystem::create_directories(Dest());
  }
  std::string Dest() const { return dir_ / "out"; }

  // Writes the archive bytes to disk and extracts every entry ("*") into Dest(); snprintf cuts the
  // destination to the fixed buffer size.
  void Extract(const TestArchive& archive) {
    std::string path = dir_ / "test.tev";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes.data()), archive.bytes.size());
    ExtractOptions options;
    options.fileMasks.AddString("*");
    options.archiveNames.AddString(path.c_str());
    std::string dest = Dest() + "/";
    std::snprintf(options.destPath, sizeof options.destPath, "%s", dest.c_str());
    std::unique_ptr<Extractor> extractor(new Extractor);
    extractor->ExtractAll(options);
  }
  // Returns an empty string when the file is missing, so tests check existence separately where
  // that matters.
  std::string Read(const std::string& name) const {
    std::ifstream in(Dest() + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  testing::TempDir dir_;
};

// Covers unpack versions 29 and 36 and a zero-length compressed entry, which must still be created
// as an empty file.
TEST_F(LzExtractionTest, CompressedEntriesOfBothVersions) {
  LzEncoder encoder;
  encoder.Init(kLzLevelDefault);
  const std::string one = Text(3000, 7), two = Text(50, 3);
  TestArchive a;
  a.Marker().MainHead();
  a.Entry(Packed(encoder, "one.txt", one, false)).Entry(Packed(encoder, "two.txt", two, false, 36));
  a.Entry(Packed(encoder, "empty.txt", "", false)).End();
  Extract(a);
  EXPECT_EQ(Read("one.txt"), one);
  EXPECT_EQ(Read("two.txt"), two);
  EXPECT_TRUE(std::filesystem::exists(Dest() + "/empty.txt"));
  EXPECT_EQ(Read("empty.txt"), "");
  EXPECT_TRUE(Fake().ErrorLines().empty());
  EXPECT_EQ(ErrorState::Code(), 0);
}

// Entries that are skipped or cannot be created are still decoded, so the
// entries after them, which copy from them, come out right.
TEST_F(LzExtractionTest, SolidArchiveDecodesSkippedAndUncreatableEntries) {
  LzEncoder encoder;
  encoder.Init(kLzLevelDefault);
  const std::string one = Text(400, 1), skipped = Text(500, 2), uncreatable = Text(600, 3);
  // Built only from slices of the three earlier entries, so the encoder can code it almost
  // entirely as back-references; it decodes right only if those entries were decoded.
  const std::string last = skipped.substr(100, 5000) + uncreatable.substr(50, 7000) + one.substr(0, 300);
  TestArchive a;
  a.Marker().MainHead(0x0008);
  a.Entry(Packed(encoder, "one.txt", one, false));
  a.Entry(Packed(encoder, "__tev_skip", skipped, true));
  // A 300-character name plus ".txt" cannot be created, which gives the one expected error line.
  a.Entry(Packed(encoder, std::string(300, 'L') + ".txt", uncreatable, true));
  EntryBlock lastEntry = Packed(encoder, "last.txt", last, true);
  EXPECT_LT(lastEntry.data.size(), 500u);  // made of matches into the entries before
  a.Entry(lastEntry).End();
  Extract(a);
  EXPECT_EQ(Read("one.txt"), one);
  EXPECT_EQ(Read("last.txt"), last);
  EXPECT_EQ(ErrorState::Code(), 9);
  EXPECT_EQ(Fake().ErrorLines().size(), 1u);  // the name that cannot be created
}

TEST_F(LzExtractionTest, DamagedCompressedDataFailsTheChecksum) {
  LzEncoder encoder;
  encoder.Init(kLzLevelDefault);
  const std::string content = Text(2000, 5);
  EntryBlock damaged = Packed(encoder, "damaged.txt", content, false);
  // Flipping one bit mid-stream and cutting the stream to a third must both end in a checksum
  // failure rather than wrong output with no error.
  damaged.data[damaged.data.size() / 2] ^= 0x10;
  EntryBlock cut = Packed(encoder, "cut.txt", content, false);
  cut.data.resize(cut.data.size() / 3);
  TestArchive a;
  a.Marker().MainHead().Entry(damaged).Entry(cut).End();
  Extract(a);
  EXPECT_EQ(Fake().ErrorLines(), (std::vector<std::string>{"CRC failed in damaged.txt", "CRC failed in cut.txt"}));
  EXPECT_EQ(ErrorState::Code(), 3);
}

TEST_F(LzExtractionTest, PackedComment) {
  const std::string script = "Title=Packed\r\n" + Text(200, 9);
  std::vector<uint8_t> packed =
      LzCompress(reinterpret_cast<const uint8_t*>(script.data()), script.size(), kLzLevelDefault);
  // Each pass builds its own archive; resetting the fake report per pass keeps one pass's errors
  // out of the other's checks.
  for (bool damage : {false, true}) {
    Fake().Reset();
    EntryBlock comment;
    comment.type = 0x7A;
    comment.name = "CMT";
    comment.method = 0x33;
    comment.data.assign(packed.begin(), packed.end());
    if (damage) comment.data[comment.data.size() / 2] ^= 0x01;
    comment.unpackedFromData = false;
    comment.unpackedSize = static_cast<uint32_t>(script.size());
    comment.fileChecksum = testing::Crc32Of(script);
    TestArchive a;
    // A stored file after the comment block gives the archive an ordinary entry too.
    a.Marker().MainHead().Entry(comment).StoredFile("f", "x").End();
    std::string path = dir_ / "c.tev";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenArchiveReporting(path.c_str(), nullptr));
    DynArray<uint8_t> text;
    // A damaged comment must make GetArchiveComment return false, leave the text empty and set
    // error code 3; the intact one returns the full script.
    EXPECT_EQ(GetArchiveComment(reader, text), !damage);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(text.Data()), text.Count()) == (damage ? "" : script));
    EXPECT_EQ(ErrorState::Code(), damage ? 3 : 0);
  }
}

}  // namespace
}  // namespace tev
