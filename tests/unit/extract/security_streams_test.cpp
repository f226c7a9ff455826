/*
 * Tests the service blocks that follow an entry: ACL blocks holding a binary security descriptor
 * built from SDDL text, and STM blocks holding a named stream's data, with the UTF-16 stream name
 * as service data. Each block belongs to the file or folder extracted just before it. Descriptors
 * are recorded by Security() with the target name and the parts applied. Streams are written as
 * files named host plus stream suffix. Extract returns how many service blocks were passed over,
 * and MakeStreamPath is also checked directly against fixed buffers. The last test builds an
 * enciphered archive with ArchiveWriter and reads it back.
 */
#include "extract/security_streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/sys/security.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/sddl.h"
#include "report/error_state.h"
#include "support/fake_report.h"
#include "support/recording_security.h"
#include "support/temp_dir.h"
#include "support/test_archive.h"

namespace tev {
namespace {

namespace fs = std::filesystem;
using testing::EntryBlock;
using testing::Fake;
using testing::Security;
using testing::TempDir;
using testing::TestArchive;

// Writes each UTF-16 unit as two bytes, low byte first, so u":s" becomes 3A 00 73 00.
std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::vector<uint8_t> Descriptor(const std::string& sddl) {
  std::vector<uint8_t> bytes;
  std::string error;
  // A conversion failure counts as a test failure, but the bytes are still returned, possibly
  // empty.
  EXPECT_TRUE(SddlToDescriptor(sddl, &bytes, &error)) << error;
  return bytes;
}

EntryBlock SecurityBlock(const std::vector<uint8_t>& descriptor) {
  EntryBlock block;
  block.type = 0x7A;  // block type: service
  block.name = "ACL";
  block.data.assign(descriptor.begin(), descriptor.end());
  block.attributes = 0;
  return block;
}

EntryBlock StreamBlock(const std::u16string& streamName, const std::string& content) {
  EntryBlock block;
  block.type = 0x7A;  // block type: service
  block.name = "STM";
  block.serviceData = Utf16(streamName);  // service data: the stream's name
  block.data = content;
  block.attributes = 0;
  return block;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SecurityStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake().Reset();
    Security().Reset();
    fs::create_directories(Dest());
  }
  // Security() is reset again afterwards, so refuse or keepsSecurity settings do not carry into
  // later tests.
  void TearDown() override { Security().Reset(); }

  std::string Dest() const { return dir_ / "out"; }
  std::string Out(const std::string& name) const { return Dest() + "/" + name; }

  std::string Save(const TestArchive& archive) {
    const std::string path = dir_ / "test.tev";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.bytes.data()), archive.bytes.size());
    return path;
  }

  // Extracts into `dest` (with a trailing separator, or empty for the current folder).
  int Extract(const std::string& archivePath, const std::string& dest) {
    ExtractOptions options;
    options.fileMasks.AddString("*");
    options.archiveNames.AddString(archivePath.c_str());
    std::snprintf(options.destPath, sizeof options.destPath, "%s", dest.c_str());
    Extractor extractor;
    extractor.ExtractAll(options);
    // Returns passedOverServiceBlocks, not a count of extracted files.
    return extractor.passedOverServiceBlocks;
  }
  int Extract(const std::string& archivePath) { return Extract(archivePath, Dest() + "/"); }

  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), Dest()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(SecurityStreamsTest, AppliesDescriptorsToTheFileOrFolderBeforeThem) {
  const std::vector<uint8_t> fileDescriptor = Descriptor("O:BAG:SYD:(A;;FA;;;WD)");
  const std::vector<uint8_t> folderDescriptor = Descriptor("D:P(A;OICI;FA;;;BA)S:(AU;SAFA;FW;;;WD)");
  TestArchive a;
  a.Marker().MainHead().Folder("shared").Entry(SecurityBlock(folderDescriptor));
  a.StoredFile("shared\\f.txt", "data").Entry(SecurityBlock(fileDescriptor)).End();
  EXPECT_EQ(Extract(Save(a)), 0);
  EXPECT_EQ(ErrorState::Code(), 0);
  ASSERT_EQ(Security().applied.size(), 2u);
  EXPECT_EQ(Security().applied[0].name, Dest() + "/shared");
  EXPECT_EQ(Security().applied[0].bytes, folderDescriptor);
  // The parts follow the sections in the SDDL text. D and S give DACL plus SACL for the folder; O,
  // G and D give owner, group and DACL for the file.
  EXPECT_EQ(Security().applied[0].parts, sys::kSecurityDacl | sys::kSecuritySacl);
  // The recorded name keeps the stored backslash, while the file itself reads back at
  // shared/f.txt.
  EXPECT_EQ(Security().applied[1].name, Dest() + "/shared\\f.txt");
  EXPECT_EQ(Security().applied[1].bytes, fileDescriptor);
  EXPECT_EQ(Security().applied[1].parts, sys::kSecurityOwner | sys::kSecurityGroup | sys::kSecurityDacl);
  EXPECT_EQ(Read(Out("shared/f.txt")), "data");
}

