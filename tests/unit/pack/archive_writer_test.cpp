/*
 * Builds archives in temporary folders with ArchiveWriter, reads the bytes back and parses them
 * with WalkBlocks, so header fields, checksums and stored data are checked against the block
 * layout. Each writer lives in an inner scope that ends before its file is read. Beyond whole
 * archives, the tests call BuildEntryHeader, EncodeExtendedTime, DosFileTime, SetCommentText and
 * NumberedVolumeName directly, and cover volume splitting, header encryption, comments and the
 * failure paths.
 */
#include "pack/archive_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "archive_layout.h"
#include "crypt/key_derivation.h"
#include "pack/lz_packer.h"

namespace tev {
namespace {

using testing::Block;
using testing::Bytes;
using testing::Crc;
using testing::Le16;
using testing::Le32;
using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WalkBlocks;

// The archive attribute and a modification time with an even second and zero remainder fields,
// which the first test relies on to get no extended time.
ArchiveEntry FileEntry(const std::u16string& name) {
  ArchiveEntry entry;
  entry.name = name;
  entry.attributes = kAttributeArchive;
  entry.times.modified = TimeRecord{2021, 6, 15, 10, 20, 30, 0, 0, 0};
  return entry;
}

ArchiveWriterOptions Options(const std::string& name) {
  ArchiveWriterOptions options;
  options.archiveName = name;
  return options;
}

TEST(ArchiveWriter, WritesMarkerHeadersAndStoredData) {
  TempFolder temp;
  const Bytes data = RandomBytes(1000, 1);
  {
    ArchiveWriter writer(Options(temp / "a.tev"));
    ArchiveEntry folder = FileEntry(u"dir");
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.AddFolder(folder));
    ASSERT_TRUE(writer.AddFile(FileEntry(u"dir/f.bin"), data.data(), data.size()));
    ASSERT_TRUE(writer.Finish()) << writer.Error();
  }
  const Bytes file = ReadFileBytes(temp / "a.tev");
  ASSERT_TRUE(MatchesMarker(file.data()));
  const std::vector<Block> blocks = WalkBlocks(file);
  // Archive block, folder entry, file entry, end block.
  ASSERT_EQ(blocks.size(), 4u);
  for (const Block& block : blocks) EXPECT_TRUE(block.checksumOk) << block.type;

  EXPECT_EQ(blocks[0].type, kArchiveBlock);
  EXPECT_EQ(blocks[0].head.size(), kArchiveHeadSize);
  EXPECT_EQ(blocks[0].flags, 0u);

  const Block& folder = blocks[1];
  EXPECT_EQ(folder.type, kFileBlock);
  // A folder is recognised by all dictionary bits set in its flags.
  EXPECT_EQ(folder.flags & kFileDictionaryMask, kFileDictionaryMask);
  EXPECT_EQ(Le32(folder.head, kAttributesOffset) & kAttributeFolder, kAttributeFolder);
  EXPECT_EQ(folder.dataSize, 0u);

  const Block& stored = blocks[2];
  EXPECT_EQ(stored.flags, kFlagHasDataSize);  // even second, no remainder: no extended time
  EXPECT_EQ(stored.head[kMethodOffset], kMethodStored);
  EXPECT_EQ(stored.head[kUnpackVersionOffset], kUnpackVersion29);
  EXPECT_EQ(stored.head[kHostSystemOffset], kHostSystemWin32);
  EXPECT_EQ(Le32(stored.head, kAttributesOffset), kAttributeArchive);
  EXPECT_EQ(Le32(stored.head, kFileTimeOffset), 0x52CF528Fu);  // 2021-06-15 10:20:30
  // The slash in the entry name is stored as a backslash.
  EXPECT_EQ(stored.Name(), Bytes({'d', 'i', 'r', '\\', 'f', '.', 'b', 'i', 'n'}));
  EXPECT_EQ(stored.PackedSize(), data.size());
  EXPECT_EQ(stored.UnpackedSize(), data.size());
  EXPECT_EQ(Le32(stored.head, kFileChecksumOffset), Crc(data.data(), data.size()));
  EXPECT_EQ(Bytes(file.begin() + stored.dataOffset, file.begin() + stored.dataOffset + data.size()), data);

