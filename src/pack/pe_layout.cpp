/*
 * Reads the header fields of a PE32 image into a PeLayout, checking each offset against the image
 * size before reading it, and computes the PE header checksum piece by piece. ParsePeLayout
 * follows the DOS header's pointer to the signature and reads the COFF header, the optional header
 * and the section table. It then sorts the sections by virtual address. PeChecksum sums the file
 * as little-endian 16-bit words with the carry folded back, skips the checksum field, and adds the
 * file length.
 */
#include "pack/pe_layout.h"

#include <algorithm>
#include <cstring>

#include "pack/byte_vector.h"

namespace tev {
namespace {

constexpr uint16_t kOptionalMagicPe32 = 0x10B;
constexpr size_t kCoffHeaderSize = 20;

}  // namespace

uint32_t PeLayout::DirectoryRva(const std::vector<uint8_t>& image, int index) const {
  // Indices at or past `directoryCount`, and negative ones, which become large when cast, read as
  // an absent directory.
  return static_cast<uint32_t>(index) < directoryCount ? LoadLe32(image, DirectoryOffset(index)) : 0;
}

uint32_t PeLayout::DirectorySize(const std::vector<uint8_t>& image, int index) const {
  return static_cast<uint32_t>(index) < directoryCount ? LoadLe32(image, DirectoryOffset(index) + 4) : 0;
}

const PeSection* PeLayout::SectionOf(uint32_t rva) const {
  for (const PeSection& s : sections) {
    if (s.Holds(rva)) return &s;
  }
  return nullptr;
}

bool ParsePeLayout(const std::vector<uint8_t>& image, PeLayout* pe, std::string* error) {
  *error = "not a PE32 image";
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return false;
  // The DOS header's pointer at 0x3C gives the 4-byte "PE\0\0" signature, and the COFF header
  // follows it. The 64-bit addition keeps a huge pointer from wrapping.
  pe->coff = LoadLe32(image, 0x3C) + 4ULL;
  if (pe->coff < 0x40 || pe->coff + kCoffHeaderSize > image.size() || LoadLe32(image, pe->coff - 4) != 0x4550) return false;
  pe->optional = pe->coff + kCoffHeaderSize;
  // 96 bytes of fixed PE32 fields precede the data directories.
  const size_t optionalSize = LoadLe16(image, pe->coff + 16);
  if (optionalSize < 96 || pe->optional + optionalSize > image.size() || LoadLe16(image, pe->optional) != kOptionalMagicPe32)
    return false;
  pe->entry = LoadLe32(image, pe->optional + 16);
  pe->imageBase = LoadLe32(image, pe->optional + 28);
  pe->sectionAlignment = LoadLe32(image, pe->optional + 32);
  pe->fileAlignment = LoadLe32(image, pe->optional + 36);
  pe->sizeOfHeaders = LoadLe32(image, pe->optional + 60);
  // NumberOfRvaAndSizes is capped by the 8-byte entries that fit: an optional header of 224 bytes
  // holds (224-96)/8 = 16.
  pe->directoryCount = std::min<uint32_t>(LoadLe32(image, pe->optional + 92), static_cast<uint32_t>((optionalSize - 96) / 8));
  // A zero file alignment would divide by zero in AlignUp.
  if (pe->fileAlignment == 0 || pe->sectionAlignment < pe->fileAlignment || pe->sizeOfHeaders > image.size()) return false;
  const size_t count = LoadLe16(image, pe->coff + 2);
  const size_t table = pe->optional + optionalSize;
  if (table + count * kPeSectionHeaderSize > image.size()) return false;
  pe->sections.clear();
  for (size_t i = 0; i < count; ++i) {
    const size_t h = table + i * kPeSectionHeaderSize;
    const char* name = reinterpret_cast<const char*>(&image[h]);
    // The name takes up to 8 bytes, which need not end in a NUL.
    PeSection s{std::string(name, strnlen(name, 8)), h, LoadLe32(image, h + 8), LoadLe32(image, h + 12),
                LoadLe32(image, h + 16), LoadLe32(image, h + 20), LoadLe32(image, h + 36)};
    // Written as a subtraction so offset plus size cannot overflow; sections with no raw bytes are
    // not checked.
    if (s.rawSize > 0 && (s.rawOffset > image.size() || s.rawSize > image.size() - s.rawOffset)) {
      *error = "section " + s.name + " lies beyond the end of the file";
      return false;
    }
    pe->sections.push_back(std::move(s));
  }
  // A stable sort keeps file order among sections with equal addresses.
  std::stable_sort(pe->sections.begin(), pe->sections.end(),
                   [](const PeSection& a, const PeSection& b) { return a.virtualAddress < b.virtualAddress; });
  error->clear();
  return true;
}

size_t PeChecksumOffset(const std::vector<uint8_t>& image) {
  PeLayout pe;
  std::string error;
  return ParsePeLayout(image, &pe, &error) ? pe.ChecksumOffset() : 0;
}

void PeChecksum::Add(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i, ++length_) {
    // A byte left over from the previous call or byte becomes the low half of the next word.
    if (pendingLow_ < 0) {
      pendingLow_ = data[i];
      continue;
    }
    const uint64_t wordStart = length_ - 1;
    // Both words of the 32-bit checksum field are skipped, so the result is the same whatever the
    // field holds.
    if (wordStart != checksumOffset_ && wordStart != checksumOffset_ + 2) {
      sum_ += static_cast<uint32_t>(pendingLow_ | data[i] << 8);
      sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
    pendingLow_ = -1;
  }
}

uint32_t PeChecksum::Value() const {
  uint32_t sum = sum_;
  if (pendingLow_ >= 0) sum += static_cast<uint32_t>(pendingLow_);  // an odd length ends with half a word
  sum = (sum & 0xFFFF) + (sum >> 16);
  // For bytes 01 02 03: 0x0201, plus the odd 0x03, gives 0x0204, and adding the length 3 gives
  // 0x0207.
  return static_cast<uint32_t>(sum + length_);
}

}  // namespace tev
