// Where the parts of a PE32 image's headers lie, and its header checksum:
// what the resource writer and the stub's packer both rewrite.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tev {

constexpr size_t kPeSectionHeaderSize = 40;
constexpr uint32_t kPeSectionCode = 0x20;
constexpr uint32_t kPeSectionInitialisedData = 0x40;
constexpr uint32_t kPeSectionExecute = 0x20000000;
constexpr uint32_t kPeSectionWrite = 0x80000000;
enum PeDirectory { kPeDirectoryResources = 2, kPeDirectoryCertificates = 4, kPeDirectoryRelocations = 5 };

inline uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct PeSection {
  std::string name;
  size_t header;  // offset of its header in the image
  uint32_t virtualSize, virtualAddress, rawSize, rawOffset, characteristics;

  bool Holds(uint32_t rva) const {
    return rva >= virtualAddress && rva - virtualAddress < (virtualSize > rawSize ? virtualSize : rawSize);
  }
};

struct PeLayout {
  size_t coff = 0;
  size_t optional = 0;
  uint32_t entry = 0, imageBase = 0, sectionAlignment = 0, fileAlignment = 0, sizeOfHeaders = 0;
  uint32_t directoryCount = 0;  // those the optional header has room for
  std::vector<PeSection> sections;  // in memory order

  size_t ChecksumOffset() const { return optional + 64; }
  size_t DirectoryOffset(int index) const { return optional + 96 + 8 * static_cast<size_t>(index); }
  uint32_t DirectoryRva(const std::vector<uint8_t>& image, int index) const;
  uint32_t DirectorySize(const std::vector<uint8_t>& image, int index) const;
  // The section holding `rva`, or null.
  const PeSection* SectionOf(uint32_t rva) const;
};

// False with `error` set when the image is no PE32 file or a section's bytes
// lie beyond its end.
bool ParsePeLayout(const std::vector<uint8_t>& image, PeLayout* pe, std::string* error);

// Where the header checksum of a PE32 image lies; 0 for no such image.
size_t PeChecksumOffset(const std::vector<uint8_t>& image);

// The header checksum of a PE file, taken over the whole file (data appended
// to the image too), as signing tools and the loader's driver check expect.
class PeChecksum {
 public:
  explicit PeChecksum(size_t checksumOffset) : checksumOffset_(checksumOffset) {}
  // The file's bytes, in order, in pieces of any size.
  void Add(const uint8_t* data, size_t size);
  uint32_t Value() const;

 private:
  size_t checksumOffset_;
  uint64_t length_ = 0;
  uint32_t sum_ = 0;
  int pendingLow_ = -1;  // the first byte of a word split between pieces
};

}  // namespace tev