  EXPECT_EQ(blocks[3].type, kEndBlock);
  EXPECT_EQ(blocks[3].flags, 0u);
  // The end block has no data and ends the file exactly.
  EXPECT_EQ(blocks[3].offset + blocks[3].head.size(), file.size());
}

TEST(ArchiveWriter, StoresUnicodeNamesWithTheirFlag) {
  TempFolder temp;
  {
    ArchiveWriter writer(Options(temp / "u.tev"));
    ASSERT_TRUE(writer.Create());
    // A null pointer with size 0 adds an empty file.
    ASSERT_TRUE(writer.AddFile(FileEntry(u"caf\u00e9.txt"), nullptr, 0));
    ASSERT_TRUE(writer.AddFile(FileEntry(u"\u0434\u043e\u043c.txt"), nullptr, 0));
    ASSERT_TRUE(writer.Finish());
  }
  const std::vector<Block> blocks = WalkBlocks(ReadFileBytes(temp / "u.tev"));
  ASSERT_EQ(blocks.size(), 4u);
  // In the OEM code page: the narrow name, a zero, the compact encoding.
  EXPECT_TRUE(blocks[1].flags & kFileUnicodeName);
  const Bytes cafe = blocks[1].Name();
  EXPECT_EQ(Bytes(cafe.begin(), cafe.begin() + 9), Bytes({'c', 'a', 'f', 0x82, '.', 't', 'x', 't', 0}));
  // Not in the OEM code page and shorter in UTF-8: no zero byte in the field.
  EXPECT_TRUE(blocks[2].flags & kFileUnicodeName);
  // Name() returns the whole field, so equality proves the field holds only the UTF-8 bytes.
  EXPECT_EQ(blocks[2].Name(), Bytes({0xD0, 0xB4, 0xD0, 0xBE, 0xD0, 0xBC, '.', 't', 'x', 't'}));
}

TEST(ArchiveWriter, HighSizeFieldsMoveTheName) {
  EntryBlock block;
  block.blockType = kFileBlock;
  block.name = {'f'};
  block.unpackedSize = 0xFFFFFFFF;  // would read as "not stated" without the high fields
  // Without the high-size flag this size cannot be stated, so no header is built.
  EXPECT_TRUE(BuildEntryHeader(block).empty());
  block.flags = kFileHighSizes;
  block.packedSize = 0x100000005;
  const Bytes head = BuildEntryHeader(block);
  // Fixed part, the two high 32-bit words, then the one-byte name.
  ASSERT_EQ(head.size(), kFileHeadFixedSize + kHighSizesSize + 1);
  EXPECT_EQ(Le32(head, kPackedSizeOffset), 5u);
  EXPECT_EQ(Le32(head, kFileHeadFixedSize), 1u);
  EXPECT_EQ(Le32(head, kUnpackedSizeOffset), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(head, kFileHeadFixedSize + 4), 0u);
  EXPECT_EQ(head[kFileHeadFixedSize + kHighSizesSize], 'f');
}

TEST(EncodeExtendedTime, Cases) {
  struct Case {
    const char* what;
    EntryTimes times;
    Bytes expected;
  };
  const TimeRecord even{2020, 1, 2, 3, 4, 6, 0, 0, 0};
  const TimeRecord oddWithRemainder{2020, 1, 2, 3, 4, 7, 0x123456, 0, 0};
  const TimeRecord twoBytes{2020, 1, 2, 3, 4, 6, 0x340000 | 0x1200, 0, 0};
  // The DOS time of the even record; the creation case expects these four bytes little-endian.
  const uint32_t dos = DosFileTime(even);
  const Case cases[] = {
      {"modification only, nothing to add", {even, {}, {}, {}}, {}},
      // group 8|4|3: the extra second and three remainder bytes, low first
      {"odd second and remainder", {oddWithRemainder, {}, {}, {}}, {0x00, 0xF0, 0x56, 0x34, 0x12}},
      // modification 8, creation 8|2: a DOS time and the two high remainder bytes
      {"creation with two bytes",
       {even, twoBytes, {}, {}},
       {0x00, 0x8A, uint8_t(dos), uint8_t(dos >> 8), uint8_t(dos >> 16), uint8_t(dos >> 24), 0x12, 0x34}},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeExtendedTime(c.times), c.expected) << c.what;
  EXPECT_EQ(DosFileTime(oddWithRemainder), dos);  // the odd second is in the extended time
}

// The stored packed bytes of a three-volume set, with each part's checksum.
TEST(ArchiveWriter, SplitsAFileOverThreeVolumes) {
  struct Case {
    bool newNaming;
    const char* first;
    const char* names[3];
  };
  const Case cases[] = {{true, "v.part1.tev", {"v.part1.tev", "v.part2.tev", "v.part3.tev"}},
                        {false, "v.tev", {"v.tev", "v.t00", "v.t01"}}};
  // 2500 incompressible bytes in 1100-byte volumes need exactly three parts.
  const Bytes data = RandomBytes(2500, 7);
  // The compressor stores data that does not shrink: every part says so.
  for (const bool compress : {false, true}) {
    for (const Case& c : cases) {
      TempFolder temp;
      ArchiveWriterOptions options = Options(temp / c.first);
      options.volumeSize = 1100;
      options.newVolumeNaming = c.newNaming;
      {
        // The cast gives both branches of the conditional the same type.
        ArchiveWriter writer(options, compress ? std::unique_ptr<EntryPacker>(std::make_unique<LzPacker>(3, false))
                                               : std::make_unique<StorePacker>());
        ASSERT_TRUE(writer.Create());
        ASSERT_TRUE(writer.AddFile(FileEntry(u"big.bin"), data.data(), data.size()));
        ASSERT_TRUE(writer.Finish()) << writer.Error();
        ASSERT_EQ(writer.VolumeNames().size(), 3u);
      }
      Bytes joined;
      for (int v = 0; v < 3; ++v) {
        const Bytes file = ReadFileBytes(temp / c.names[v]);
        ASSERT_FALSE(file.empty()) << c.names[v];
        EXPECT_LE(file.size(), options.volumeSize);
        const std::vector<Block> blocks = WalkBlocks(file);
        // Each volume holds its archive block, one part of the file and an end block.
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ((blocks[0].flags & kArchiveNewVolumeNaming) != 0, c.newNaming);
        const Block& part = blocks[1];
        EXPECT_TRUE(part.checksumOk);
        // The first part has no previous flag and the last has no next flag; the middle one has
        // both.
        EXPECT_EQ((part.flags & kFileContinuedFromPrevious) != 0, v > 0);
        EXPECT_EQ((part.flags & kFileContinuedInNext) != 0, v < 2);
        EXPECT_EQ(part.UnpackedSize(), data.size());
        EXPECT_EQ(part.head[kMethodOffset], kMethodStored) << compress;
        const uint8_t* packed = file.data() + part.dataOffset;
        // A part that goes on carries the checksum of its own packed bytes, the last one the file's.
        EXPECT_EQ(Le32(part.head, kFileChecksumOffset),
                  v < 2 ? Crc(packed, part.dataSize) : Crc(data.data(), data.size()));
        joined.insert(joined.end(), packed, packed + part.dataSize);
        EXPECT_EQ(blocks[2].flags & kEndNextVolume, v < 2 ? kEndNextVolume : 0u);
        // The 16-bit field after the end block's basic header counts volumes from 0, giving 0, 1,
        // 2.
        EXPECT_EQ(Le16(blocks[2].head, kBlockHeadSize), static_cast<uint32_t>(v));
      }
      // The parts are stored bytes, so joined in order they give the original data.
      EXPECT_EQ(joined, data);
    }
  }
}

TEST(ArchiveWriter, EncryptsDataAndHeaders) {
  const Bytes data = RandomBytes(100, 3);
  // Both cipher versions run: the header version byte selects the older or newer key derivation.
  for (uint8_t version : {kUnpackVersion29, kUnpackVersion36}) {
    TempFolder temp;
    ArchiveWriterOptions options = Options(temp / "e.tev");
    options.password = "secret";
    options.encryptHeaders = true;
    options.cipherVersion = version;
    {
      ArchiveWriter writer(options);
      ASSERT_TRUE(writer.Create());
      ASSERT_TRUE(writer.AddFile(FileEntry(u"f"), data.data(), data.size()));
      ASSERT_TRUE(writer.Finish());
    }
    const Bytes file = ReadFileBytes(temp / "e.tev");
    // The password lets WalkBlocks decipher the headers that follow the archive block.
    const std::vector<Block> blocks = WalkBlocks(file, 0, "secret");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].flags, kArchiveEncryptedHeaders | kArchiveHasEncryptionVersion);
    EXPECT_EQ(blocks[0].head[kArchiveHeadSize], version);
    const Block& entry = blocks[1];
    ASSERT_TRUE(entry.checksumOk);
    EXPECT_EQ(entry.flags & (kFileEncrypted | kFileHasSalt), kFileEncrypted | kFileHasSalt);
    EXPECT_EQ(entry.head[kUnpackVersionOffset], version);
    // Salt, then the header padded to whole blocks, then the data padded the same way.
    EXPECT_EQ(entry.dataOffset - entry.offset, kSaltSize + (entry.head.size() + 15) / 16 * 16);
    // 100 data bytes padded to whole 16-byte AES blocks take 112.
    ASSERT_EQ(entry.dataSize, 112u);
    Bytes packed(file.begin() + entry.dataOffset, file.begin() + entry.dataOffset + 112);
    // The salt follows the one-byte name "f".
    const size_t saltAt = entry.NameOffset() + 1;
    uint8_t key[kAesKeySize], vector[kAesBlockSize];
    DeriveKeyAndVector("secret", &entry.head[saltAt], version >= kNewHashVersion, key, vector);
    Aes128Decryptor decryptor;
    decryptor.InitAesKey(key, vector);
    decryptor.DecryptCbcInPlace(packed.data(), 112);
    // Only the first 100 bytes are compared; the padding after them is not checked.
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 100), data);
    EXPECT_TRUE(blocks[2].checksumOk);
    EXPECT_EQ(blocks[2].type, kEndBlock);
  }
}

