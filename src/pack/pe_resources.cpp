/*
 * Reads the three-level resource directory of a PE32 image (type, name, language) into a flat
 * list, and writes a list back as a freshly built section. TreeReader walks the tables
 * recursively, checks every offset against the section's raw size, and copies each leaf's data.
 * BuildSection groups resources into ordered maps and measures everything in a first pass. It then
 * writes all tables, then data entries, then name strings, then 8-aligned data. WriteResources
 * refuses layouts it cannot move, splices the new section in, shifts the sections after it, and
 * rewrites sizes, addresses and the checksum.
 */
#include "pack/pe_resources.h"

#include <algorithm>
#include <map>

#include "pack/byte_vector.h"
#include "pack/pe_layout.h"

namespace tev {
namespace {

constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kResourceTableSize = 16;
constexpr size_t kResourceDataEntrySize = 16;
constexpr uint32_t kResourceSubdirectory = 0x80000000;
constexpr uint32_t kResourceNamed = 0x80000000;

// Reads the three levels of the resource tree: type, name, language.
class TreeReader {
 public:
  TreeReader(const std::vector<uint8_t>& image, const PeSection& section, std::vector<Resource>* out)
      : image_(image), section_(section), out_(out) {}

  bool Read(std::string* error) {
    Resource resource;
    // The resource passed down gathers type and name as the recursion descends, and each leaf
    // copies it.
    if (Table(0, 0, resource)) return true;
    *error = "the resource section is damaged";
    return false;
  }

 private:
  bool InSection(uint32_t offset, uint32_t size) const {
    // The subtraction form keeps offset plus size from overflowing.
    return offset <= section_.rawSize && size <= section_.rawSize - offset;
  }
  size_t At(uint32_t offset) const { return section_.rawOffset + offset; }

  bool Name(uint32_t field, ResourceId* id) const {
    // With the high bit clear, the id is a number, and values above 0xFFFF are rejected.
    if (!(field & kResourceNamed)) {
      id->number = static_cast<uint16_t>(field);
      return field <= 0xFFFF;
    }
    // With the high bit set, the field is the offset of a UTF-16 string counted in code units.
    const uint32_t offset = field & ~kResourceNamed;
    if (!InSection(offset, 2)) return false;
    const uint32_t length = LoadLe16(image_, At(offset));
    // Empty names are refused so that a non-empty `text` alone marks a named id. The length is at
    // most 0xFFFF, so `length * 2` cannot overflow.
    if (length == 0 || !InSection(offset + 2, length * 2)) return false;
    for (uint32_t i = 0; i < length; ++i) id->text += static_cast<char16_t>(LoadLe16(image_, At(offset + 2 + 2 * i)));
    return true;
  }

  bool Table(uint32_t offset, int level, Resource& resource) {
    if (!InSection(offset, kResourceTableSize)) return false;
    // Named entries counted at +12 plus numbered ones at +14.
    const uint32_t entries = static_cast<uint32_t>(LoadLe16(image_, At(offset + 12))) + LoadLe16(image_, At(offset + 14));
    if (!InSection(offset + kResourceTableSize, entries * kDirectoryEntrySize)) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      const size_t entry = At(offset + kResourceTableSize + i * kDirectoryEntrySize);
      const uint32_t name = LoadLe32(image_, entry), target = LoadLe32(image_, entry + 4);
      ResourceId id;
      if (!Name(name, &id)) return false;
      const bool subdirectory = (target & kResourceSubdirectory) != 0;
      // Levels 0 and 1 must point to subdirectories and level 2 to data entries, which also bounds
      // the recursion depth.
      if (subdirectory != (level < 2)) return false;  // exactly three levels
      if (level == 0) resource.type = id;
      if (level == 1) resource.name = id;
      if (subdirectory) {
        if (!Table(target & ~kResourceSubdirectory, level + 1, resource)) return false;
        continue;
      }
      // Languages must be numbers. A data entry holds the RVA at +0, the size at +4 and the code
      // page at +8.
      if (!id.text.empty() || !InSection(target, kResourceDataEntrySize)) return false;
      const uint32_t rva = LoadLe32(image_, At(target)), size = LoadLe32(image_, At(target + 4));
      // The data's RVA is turned into an offset in the section and must lie within its raw bytes.
      if (rva < section_.virtualAddress || !InSection(rva - section_.virtualAddress, size)) return false;
      Resource leaf = resource;
      leaf.language = id.number;
      leaf.codePage = LoadLe32(image_, At(target + 8));
      const size_t data = At(rva - section_.virtualAddress);
      leaf.data.assign(image_.begin() + static_cast<std::ptrdiff_t>(data), image_.begin() + static_cast<std::ptrdiff_t>(data + size));
      out_->push_back(std::move(leaf));
    }
    return true;
  }

