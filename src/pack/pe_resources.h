// The resources of a PE32 image: read from its resource section, and written
// back as a new section that may be larger or smaller than the old one. The
// sections after it (only the relocations may follow) move with it; sizes,
// the image size and the header checksum are recomputed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tev {

// A resource type or name: a number, or a text when `text` is not empty.
struct ResourceId {
  uint16_t number = 0;
  std::u16string text;

  bool operator==(const ResourceId& other) const { return number == other.number && text == other.text; }
};

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

constexpr uint16_t kResourceIcon = 3;
constexpr uint16_t kResourceVersion = 16;
constexpr uint16_t kResourceGroupIcon = 14;
constexpr uint16_t kResourceManifest = 24;

// False with `error` set when the image is no PE32 file or its resources
// cannot be read.
bool ReadResources(const std::vector<uint8_t>& image, std::vector<Resource>* resources, std::string* error);

// Replaces every resource of the image by `resources`. Refused for an image
// this cannot re-lay safely: signed, with a symbol table or data after its
// sections, or with a section other than the relocations after the resources.
bool WriteResources(std::vector<uint8_t>& image, const std::vector<Resource>& resources, std::string* error);

}  // namespace tev
