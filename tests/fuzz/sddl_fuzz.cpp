// Security descriptors both ways: text from the command line to the bytes an
// "ACL" block stores, and stored bytes (from any archive) to text. What one
// side produces the other must take back unchanged; only an entry of a type
// we do not know is listed as "(?)", which no text gives.
// Input: byte 0 even: the rest is descriptor text; odd: descriptor bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/sddl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string error;
  std::vector<uint8_t> descriptor;
  if (data[0] & 1) {
    descriptor.assign(data + 1, data + size);
  } else if (!tev::SddlToDescriptor(std::string(data + 1, data + size), &descriptor, &error)) {
    return 0;
  }
  const std::string text = tev::DescriptorToSddl(descriptor);
  if (text.empty()) {
    if (!(data[0] & 1)) std::abort();  // bytes we made are not read back
    return 0;
  }
  if (text.find("(?)") != std::string::npos) return 0;
  std::vector<uint8_t> again;
  if (!tev::SddlToDescriptor(text, &again, &error)) std::abort();  // text we wrote is refused
  if (tev::DescriptorToSddl(again) != text) std::abort();  // the text changed on its way round
  return 0;
}