TEST_F(SecurityStreamsTest, WritesStreamsBesideTheirHost) {
  EntryBlock readOnly;
  readOnly.name = "ro.txt";
  readOnly.data = "host";
  readOnly.attributes = 0x21;
  TestArchive a;
  a.Marker().MainHead().StoredFile("plain.txt", "host");
  // Two streams follow one host, and the second keeps its whole name, including :$DATA.
  a.StoredFile("two.txt", "host").Entry(StreamBlock(u":one", "first")).Entry(StreamBlock(u":two:$DATA", "second"));
  a.Entry(readOnly).Entry(StreamBlock(u":zone", "[ZoneTransfer]")).End();
  EXPECT_EQ(Extract(Save(a)), 0);
  EXPECT_EQ(ErrorState::Code(), 0);
  EXPECT_TRUE(Fake().ErrorLines().empty());
  EXPECT_EQ(Read(Out("two.txt:one")), "first");
  EXPECT_EQ(Read(Out("two.txt:two:$DATA")), "second");
  EXPECT_EQ(Read(Out("ro.txt:zone")), "[ZoneTransfer]");
  EXPECT_EQ(Read(Out("ro.txt")), "host");
  // The read-only host is read-only again, with the times it had before.
  EXPECT_EQ(fs::status(Out("ro.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(fs::last_write_time(Out("ro.txt")), fs::last_write_time(Out("plain.txt")));
  // Writing streams leaves each host's time equal to that of plain.txt, which has no streams.
  EXPECT_EQ(fs::last_write_time(Out("two.txt")), fs::last_write_time(Out("plain.txt")));
}

TEST_F(SecurityStreamsTest, OneLetterHostInTheCurrentFolder) {
  TestArchive a;
  a.Marker().MainHead().StoredFile("a", "host").Entry(StreamBlock(u":s", "stream")).End();
  const std::string archive = Save(a);
  const fs::path before = fs::current_path();
  // An empty destination means the current folder. The working folder is moved to Dest() for the
  // run and put back before any check.
  fs::current_path(Dest());
  Extract(archive, "");
  fs::current_path(before);
  EXPECT_EQ(ErrorState::Code(), 0);
  EXPECT_EQ(Read(Out("a:s")), "stream");

  char16_t path[32];
  const std::string name = Utf16(u":s");
  ASSERT_TRUE(MakeStreamPath(u"a", reinterpret_cast<const uint8_t*>(name.data()), name.size(), path, 32));
  EXPECT_EQ(std::u16string(path), u".\\a:s");
}

TEST_F(SecurityStreamsTest, NothingIsAppliedAfterAFileThatFailedItsChecksum) {
  EntryBlock broken;
  broken.name = "broken.txt";
  broken.data = "data";
  broken.unpackedFromData = false;
  broken.unpackedSize = 4;
  broken.fileChecksum = 0x12345678;  // file checksum: wrong
  TestArchive a;
  a.Marker().MainHead().Entry(broken).Entry(SecurityBlock(Descriptor("D:(A;;FA;;;WD)")));
  a.Entry(StreamBlock(u":s", "stream")).End();
  // After a checksum failure both following blocks are passed over. Nothing is applied, and the
  // listing shows broken.txt deleted and no stream written.
  Extract(Save(a));
  EXPECT_EQ(ErrorState::Code(), 3);
  EXPECT_TRUE(Security().applied.empty());
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"../test.tev"});
}

TEST_F(SecurityStreamsTest, HostileOrMalformedStreamNamesArePassedOver) {
  // The names cover parent steps with either separator, a slash inside, the bare default stream,
  // an empty or colon-only name, a missing leading colon, an extra part, another stream type, an
  // embedded NUL and a path before the colon.
  const std::u16string names[] = {
      u":..\\..\\evil", u":../evil", u":a/b", u"::$DATA", u":", u"s", u"", u":a:b", u":a:$INDEX_ALLOCATION",
      std::u16string(u":a\0b", 4), u"\\..\\evil:s"};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(std::string(Utf16(name)));
    Fake().Reset();
    TestArchive a;
    a.Marker().MainHead().StoredFile("h.txt", "host").Entry(StreamBlock(name, "stream")).End();
    Extract(Save(a));
    // Each name is refused with code 3 but no error line, and only the host is written.
    EXPECT_EQ(ErrorState::Code(), 3);
    EXPECT_TRUE(Fake().ErrorLines().empty());
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"../test.tev", "h.txt"}));
    // The host is removed, so each run starts with only the archive present.
    fs::remove(Out("h.txt"));
  }
  // A terminator after the name, and the data type in any case, are fine.
  for (const std::u16string& name : {std::u16string(u":ok\0", 4), std::u16string(u":ok:$data")}) {
    char16_t path[32];
    const std::string stored = Utf16(name);
    EXPECT_TRUE(MakeStreamPath(u"dir\\h", reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), path, 32));
    EXPECT_EQ(std::u16string(path), u"dir\\h" + name.substr(0, name.find(u'\0')));
  }
  // The whole path must fit.
  char16_t path[8];
  const std::string stored = Utf16(u":stream");
  // h:stream is 8 units; with its terminator it needs 9, one more than the buffer holds.
  EXPECT_FALSE(MakeStreamPath(u"h", reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), path, 8));
}

