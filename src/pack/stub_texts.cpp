/*
 * Collects a stub program's translatable English texts from its PE image. It maps RVAs to file
 * offsets through the section table, then walks the three-level resource directory (type, name,
 * language), taking numbered string-table blocks and named dialog templates. Every read goes
 * through one bounds-checked reader whose failed flag stays set, so damage anywhere stops the
 * loops early and surfaces as an error rather than a crash. Messages come back sorted by number,
 * and dialogs come back in directory order with the title first in each.
 */
#include "pack/stub_texts.h"

#include <algorithm>

#include "pack/unicode_name_encoder.h"

namespace tev {
namespace {

// Resource type ids from the PE standard; only these two types are read, and only when the type is
// given by number rather than by name.
constexpr uint32_t kStringTableType = 6;
constexpr uint32_t kDialogType = 5;
constexpr uint32_t kDialogSetFont = 0x40;   // DS_SETFONT
constexpr uint32_t kDialogShellFont = 0x48;  // DS_SHELLFONT

// Bounds-checked little-endian reads over the image; any read out of range
// marks the reader failed.
struct ImageReader {
  const std::vector<uint8_t>& image;
  bool failed = false;

  // The value is assembled from the highest byte down, so bytes 34 12 give 0x1234. The range test
  // subtracts rather than adds, so offset plus bytes cannot overflow. A failed read returns 0 and
  // leaves failed set for every later check.
  uint32_t Read(size_t offset, int bytes) {
    if (offset > image.size() || static_cast<size_t>(bytes) > image.size() - offset) {
      failed = true;
      return 0;
    }
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | image[offset + static_cast<size_t>(i)];
    return value;
  }
  uint16_t Unit(size_t offset) { return static_cast<uint16_t>(Read(offset, 2)); }
  uint32_t Word(size_t offset) { return Read(offset, 4); }
};

struct Section {
  // A section's RVA, its span (the larger of virtual and raw size) and its raw file offset.
  uint32_t address, size, fileOffset;
};

struct Resources {
  ImageReader reader;
  std::vector<Section> sections;
  size_t root = 0;  // file offset of the resource directory