TEST(ArchiveWriter, WritesTheCommentFirst) {
  struct Case {
    std::string text;
    bool wide;
    Bytes stored;
  };
  // Plain text is stored as is with attributes 0; after a UTF-8 byte order mark the text is stored
  // as two-byte little-endian units and flagged kCommentUtf16; invalid UTF-8 is stored byte for
  // byte.
  const Case cases[] = {{"Title=Setup\n", false, Bytes({'T', 'i', 't', 'l', 'e', '=', 'S', 'e', 't', 'u', 'p', '\n'})},
                        {"\xEF\xBB\xBFx\xC3\xA9", true, Bytes({'x', 0, 0xE9, 0})},
                        {"bad \xE9 utf-8", false, Bytes({'b', 'a', 'd', ' ', 0xE9, ' ', 'u', 't', 'f', '-', '8'})}};
  for (const Case& c : cases) {
    TempFolder temp;
    ArchiveWriterOptions options = Options(temp / "c.tev");
    SetCommentText(options, c.text);
    {
      ArchiveWriter writer(options);
      ASSERT_TRUE(writer.Create());
      // With no files the archive holds the archive block, the comment and the end block.
      ASSERT_TRUE(writer.Finish());
    }
    const Bytes file = ReadFileBytes(temp / "c.tev");
    const std::vector<Block> blocks = WalkBlocks(file);
    ASSERT_EQ(blocks.size(), 3u);
    const Block& comment = blocks[1];
    EXPECT_EQ(comment.type, kServiceBlock);
    EXPECT_TRUE(comment.checksumOk);
    EXPECT_EQ(comment.Name(), Bytes({'C', 'M', 'T'}));
    EXPECT_EQ(comment.head.size(), kFileHeadFixedSize + 3);  // no service data
    EXPECT_EQ(Le32(comment.head, kAttributesOffset), c.wide ? kCommentUtf16 : 0u);
    EXPECT_EQ(Bytes(file.begin() + comment.dataOffset, file.begin() + comment.dataOffset + comment.dataSize),
              c.stored);
  }
}