  const std::vector<uint8_t>& image_;
  const PeSection& section_;
  std::vector<Resource>* out_;
};

// Named entries first, in order of their texts, then numbers in order: the
// loader searches each table by halves.
bool IdBefore(const ResourceId& a, const ResourceId& b) {
  if (a.text.empty() != b.text.empty()) return !a.text.empty();
  return a.text.empty() ? a.number < b.number : a.text < b.text;
}

struct IdOrder {
  bool operator()(const ResourceId& a, const ResourceId& b) const { return IdBefore(a, b); }
};

// The section's bytes for resources placed at `rva`: every table first, then
// the data entries, the names, and the data, each item aligned.
std::vector<uint8_t> BuildSection(const std::vector<Resource>& resources, uint32_t rva) {
  using Languages = std::map<uint16_t, const Resource*>;
  using Names = std::map<ResourceId, Languages, IdOrder>;
  std::map<ResourceId, Names, IdOrder> tree;
  // A later resource with the same type, name and language replaces the earlier one in the tree.
  for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

  // Each table is a 16-byte header plus 8 bytes per entry.
  auto tableSize = [](size_t entries) { return static_cast<uint32_t>(kResourceTableSize + entries * kDirectoryEntrySize); };
  // Table sizes come first: the root table, one table per type, and one per type and name.
  uint32_t tablesEnd = tableSize(tree.size());
  size_t leaves = 0;
  for (const auto& [type, names] : tree) {
    tablesEnd += tableSize(names.size());
    for (const auto& [name, languages] : names) tablesEnd += tableSize(languages.size()), leaves += languages.size();
  }
  // Data entries follow the tables. For one type, name and language, the tables take 3 × 24 = 72
  // bytes and the entries end at 88.
  const uint32_t entriesEnd = tablesEnd + static_cast<uint32_t>(leaves * kResourceDataEntrySize);
  uint32_t namesEnd = entriesEnd;
  for (const auto& [type, names] : tree) {
    // Each name takes a 2-byte length plus 2 bytes per code unit.
    if (!type.text.empty()) namesEnd += static_cast<uint32_t>(2 + 2 * type.text.size());
    for (const auto& [name, languages] : names)
      if (!name.text.empty()) namesEnd += static_cast<uint32_t>(2 + 2 * name.text.size());
  }
  // Data starts 8-aligned, and each item is rounded up to 8. Continuing the example with no names,
  // data starts at 88, and 5 bytes of data end at 96.
  uint32_t dataEnd = AlignUp(namesEnd, 8);
  for (const Resource& r : resources) dataEnd = AlignUp(dataEnd + static_cast<uint32_t>(r.data.size()), 8);

  std::vector<uint8_t> out(dataEnd, 0);
  uint32_t nextTable = 0, nextEntry = tablesEnd, nextName = entriesEnd, nextData = AlignUp(namesEnd, 8);
  // Tables are laid out depth-first. The function writes the two counts, reserves the table, and
  // returns where its entries begin.
  auto startTable = [&](size_t named, size_t numbered) {
    const uint32_t at = nextTable;
    StoreLe16(out, at + 12, static_cast<uint32_t>(named));
    StoreLe16(out, at + 14, static_cast<uint32_t>(numbered));
    nextTable += tableSize(named + numbered);
    return at + static_cast<uint32_t>(kResourceTableSize);
  };
  auto nameField = [&](const ResourceId& id) -> uint32_t {
    if (id.text.empty()) return id.number;
    const uint32_t at = nextName;
    StoreLe16(out, at, static_cast<uint32_t>(id.text.size()));
    for (size_t i = 0; i < id.text.size(); ++i) StoreLe16(out, at + 2 + 2 * i, id.text[i]);
    nextName += static_cast<uint32_t>(2 + 2 * id.text.size());
    return at | kResourceNamed;
  };
  // The maps are ordered by IdBefore, so a table's named entries precede its numbered ones and the
  // counts split them.
  auto countNamed = [](const auto& map) {
    return static_cast<size_t>(std::count_if(map.begin(), map.end(), [](const auto& item) { return !item.first.text.empty(); }));
  };

  uint32_t typeEntry = startTable(countNamed(tree), tree.size() - countNamed(tree));
  for (const auto& [type, names] : tree) {
    StoreLe32(out, typeEntry, nameField(type));
    // `nextTable` is exactly where the following startTable will place the child table, so the
    // pointer can be written before that table exists.
    StoreLe32(out, typeEntry + 4, nextTable | kResourceSubdirectory);
    typeEntry += kDirectoryEntrySize;
    uint32_t nameEntry = startTable(countNamed(names), names.size() - countNamed(names));
    for (const auto& [name, languages] : names) {
      StoreLe32(out, nameEntry, nameField(name));
      StoreLe32(out, nameEntry + 4, nextTable | kResourceSubdirectory);
      nameEntry += kDirectoryEntrySize;
      uint32_t languageEntry = startTable(0, languages.size());
      for (const auto& [language, resource] : languages) {
        StoreLe32(out, languageEntry, language);
        // Directory offsets are relative to the section, but a data entry's address is an RVA,
        // hence `rva + nextData`.
        StoreLe32(out, languageEntry + 4, nextEntry);
        languageEntry += kDirectoryEntrySize;
        StoreLe32(out, nextEntry, rva + nextData);
        StoreLe32(out, nextEntry + 4, static_cast<uint32_t>(resource->data.size()));
        StoreLe32(out, nextEntry + 8, resource->codePage);
        nextEntry += kResourceDataEntrySize;
        std::copy(resource->data.begin(), resource->data.end(), out.begin() + nextData);
        nextData = AlignUp(nextData + static_cast<uint32_t>(resource->data.size()), 8);
      }
    }
  }
  return out;
}

const PeSection* ResourceSection(const std::vector<uint8_t>& image, const PeLayout& pe, std::string* error) {
  const uint32_t rva = pe.DirectoryRva(image, kPeDirectoryResources);
  const PeSection* section = pe.SectionOf(rva);
  // The directory must point at the start of a section, so the whole section holds resources and
  // can be replaced as a unit.
  if (rva == 0 || !section || section->virtualAddress != rva) {
    *error = "the image has no resource section of its own";
    return nullptr;
  }
  return section;
}

}  // namespace