TEST_F(SecurityStreamsTest, DescriptorsThatAreNotWellFormedOrRefused) {
  std::vector<uint8_t> cut = Descriptor("O:BAD:(A;;FA;;;WD)");
  // The cut descriptor loses its last four bytes, and the empty one below has no bytes at all.
  // Each bad descriptor gives code 3 with nothing applied.
  cut.resize(cut.size() - 4);  // the owner's SID reaches past the data
  std::vector<uint8_t> notSelfRelative = Descriptor("O:BA");
  notSelfRelative[3] = 0;  // control: without the self-relative bit
  for (const std::vector<uint8_t>& bad : {cut, notSelfRelative, std::vector<uint8_t>()}) {
    Fake().Reset();
    Security().Reset();
    TestArchive a;
    a.Marker().MainHead().StoredFile("f.txt", "x").Entry(SecurityBlock(bad)).End();
    Extract(Save(a));
    EXPECT_EQ(ErrorState::Code(), 3);
    EXPECT_TRUE(Security().applied.empty());
    fs::remove(Out("f.txt"));
  }
  Fake().Reset();
  Security().Reset();
  // With refuse set, even a well-formed descriptor ends at code 1, with no error line.
  Security().refuse = true;
  TestArchive a;
  a.Marker().MainHead().StoredFile("f.txt", "x").Entry(SecurityBlock(Descriptor("O:BA"))).End();
  Extract(Save(a));
  EXPECT_EQ(ErrorState::Code(), 1);
  EXPECT_TRUE(Fake().ErrorLines().empty());
}

TEST_F(SecurityStreamsTest, PassedOverWhereTheSystemKeepsNeither) {
  // With keepsSecurity false, all three blocks are passed over, the hostile stream name included.
  // That counts 3, keeps code 0 and writes no stream.
  Security().keepsSecurity = false;
  TestArchive a;
  a.Marker().MainHead().StoredFile("f.txt", "x").Entry(SecurityBlock(Descriptor("O:BA")));
  a.Entry(StreamBlock(u":s", "stream")).Entry(StreamBlock(u":..\\evil", "stream")).End();
  EXPECT_EQ(Extract(Save(a)), 3);
  EXPECT_EQ(ErrorState::Code(), 0);
  EXPECT_TRUE(Security().applied.empty());
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"../test.tev", "f.txt"}));
}

// What the builder writes comes back, enciphered with the files' password.
TEST_F(SecurityStreamsTest, BuilderRoundTripWithEncryption) {
  ArchiveWriterOptions options;
  options.archiveName = dir_ / "built.tev";
  options.password = "secret";
  ArchiveEntry folder;
  folder.name = u"dir";
  folder.isFolder = true;
  folder.attributes = 0x10;
  folder.securityDescriptor = Descriptor("D:(A;OICI;0x1301BF;;;BU)");
  ArchiveEntry file;
  file.name = u"dir/f.txt";
  file.attributes = 0x20;
  file.securityDescriptor = Descriptor("O:SYD:(D;;FW;;;AN)");
  // The empty stream must still appear as a file of its own.
  file.streams = {{u":Zone.Identifier", {'[', 'Z', ']'}}, {u":empty", {}}};
  {
    // The writer lives in its own scope, so it is destroyed before the archive is extracted.
    ArchiveWriter writer(options);
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.AddFolder(folder));
    ASSERT_TRUE(writer.AddFile(file, reinterpret_cast<const uint8_t*>("data"), 4));
    ASSERT_TRUE(writer.Finish()) << writer.Error();
  }
  // The files' password is queued for the extraction.
  Fake().passwords.push_back("secret");
  Extract(options.archiveName);
  EXPECT_EQ(ErrorState::Code(), 0);
  ASSERT_EQ(Security().applied.size(), 2u);
  EXPECT_EQ(Security().applied[0].bytes, folder.securityDescriptor);
  EXPECT_EQ(Security().applied[1].bytes, file.securityDescriptor);
  EXPECT_EQ(Read(Out("dir/f.txt")), "data");
  EXPECT_EQ(Read(Out("dir/f.txt:Zone.Identifier")), "[Z]");
  EXPECT_TRUE(fs::exists(Out("dir/f.txt:empty")));

  // A copy of the file entry with no descriptor and a stream name holding a backslash; AddFile
  // rejects it, and Error() names the reason.
  ArchiveEntry badStream = file;
  badStream.securityDescriptor.clear();
  badStream.streams = {{u":a\\b", {}}};
  options.archiveName = dir_ / "bad.tev";
  ArchiveWriter writer(options);
  ASSERT_TRUE(writer.Create());
  EXPECT_FALSE(writer.AddFile(badStream, nullptr, 0));
  EXPECT_NE(writer.Error().find("not a stream name"), std::string::npos) << writer.Error();
}

}  // namespace
}  // namespace tev
