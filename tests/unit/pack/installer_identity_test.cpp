/*
 * Builds small PE32 images in memory, writes resource trees into them with WriteResources and
 * reads them back with a walker of its own, so the checks do not rest on ReadResources alone. The
 * tests cover how the layout follows a grown resource section: the relocation section, the image
 * size and the checksum. They also cover the images WriteResources refuses while leaving every
 * byte as it was, and the checksum over input split into pieces. ApplyInstallerIdentity must
 * replace the icon, version and manifest elevation and keep other resources. Malformed icons and
 * version texts must fail with an error and leave the image unchanged.
 */
#include "pack/installer_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "pack/pe_layout.h"
#include "pack/pe_resources.h"
#include "pack/sfx_builder.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian read through at(), so an offset past the end throws std::out_of_range; the result
// is widened to uint32_t.
uint32_t Get16(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
// Two 16-bit halves, low half first: bytes 78 56 34 12 give 0x12345678.
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
// Writes the low 16 bits of v, low byte first; higher bits are dropped.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Offsets in the images built here and read back by the checks below.
constexpr size_t kPe = 0x80, kOptional = kPe + 24, kSections = kOptional + 224;
// With a file alignment of 0x200, the headers and each of the three sections take one 512-byte
// piece of the 0x800-byte image, and the sections sit one 0x1000 page apart in memory.
constexpr uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000;

// A PE32 image with code, an empty resource section and relocations, laid
// out as the linker lays out the stub.
Bytes MinimalImage() {
  // Headers at 0, .text at 0x200, .rsrc at 0x400, .reloc at 0x600.
  Bytes image(0x800, 0);
  image[0] = 'M', image[1] = 'Z';
  // e_lfanew at 0x3C points to the PE signature, followed by machine 0x14C (i386), three sections
  // and a 224-byte optional header.
  Put32(image, 0x3C, kPe);
  Put32(image, kPe, 0x4550);
  Put16(image, kPe + 4, 0x14C);
  Put16(image, kPe + 6, 3);
  Put16(image, kPe + 20, 224);
  // PE32 magic, then the two alignments, an image size of 0x4000 (four pages), a header size of
  // 0x200 and 16 data directories at their standard offsets.
  Put16(image, kOptional, 0x10B);
  Put32(image, kOptional + 32, kSectionAlign);
  Put32(image, kOptional + 36, kFileAlign);
  Put32(image, kOptional + 56, 0x4000);
  Put32(image, kOptional + 60, 0x200);
  Put32(image, kOptional + 92, 16);
  // Data directory 2 points at .rsrc, whose 16 zero bytes read as a root directory with no
  // entries.
  Put32(image, kOptional + 96 + 2 * 8, 0x2000);  // resources
  Put32(image, kOptional + 96 + 2 * 8 + 4, 16);
  // Data directory 5 covers the 12 bytes planted in .reloc.
  Put32(image, kOptional + 96 + 5 * 8, 0x3000);  // relocations
  Put32(image, kOptional + 96 + 5 * 8 + 4, 12);
  // Section i gets virtual address 0x1000*(i+1) and raw offset 0x200*(i+1). Its virtual size is 16
  // for .rsrc and 12 for the others, so each fits in one raw piece.
  const char* names[] = {".text", ".rsrc", ".reloc"};
  for (uint32_t i = 0; i < 3; ++i) {
    const size_t h = kSections + 40 * i;
    for (size_t c = 0; names[i][c]; ++c) image[h + c] = static_cast<uint8_t>(names[i][c]);
    Put32(image, h + 8, i == 1 ? 16 : 12);
    Put32(image, h + 12, 0x1000 * (i + 1));
    Put32(image, h + 16, kFileAlign);
    Put32(image, h + 20, kFileAlign * (i + 1));
    // Code, execute and read flags for .text; initialized data and read for the other two.
    Put32(image, h + 36, i == 0 ? 0x60000020 : 0x40000040);
  }
  // Marks the first 12 bytes of .text and .reloc, so a test can see the contents of .reloc travel
  // when that section moves.
  for (size_t i = 0; i < 12; ++i) image[0x200 + i] = image[0x600 + i] = static_cast<uint8_t>(0xA0 + i);
  return image;
}

// Header fields of one section, in the order SectionAt reads them.
struct Section {
  uint32_t virtualSize, address, rawSize, rawOffset;
};
// Assumes the MinimalImage layout, with section headers at kSections.
Section SectionAt(const Bytes& image, int index) {
  const size_t h = kSections + 40 * static_cast<size_t>(index);
  return {Get32(image, h + 8), Get32(image, h + 12), Get32(image, h + 16), Get32(image, h + 20)};
}

// The test's own reader of the resource tree: "type/name/language" to the
// data, names as text where they have one.
std::map<std::string, Bytes> ReadTree(const Bytes& image) {
  // Finds the headers from the image itself, so it also reads the real stub. optional - 18 holds
  // the section count and optional - 4 the optional header size.
  const size_t optional = Get32(image, 0x3C) + 24;
  const uint32_t rva = Get32(image, optional + 96 + 16);
  Section rsrc{};
  for (uint32_t i = 0; i < Get16(image, optional - 18); ++i) {
    const size_t h = optional + Get16(image, optional - 4) + 40 * i;
    // The resource section is the one whose virtual address equals the RVA in directory 2; a
    // rawOffset of 0 means no section matched.
    if (Get32(image, h + 12) == rva) rsrc = {Get32(image, h + 8), rva, Get32(image, h + 16), Get32(image, h + 20)};
  }
  EXPECT_NE(rsrc.rawOffset, 0u);
  std::map<std::string, Bytes> found;
  auto label = [&](uint32_t field) {
    // With the high bit clear the field is a numeric id, printed in decimal. With it set, the low
    // 31 bits give the offset of a length-prefixed UTF-16 name, and each unit is cut to its low
    // byte.
    if (!(field & 0x80000000)) return std::to_string(field);
    const size_t at = rsrc.rawOffset + (field & 0x7FFFFFFF);
    std::string text;
    for (uint32_t i = 0; i < Get16(image, at); ++i) text += static_cast<char>(Get16(image, at + 2 + 2 * i));
    return text;
  };
  auto entries = [&](uint32_t table, auto visit) {
    const size_t at = rsrc.rawOffset + table;
    // Named entries and id entries are counted separately. Together they give the number of 8-byte
    // entries after the 16-byte directory header.
    const uint32_t count = Get16(image, at + 12) + Get16(image, at + 14);
    for (uint32_t i = 0; i < count; ++i) visit(Get32(image, at + 16 + 8 * i), Get32(image, at + 20 + 8 * i));
  };
  // Three levels: type, name, language. The first two levels point to subdirectories, with the
  // high bit masked off; the language level points to a data entry.
  entries(0, [&](uint32_t type, uint32_t names) {
    entries(names & 0x7FFFFFFF, [&](uint32_t name, uint32_t languages) {
      entries(languages & 0x7FFFFFFF, [&](uint32_t language, uint32_t leaf) {
        const size_t entry = rsrc.rawOffset + leaf;
        // A data entry holds an RVA and a size, and the RVA becomes a file offset within the
        // section. For example, RVA 0x2050 in a section at 0x2000 with raw offset 0x400 reads from
        // 0x450.
        const size_t data = rsrc.rawOffset + Get32(image, entry) - rsrc.address;
        // Languages print in decimal, so 0x409 gives keys ending in "/1033".
        found[label(type) + "/" + label(name) + "/" + std::to_string(language)] =
            Bytes(image.begin() + static_cast<long>(data), image.begin() + static_cast<long>(data + Get32(image, entry + 4)));
      });
    });
  });
  return found;
}

// Version strings read back from the version resource: every String node
// of its StringFileInfo, key to value, and the fixed file version.
std::map<std::string, std::string> VersionStrings(const Bytes& v, uint32_t* fileHigh, uint32_t* fileLow) {
  std::map<std::string, std::string> strings;
  auto keyEnd = [&](size_t node) {
    // The key starts after three 16-bit header words: length, value length and type.
    size_t at = node + 6;
    while (Get16(v, at) != 0) at += 2;
    // Steps past the terminating zero and rounds up to 4 bytes: a zero at 0x22 gives 0x24, a zero
    // at 0x24 gives 0x28.
    return (at + 2 + 3) & ~size_t{3};
  };
  auto text = [&](size_t at, size_t units) {
    std::string out;
    // Reads at most units - 1 characters, taking the last unit as the terminator; an earlier zero
    // ends the text sooner.
    for (size_t i = 0; i + 1 < units && Get16(v, at + 2 * i) != 0; ++i) out += static_cast<char>(Get16(v, at + 2 * i));
    return out;
  };
  // The root's value is the fixed file info, which follows its key and must open with the
  // 0xFEEF04BD signature.
  const size_t fixed = keyEnd(0);
  EXPECT_EQ(Get32(v, fixed), 0xFEEF04BDu);
  *fileHigh = Get32(v, fixed + 8);
  *fileLow = Get32(v, fixed + 12);
  // Children start after the root's value, whose length is at offset 2. Each child is aligned to
  // 4, and they run up to the root's total length at offset 0.
  for (size_t child = (fixed + Get16(v, 2) + 3) & ~size_t{3}; child < Get16(v, 0);
       child = (child + Get16(v, child) + 3) & ~size_t{3}) {
    // "StringFileInfo" has 14 characters, so 15 units hold it with its terminator.
    if (text(child + 6, 15) != "StringFileInfo") continue;
    // Only the first string table under StringFileInfo is walked.
    const size_t table = keyEnd(child);
    for (size_t s = keyEnd(table); s < table + Get16(v, table); s = (s + Get16(v, s) + 3) & ~size_t{3}) {
      const size_t valueAt = keyEnd(s);
      // The key's unit count is the distance from key to value. The value length at offset 2 is
      // taken as a count of 16-bit units.
      strings[text(s + 6, (valueAt - s - 6) / 2)] = text(valueAt, Get16(v, s + 2));
    }
  }
  return strings;
}

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An .ico with one bitmap image and one PNG image.
Bytes TwoImageIcon() {
  // Icon directory header: reserved 0, type 1 (icon), two images.
  Bytes ico = {0, 0, 1, 0, 2, 0};
  // The bitmap opens with a header size of 40 and the PNG with the PNG signature.
  Bytes bitmap(40 + 64, 0x11), png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  Put32(bitmap, 0, 40);
  const Bytes* images[] = {&bitmap, &png};
  // Images start after the 6-byte header and two 16-byte entries: the bitmap at 38, the PNG at 38
  // + 104 = 142.
  uint32_t offset = 6 + 32;
  for (int i = 0; i < 2; ++i) {
    const uint8_t size = i == 0 ? 16 : 0;  // 0 stands for 256
    // Width, height, colors, reserved, one plane and 32 bits per pixel; then the image size and
    // offset as 32-bit fields.
    const Bytes entry = {size, size, 0, 0, 1, 0, 32, 0};
    ico.insert(ico.end(), entry.begin(), entry.end());
    ico.resize(ico.size() + 8);
    Put32(ico, ico.size() - 8, static_cast<uint32_t>(images[i]->size()));
    Put32(ico, ico.size() - 4, offset);
    offset += static_cast<uint32_t>(images[i]->size());
  }
  for (const Bytes* image : images) ico.insert(ico.end(), image->begin(), image->end());
  return ico;
}

// Asks for asInvoker, so a test can see the level rewritten.
const char kManifest[] =
    "<assembly><trustInfo><security><requestedPrivileges>"
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
    "</requestedPrivileges></security></trustInfo></assembly>";

// The minimal image holding what the stub holds: an icon group 100 of two
// images, version information, the manifest, and a named dialog.
Bytes StubLikeImage() {
  // Group directory: the same 6-byte header, then 14-byte entries ending in the icon ids 1 and 2.
  Bytes group = {0, 0, 1, 0, 2, 0};
  for (uint8_t id : {1, 2}) {
    const Bytes entry = {32, 32, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, id, 0};
    group.insert(group.end(), entry.begin(), entry.end());
  }
  // Types 3 (icon), 14 (group icon), 16 (version), 24 (manifest) and 5 (dialog). Icon 7 is not
  // listed in group 100.
  const std::vector<Resource> resources = {
      {{3, {}}, {1, {}}, 0x409, 0, Ascii("old image one")},
      {{3, {}}, {2, {}}, 0x409, 0, Ascii("old image two")},
      {{3, {}}, {7, {}}, 0x409, 0, Ascii("an icon of a dialog")},
      {{14, {}}, {100, {}}, 0x409, 0, group},
      {{16, {}}, {1, {}}, 0x409, 0, Ascii("old version")},
      {{24, {}}, {1, {}}, 0x409, 0, Ascii(kManifest)},
      {{5, {}}, {0, u"STARTDLG"}, 0x409, 0, Ascii("dialog template")},
  };
  Bytes image = MinimalImage();
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT only works in functions that return void.
  EXPECT_TRUE(WriteResources(image, resources, &error)) << error;
  return image;
}

TEST(PeResources, WrittenTreeReadsBackAndRelocationsFollow) {
  Bytes image = MinimalImage();
  // Two type-6 entries differ only in language, one dialog name differs only in language, and one
  // type is a name rather than an id.
  std::vector<Resource> resources = {
      {{6, {}}, {1, {}}, 0x409, 0, Ascii("strings")},
      {{5, {}}, {0, u"STARTDLG"}, 0x409, 0, Ascii("start")},
      {{5, {}}, {0, u"ASKNEXTVOL"}, 0x407, 0, Ascii("next")},
      {{0, u"CUSTOM"}, {9, {}}, 0x409, 1252, Bytes(9000, 0x5A)},  // grows the section over two pages
      {{6, {}}, {1, {}}, 0x40C, 0, Ascii("chaines")},
  };
  std::string error;
  ASSERT_TRUE(WriteResources(image, resources, &error)) << error;

  const std::map<std::string, Bytes> tree = ReadTree(image);
  // Both languages of 6/1 stay separate leaves, so all five come back.
  EXPECT_EQ(tree.size(), 5u);
  EXPECT_EQ(tree.at("6/1/1036"), Ascii("chaines"));
  EXPECT_EQ(tree.at("5/ASKNEXTVOL/1031"), Ascii("next"));
  EXPECT_EQ(tree.at("CUSTOM/9/1033"), Bytes(9000, 0x5A));

  const Section rsrc = SectionAt(image, 1), reloc = SectionAt(image, 2);
  EXPECT_GE(rsrc.virtualSize, 9000u);
  EXPECT_EQ(rsrc.rawSize % kFileAlign, 0u);
  EXPECT_EQ(reloc.rawOffset, rsrc.rawOffset + rsrc.rawSize);
  // .reloc moves to the page after the grown resources. For instance, a virtual size of 9,200
  // rounds up to 0x3000 and puts .reloc at 0x5000.
  EXPECT_EQ(reloc.address, 0x2000 + (rsrc.virtualSize + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
  EXPECT_EQ(Get32(image, kOptional + 96 + 5 * 8), reloc.address);
  // The 12 bytes of .reloc fit one page, so the image ends a page after it: 0x6000 in that
  // example.
  EXPECT_EQ(Get32(image, kOptional + 56), reloc.address + kSectionAlign);  // image size
  EXPECT_EQ(image.size(), reloc.rawOffset + reloc.rawSize);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(image[reloc.rawOffset + i], 0xA0 + i);
  // PeChecksum is given the offset of the checksum field, optional header offset 64, and must
  // equal the value stored there.
  PeChecksum checksum(kOptional + 64);
  checksum.Add(image.data(), image.size());
  EXPECT_EQ(Get32(image, kOptional + 64), checksum.Value());

  std::vector<Resource> again;
  // The library's own reader agrees with the test's walker.
  ASSERT_TRUE(ReadResources(image, &again, &error)) << error;
  EXPECT_EQ(again.size(), 5u);
}

// Each case spoils one thing in a fresh image. Directory 4 with a size marks a signature,
// directory 6 at 0x3004 points into .reloc, and 0x1800 is no section's start.
TEST(PeResources, RefusesImagesItCannotRelay) {
  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
  } cases[] = {
      {"signed", [](Bytes& b) { Put32(b, kOptional + 96 + 4 * 8 + 4, 0x100); }},
      {"data after the sections", [](Bytes& b) { b.push_back(0); }},
      {"a section after the resources that is not the relocations",
       [](Bytes& b) { Put32(b, kOptional + 96 + 5 * 8, 0); }},
      {"a data directory in the relocations", [](Bytes& b) { Put32(b, kOptional + 96 + 6 * 8, 0x3004); }},
      {"no PE signature", [](Bytes& b) { b[kPe] = 'X'; }},
      {"no resource section", [](Bytes& b) { Put32(b, kOptional + 96 + 2 * 8, 0x1800); }},
  };
  for (const Case& c : cases) {
    Bytes image = MinimalImage();
    c.spoil(image);
    // The copy is taken after spoiling, so the comparison checks only what WriteResources does.
    const Bytes before = image;
    std::string error;
    EXPECT_FALSE(WriteResources(image, {}, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(image, before) << c.what;
  }
}

TEST(PeResources, ChecksumOfPiecesEqualsChecksumOfTheWhole) {
  const Bytes file = {1, 2, 3, 4, 5};  // words 0x0201 0x0403 0x0005, plus the length
  PeChecksum whole(100);
  whole.Add(file.data(), file.size());
  EXPECT_EQ(whole.Value(), 0x0201u + 0x0403u + 0x0005u + 5u);
  // An odd count of 70,001 bytes, so the last word holds a single byte.
  Bytes big(70001);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
  // Offset 0x98 falls inside the data, so both sums pass over the checksum field.
  PeChecksum one(0x98), pieces(0x98);
  one.Add(big.data(), big.size());
  // Piece sizes run 1, 4, 13, 40, 121, 364, 92 and so on. Odd sizes split 16-bit words between
  // calls, and the last piece is clipped to what remains.
  for (size_t at = 0, step = 1; at < big.size(); at += step, step = step * 3 % 1001 + 1)
    pieces.Add(big.data() + at, std::min(step, big.size() - at));
  EXPECT_EQ(pieces.Value(), one.Value());
}

TEST(InstallerIdentity, ReplacesIconVersionAndElevation) {
  Bytes image = StubLikeImage();
  InstallerIdentity identity;
  identity.icon = TwoImageIcon();
  identity.iconName = "app.ico";
  std::string error;
  // A key in lower case is stored as FileVersion, and its leading numbers set the fixed version.
  for (const char* kv : {"ProductName=Acme Tools", "fileversion=2.5.17.3 beta", "CompanyName=Acme Ltd",
                         "FileDescription=Acme setup", "LegalCopyright=(c) Acme", "OriginalFilename=setup.exe",
                         "ProductVersion=2.5"})
    ASSERT_TRUE(AddVersionString(identity, kv, &error)) << error;
  identity.elevation = "requireAdministrator";
  ASSERT_TRUE(ApplyInstallerIdentity(image, identity, &error)) << error;

  const std::map<std::string, Bytes> tree = ReadTree(image);
  const Bytes& group = tree.at("14/100/1033");
  ASSERT_EQ(Get16(group, 4), 2u);
  const Bytes ico = TwoImageIcon();
  for (size_t i = 0; i < 2; ++i) {
    // Group entries are 14 bytes and file entries 16. Their first 12 bytes (dimensions, colors,
    // planes, bits, size) must match.
    const size_t entry = 6 + 14 * i, icoEntry = 6 + 16 * i;
    EXPECT_TRUE(std::equal(group.begin() + static_cast<long>(entry), group.begin() + static_cast<long>(entry + 12),
                           ico.begin() + static_cast<long>(icoEntry)));
    // The id in the group entry's last two bytes names the stored icon, which must hold that
    // image's bytes from the file.
    const Bytes& stored = tree.at("3/" + std::to_string(Get16(group, entry + 12)) + "/1033");
    const size_t offset = Get32(ico, icoEntry + 12);
    EXPECT_EQ(stored, Bytes(ico.begin() + static_cast<long>(offset),
                            ico.begin() + static_cast<long>(offset + Get32(ico, icoEntry + 8))));
  }
  EXPECT_EQ(tree.at("3/7/1033"), Ascii("an icon of a dialog"));  // not the group's: kept, its number not reused
  EXPECT_EQ(tree.count("3/1/1033") + tree.count("3/2/1033"), 2u);  // the old numbers, now the new images
  // Three icons, the group, version, manifest and dialog.
  EXPECT_EQ(tree.size(), 7u);

  uint32_t high = 0, low = 0;
  const std::map<std::string, std::string> strings = VersionStrings(tree.at("16/1/1033"), &high, &low);
  EXPECT_EQ(strings.size(), 7u);
  EXPECT_EQ(strings.at("ProductName"), "Acme Tools");
  EXPECT_EQ(strings.at("FileVersion"), "2.5.17.3 beta");
  EXPECT_EQ(strings.at("OriginalFilename"), "setup.exe");
  // 2.5 and 17.3 fill the high and low words as 16-bit halves; 17 is 0x11.
  EXPECT_EQ(high, 0x00020005u);
  EXPECT_EQ(low, 0x00110003u);

  // Only the level changes; uiAccess still follows it.
  const Bytes& manifest = tree.at("24/1/1033");
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("level=\"requireAdministrator\" uiAccess"),
            std::string::npos);
  EXPECT_EQ(tree.at("5/STARTDLG/1033"), Ascii("dialog template"));
}

TEST(InstallerIdentity, MalformedIconIsRefused) {
  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
  } cases[] = {
      {"too short", [](Bytes& b) { b.resize(4); }},
      {"a cursor file", [](Bytes& b) { b[2] = 2; }},
      {"no images", [](Bytes& b) { b[4] = 0; }},
      {"image list cut short", [](Bytes& b) { b.resize(20); }},
      {"image beyond the end", [](Bytes& b) { Put32(b, 6 + 16 + 8, 1000); }},
      {"empty image", [](Bytes& b) { Put32(b, 6 + 8, 0); }},
      {"neither PNG nor bitmap", [](Bytes& b) { b[Get32(b, 6 + 12)] = 41; }},
  };
  // Each case starts from a fresh image and icon.
  for (const Case& c : cases) {
    Bytes image = StubLikeImage();
    const Bytes before = image;
    InstallerIdentity identity;
    identity.icon = TwoImageIcon();
    // Offsets refer to TwoImageIcon: 6 + 8 is the first entry's size and 6 + 16 + 8 the second's.
    // The first image's header size of 40 becomes 41.
    c.spoil(identity.icon);
    identity.iconName = "bad.ico";
    std::string error;
    EXPECT_FALSE(ApplyInstallerIdentity(image, identity, &error)) << c.what;
    // The error must name the icon file.
    EXPECT_NE(error.find("bad.ico"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(image, before) << c.what;
  }
}

TEST(InstallerIdentity, VersionTextsAndKeys) {
  struct Numbers {
    const char* text;
    bool ok;
    uint32_t high, low;
  } numbers[] = {
      {"1.2.3.4", true, 0x00010002, 0x00030004}, {"7", true, 0x00070000, 0},
      {"2.0 beta", true, 0x00020000, 0},          {"1.2.3.4.5", true, 0x00010002, 0x00030004},
      {"65535.0", true, 0xFFFF0000, 0},           {"65536", false, 0, 0},
      {"v1.2", false, 0, 0},                      {"", false, 0, 0},
  };
  // Up to four dotted numbers, each at most 65535, fill the high and low words. Missing parts are
  // zero, a fifth is ignored, and text after a space is allowed.
  for (const Numbers& n : numbers) {
    uint32_t high = 0, low = 0;
    EXPECT_EQ(ParseVersionNumbers(n.text, &high, &low), n.ok) << n.text;
    if (n.ok) {
      EXPECT_EQ(high, n.high) << n.text;
      EXPECT_EQ(low, n.low) << n.text;
    }
  }

  InstallerIdentity identity;
  std::string error;
  // Refused: no '=', the key Colour, an empty value, and bytes that are not valid UTF-8.
  for (const char* bad : {"ProductName", "Colour=red", "CompanyName=", "ProductName=\xff\xfe"})
    EXPECT_FALSE(AddVersionString(identity, bad, &error)) << bad;
  // Keys match regardless of case and are stored in canonical spelling. A repeated key replaces
  // its value rather than adding an entry.
  ASSERT_TRUE(AddVersionString(identity, "companyname=First", &error));
  // Only the first '=' separates key from value.
  ASSERT_TRUE(AddVersionString(identity, "CompanyName=Second=Last", &error));
  ASSERT_EQ(identity.versionStrings.size(), 1u);
  EXPECT_EQ(identity.versionStrings[0].first, "CompanyName");
  EXPECT_EQ(identity.versionStrings[0].second, "Second=Last");

  // AddVersionString accepts this text; ApplyInstallerIdentity rejects the number and names the
  // key.
  ASSERT_TRUE(AddVersionString(identity, "FileVersion=one", &error));
  Bytes image = StubLikeImage();
  EXPECT_FALSE(ApplyInstallerIdentity(image, identity, &error));
  EXPECT_NE(error.find("FileVersion"), std::string::npos) << error;
}

#ifdef TEV_TEST_STUB
// The real stub: everything but the three changed resources stays as it
// was, and the result still passes the stub's checks.
TEST(InstallerIdentity, RewritesTheRealStub) {
  // Stub path given at compile time.
  std::ifstream in(TEV_TEST_STUB, std::ios::binary);
  Bytes stub{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(stub.empty());
  const std::map<std::string, Bytes> before = ReadTree(stub);
  std::ifstream iconIn(TEV_TEST_ICON, std::ios::binary);
  InstallerIdentity identity;
  identity.icon.assign(std::istreambuf_iterator<char>(iconIn), std::istreambuf_iterator<char>());
  identity.iconName = "tevsfx.ico";
  std::string error;
  ASSERT_TRUE(AddVersionString(identity, "ProductName=Acme", &error));
  identity.elevation = "highestAvailable";
  ASSERT_TRUE(ApplyInstallerIdentity(stub, identity, &error)) << error;
  // The stub's own checks must still accept the result.
  EXPECT_TRUE(CheckSfxStub(stub, "rewritten", &error)) << error;

  const std::map<std::string, Bytes> after = ReadTree(stub);
  for (const auto& [key, data] : before) {
    const std::string type = key.substr(0, key.find('/'));
    // Resources other than icon, group icon, version and manifest must come back byte for byte.
    if (type != "3" && type != "14" && type != "16" && type != "24") {
      EXPECT_EQ(after.at(key), data) << key;
    }
  }
  uint32_t high = 0, low = 0;
  EXPECT_EQ(VersionStrings(after.at("16/1/1033"), &high, &low).at("ProductName"), "Acme");
  const Bytes& manifest = after.at("24/1/1033");
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("\"highestAvailable\""), std::string::npos);
}
#endif

}  // namespace
}  // namespace tev