  // The file offset of an RVA, or 0 when no section holds it.
  size_t FileOffset(uint32_t rva) const {
    for (const Section& section : sections) {
      if (rva >= section.address && rva - section.address < section.size) return section.fileOffset + (rva - section.address);
    }
    // Zero doubles as the not-found value; ReadData and ReadStubTexts both treat a zero offset as
    // failure.
    return 0;
  }
};

struct DirectoryEntry {
  uint32_t id;       // when not named
  std::string name;  // when named
  uint32_t target;   // offset from the resource root
  bool directory;
};

// Reads one directory level at root + offset. The named and id entry counts sit at 12 and 14, and
// 8-byte entries follow from 16. A set high bit in the name gives the offset of a length-prefixed
// UTF-16 name; in the target it marks a subdirectory rather than a data leaf. At most 4096 entries
// are read, and the loop stops at the first failed read, so a damaged count cannot run away.
std::vector<DirectoryEntry> ReadDirectory(Resources& resources, size_t offset) {
  ImageReader& r = resources.reader;
  const size_t at = resources.root + offset;
  const size_t count = size_t{r.Unit(at + 12)} + r.Unit(at + 14);
  std::vector<DirectoryEntry> entries;
  for (size_t i = 0; i < count && i < 4096 && !r.failed; ++i) {
    const uint32_t name = r.Word(at + 16 + i * 8);
    const uint32_t target = r.Word(at + 20 + i * 8);
    DirectoryEntry entry{name, "", target & 0x7FFFFFFF, (target & 0x80000000) != 0};
    if (name & 0x80000000) {
      const size_t text = resources.root + (name & 0x7FFFFFFF);
      std::u16string wide;
      for (uint16_t n = r.Unit(text), k = 0; k < n && !r.failed; ++k) wide += static_cast<char16_t>(r.Unit(text + 2 + k * 2u));
      entry.name = WideToUtf8(wide);
    }
    entries.push_back(entry);
  }
  return entries;
}

// The data of a type/name entry: its first language. Empty on damage.
std::vector<uint8_t> ReadData(Resources& resources, const DirectoryEntry& nameEntry) {
  // A name entry must lead to a language subdirectory. Only the first language's leaf is used: its
  // data RVA and size become a file range, which is checked against the image before copying.
  if (!nameEntry.directory) return {};
  const std::vector<DirectoryEntry> languages = ReadDirectory(resources, nameEntry.target);
  if (languages.empty() || languages[0].directory) return {};
  ImageReader& r = resources.reader;
  const size_t leaf = resources.root + languages[0].target;
  const size_t offset = resources.FileOffset(r.Word(leaf));
  const uint32_t size = r.Word(leaf + 4);
  if (r.failed || offset == 0 || offset > r.image.size() || size > r.image.size() - offset) return {};
  return std::vector<uint8_t>(r.image.begin() + static_cast<std::ptrdiff_t>(offset),
                              r.image.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// A zero-terminated UTF-16 text, or an ordinal (0xFFFF and a number: no
// text), at *offset; advances past it.
std::string TextOrOrdinal(ImageReader& r, size_t* offset) {
  // An ordinal takes four bytes, 0xFFFF and its number, and yields no text.
  if (r.Unit(*offset) == 0xFFFF) {
    *offset += 4;
    return "";
  }
  std::u16string wide;
  for (uint16_t unit; !r.failed && (unit = r.Unit(*offset)) != 0; *offset += 2) wide += static_cast<char16_t>(unit);
  *offset += 2;
  return WideToUtf8(wide);
}

// Keeps dialog texts unique and drops empty ones. Because the title is already in the list, a
// control that repeats the title's text is dropped too.
void AddText(StubDialog* dialog, const std::string& text) {
  if (!text.empty() && std::find(dialog->texts.begin(), dialog->texts.end(), text) == dialog->texts.end())
    dialog->texts.push_back(text);
}

// A dialog template, extended or classic.
bool ReadDialog(const std::vector<uint8_t>& data, StubDialog* dialog) {
  ImageReader r{data};
  // An extended template starts with version 1 and 0xFFFF, and its style follows the help id and
  // extended style at 12. A classic template starts with the style.
  const bool extended = r.Unit(0) == 1 && r.Unit(2) == 0xFFFF;
  const uint32_t style = extended ? r.Word(12) : r.Word(0);
  const size_t countOffset = extended ? 16 : 8;
  const uint16_t items = r.Unit(countOffset);
  // The item count is followed by x, y, width and height (eight bytes), so the menu starts 10
  // bytes past the count.
  size_t at = countOffset + 10;
  TextOrOrdinal(r, &at);  // menu
  TextOrOrdinal(r, &at);  // class
  // Pushed unconditionally so that texts[0] is always the title slot, even for an untitled dialog.
  dialog->texts.push_back(TextOrOrdinal(r, &at));  // the title, even empty
  if ((style & kDialogSetFont) || (style & kDialogShellFont) == kDialogShellFont) {
    at += extended ? 6 : 2;  // point size (and weight, italic, character set)
    TextOrOrdinal(r, &at);   // typeface
  }
  for (uint16_t i = 0; i < items && !r.failed; ++i) {
    // Each item starts on a four-byte boundary of the template; for example, 37 rounds up to 40.
    at = (at + 3) & ~size_t{3};
    at += extended ? 24 : 18;  // help id, styles, position, size, id
    TextOrOrdinal(r, &at);     // class
    AddText(dialog, TextOrOrdinal(r, &at));
    // Creation data is a 16-bit size followed by that many bytes.
    at += 2 + r.Unit(at);  // creation data
  }
  return !r.failed;
}

}  // namespace

bool ReadStubTexts(const std::vector<uint8_t>& image, StubTexts* texts, std::string* error) {
  Resources resources{ImageReader{image}, {}, 0};
  ImageReader& r = resources.reader;
  const size_t pe = r.Word(0x3C);
  // The image must start with the DOS signature, and the offset at 0x3C must point to the PE
  // signature. An offset past the end fails the read, which also fails this test.
  if (r.Unit(0) != 0x5A4D || r.Word(pe) != 0x4550 || r.failed) {
    *error = "not a Windows program";
    return false;
  }
  const uint16_t sectionCount = r.Unit(pe + 6);
  // The optional header follows the 4-byte signature and the 20-byte file header; the section
  // table follows it, at the optional header's declared size.
  const size_t optional = pe + 24;
  const size_t optionalSize = r.Unit(pe + 20);
  const bool pe32Plus = r.Unit(optional) == 0x20B;
  // The resources are data directory 2, and each directory entry is 8 bytes. The directories start
  // at 96 in a PE32 optional header and at 112 in a PE32+ one (magic 0x20B).
  const uint32_t resourceRva = r.Word(optional + (pe32Plus ? 112 : 96) + 2 * 8);
  for (uint16_t i = 0; i < sectionCount && !r.failed; ++i) {
    const size_t header = optional + optionalSize + i * 40u;
    resources.sections.push_back({r.Word(header + 12), std::max(r.Word(header + 8), r.Word(header + 16)), r.Word(header + 20)});
  }
  resources.root = resourceRva ? resources.FileOffset(resourceRva) : 0;
  if (r.failed || resources.root == 0) {
    *error = "no resources";
    return false;
  }
  // The outputs are cleared only after the header checks pass, so a non-PE image leaves them
  // untouched.
  texts->messages.clear();
  texts->dialogs.clear();
  for (const DirectoryEntry& type : ReadDirectory(resources, 0)) {
    if (!type.directory || !type.name.empty() || (type.id != kStringTableType && type.id != kDialogType)) continue;
    for (const DirectoryEntry& entry : ReadDirectory(resources, type.target)) {
      const std::vector<uint8_t> data = ReadData(resources, entry);
      if (type.id == kStringTableType) {
        // A block of 16 length-prefixed texts; block n holds the numbers (n - 1) * 16 ...
        ImageReader block{data};
        size_t at = 0;
        // Each slot holds a 16-bit length and then that many UTF-16 units; an empty slot only
        // advances 2 bytes and is not listed. Slot k of block n is message (n - 1) * 16 + k, so
        // slot 5 of block 3 is 37. Named blocks are skipped.
        for (int k = 0; k < 16 && !block.failed && at < data.size(); ++k) {
          const uint16_t length = block.Unit(at);
          std::u16string wide;
          for (uint16_t c = 0; c < length && !block.failed; ++c) wide += static_cast<char16_t>(block.Unit(at + 2 + c * 2u));
          at += 2 + length * 2u;
          if (length > 0 && !block.failed && entry.name.empty())
            texts->messages.push_back({static_cast<int>((entry.id - 1) * 16 + static_cast<uint32_t>(k)), WideToUtf8(wide)});
        }
      } else if (!entry.name.empty()) {
        // Only named templates are read. One that reads past its own data fails the whole call.
        StubDialog dialog{entry.name, {}};
        if (!ReadDialog(data, &dialog)) {
          *error = "the dialog " + entry.name + " is damaged";
          return false;
        }
        texts->dialogs.push_back(dialog);
      }
    }
  }
  // This covers failures while walking the directories themselves, not only the data inside them.
  if (r.failed) {
    *error = "the resources are damaged";
    return false;
  }
  // Blocks arrive in directory order; sorting gives the ascending order in which the template
  // lists messages.
  std::sort(texts->messages.begin(), texts->messages.end(),
            [](const StubMessage& a, const StubMessage& b) { return a.number < b.number; });
  return true;
}

}  // namespace tev