bool ReadResources(const std::vector<uint8_t>& image, std::vector<Resource>* resources, std::string* error) {
  PeLayout pe;
  if (!ParsePeLayout(image, &pe, error)) return false;
  const PeSection* section = ResourceSection(image, pe, error);
  if (!section) return false;
  resources->clear();
  return TreeReader(image, *section, resources).Read(error);
}

bool WriteResources(std::vector<uint8_t>& image, const std::vector<Resource>& resources, std::string* error) {
  PeLayout pe;
  if (!ParsePeLayout(image, &pe, error)) return false;
  const PeSection* found = ResourceSection(image, pe, error);
  if (!found) return false;
  if (pe.DirectorySize(image, kPeDirectoryCertificates) != 0) {
    *error = "the image is signed already; sign it once it is finished";
    return false;
  }
  // PointerToSymbolTable sits at COFF+8.
  if (LoadLe32(image, pe.coff + 8) != 0) {
    *error = "the image has a symbol table; strip it first";
    return false;
  }
  const PeSection& last = pe.sections.back();
  // The last section in memory order must also end the file, so nothing is lost when the sections
  // after the resources move.
  if (image.size() != static_cast<size_t>(last.rawOffset) + last.rawSize) {
    *error = "the image has data after its sections";
    return false;
  }
  const PeSection resourceSection = *found;
  const uint32_t relocations = pe.DirectoryRva(image, kPeDirectoryRelocations);
  for (const PeSection& s : pe.sections) {
    if (s.virtualAddress > resourceSection.virtualAddress && s.virtualAddress != relocations) {
      *error = "a section other than the relocations follows the resources";
      return false;
    }
  }
  // The addresses of other directories are kept as they are, so none may point past the start of
  // the resource section, where addresses shift.
  for (uint32_t d = 0; d < pe.directoryCount; ++d) {
    const int directory = static_cast<int>(d);
    if (directory != kPeDirectoryResources && directory != kPeDirectoryRelocations &&
        pe.DirectoryRva(image, directory) > resourceSection.virtualAddress) {
      *error = "a data directory lies after the resources";
      return false;
    }
  }
  // Later sections are appended to the file in memory order, which requires their raw data to come
  // after the resource section.
  for (const PeSection& s : pe.sections) {
    if (s.virtualAddress > resourceSection.virtualAddress && s.rawOffset < resourceSection.rawOffset) {
      *error = "the sections' file order differs from their memory order";
      return false;
    }
  }

  const std::vector<uint8_t> section = BuildSection(resources, resourceSection.virtualAddress);
  const uint32_t rawSize = AlignUp(static_cast<uint32_t>(section.size()), pe.fileAlignment);
  // Everything before the old resource section is kept byte for byte.
  std::vector<uint8_t> out(image.begin(), image.begin() + resourceSection.rawOffset);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(resourceSection.rawOffset + rawSize, 0);
  // VirtualSize and the directory size get the exact size; SizeOfRawData gets it rounded up to the
  // file alignment.
  StoreLe32(out, resourceSection.header + 8, static_cast<uint32_t>(section.size()));
  StoreLe32(out, resourceSection.header + 16, rawSize);
  StoreLe32(out, pe.DirectoryOffset(kPeDirectoryResources) + 4, static_cast<uint32_t>(section.size()));
  int64_t initialisedGrowth = static_cast<int64_t>(rawSize) - resourceSection.rawSize;

  // Each following section moves to the next section-aligned address after the new resources, and
  // its raw data is appended to the file.
  uint32_t nextAddress = AlignUp(resourceSection.virtualAddress + static_cast<uint32_t>(section.size()), pe.sectionAlignment);
  for (const PeSection& s : pe.sections) {
    if (s.virtualAddress <= resourceSection.virtualAddress) continue;
    const uint32_t rawOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
    StoreLe32(out, s.header + 12, nextAddress);
    StoreLe32(out, s.header + 20, rawOffset);
    if (s.virtualAddress == relocations) StoreLe32(out, pe.DirectoryOffset(kPeDirectoryRelocations), nextAddress);
    nextAddress = AlignUp(nextAddress + std::max(s.virtualSize, s.rawSize), pe.sectionAlignment);
  }
  // The image now ends after the last moved section, or after the resources when no section
  // follows them.
  StoreLe32(out, pe.optional + 56, nextAddress);  // SizeOfImage
  if (resourceSection.characteristics & kPeSectionInitialisedData) {
    // SizeOfInitializedData changes by the change in raw size, which may be negative, but only
    // when the section is flagged as initialised data.
    StoreLe32(out, pe.optional + 8, static_cast<uint32_t>(LoadLe32(out, pe.optional + 8) + initialisedGrowth));
  }
  // The checksum covers the finished image; the stale value in its field is skipped by PeChecksum.
  PeChecksum checksum(pe.ChecksumOffset());
  checksum.Add(out.data(), out.size());
  StoreLe32(out, pe.ChecksumOffset(), checksum.Value());
  image = std::move(out);
  return true;
}

}  // namespace tev