TEST(ArchiveWriter, FailuresRemoveWhatWasWritten) {
  TempFolder temp;
  const Bytes data = RandomBytes(64, 5);
  {
    ArchiveWriterOptions options = Options(temp / "small.part1.tev");
    options.volumeSize = 60;  // marker, archive block and end block leave no room for a header
    ArchiveWriter writer(options);
    EXPECT_TRUE(writer.Create());
    EXPECT_FALSE(writer.AddFile(FileEntry(u"f"), data.data(), data.size()));
    // The too-small volume is reported as a fatal error, not an ordinary failure.
    EXPECT_EQ(writer.FailureCode(), ExitCode::kFatalError);
    EXPECT_NE(writer.Error().find("too small"), std::string::npos) << writer.Error();
  }
  {
    ArchiveWriter writer(Options(temp / "short.tev"));
    ASSERT_TRUE(writer.Create());
    ArchiveEntry entry = FileEntry(u"f");
    entry.size = 10;
    // The reader callback returns 0 bytes while the entry states 10, so the data runs short.
    EXPECT_FALSE(writer.AddFile(entry, [](uint8_t*, size_t) -> int64_t { return 0; }));
    EXPECT_NE(writer.Error().find("shorter"), std::string::npos);
  }
  // Neither failed archive left a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  ArchiveWriterOptions unnumbered = Options(temp / "v.tev");
  unnumbered.volumeSize = 1000;
  ArchiveWriter writer(unnumbered);
  // The split test accepts this name only with newVolumeNaming off; here that option keeps its
  // default and Create fails.
  EXPECT_FALSE(writer.Create());
  // ".part1" goes before the extension of the file name, a dot in a folder name is ignored, a name
  // without extension gets ".tev", and an existing part number is kept.
  EXPECT_EQ(ArchiveWriter::NumberedVolumeName("dir.x/v.tev"), "dir.x/v.part1.tev");
  EXPECT_EQ(ArchiveWriter::NumberedVolumeName("v"), "v.part1.tev");
  EXPECT_EQ(ArchiveWriter::NumberedVolumeName("v.part3.exe"), "v.part3.exe");
  EXPECT_EQ(ArchiveWriter::NumberedVolumeName("setup2.exe"), "setup2.part1.exe");

  ArchiveWriterOptions longPassword = Options(temp / "p.tev");
  longPassword.password.assign(128, 'p');  // readers keep 127 bytes
  ArchiveWriter refused(longPassword);
  // 128 bytes are refused at Create and 127 are accepted.
  EXPECT_FALSE(refused.Create());
  EXPECT_NE(refused.Error().find("127"), std::string::npos) << refused.Error();
  longPassword.password.pop_back();
  ArchiveWriter accepted(longPassword);
  EXPECT_TRUE(accepted.Create());
}

}  // namespace
}  // namespace tev
