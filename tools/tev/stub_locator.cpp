#include "stub_locator.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace tev::tool {
namespace {

// Relative to the folder holding tev: the installed layout (bin/ and
// share/tevsfx/), then a build tree, where the stub is copied beside tev.
const char* const kStubPlaces[] = {"../share/tevsfx/tevsfx.exe", "tevsfx.exe"};
const char* const kPlaceOrigins[] = {"installed with tev", "beside tev"};
const char* const kTranslationPlaces[] = {"../share/tevsfx/translations/", "translations/"};

std::string ProgramFolder() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return "";
  const std::string program(path.data(), static_cast<size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

// What ../ in a found path stands for is of no interest to the reader.
std::string Tidied(std::string path) {
  for (size_t up; (up = path.find("/../")) != std::string::npos && up > 0;) {
    const size_t parent = path.rfind('/', up - 1);
    if (parent == std::string::npos) break;
    path.erase(parent, up + 3 - parent);
  }
  return path;
}

uint32_t Little32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

StubChoice ChooseStub(const std::string& fromOption) {
  if (!fromOption.empty()) return {fromOption, "--stub", ""};
  const char* fromEnvironment = std::getenv("TEV_SFX_STUB");
  if (fromEnvironment && *fromEnvironment) return {fromEnvironment, "TEV_SFX_STUB", ""};
  const std::string folder = ProgramFolder();
  StubChoice none;
  for (size_t i = 0; i < sizeof kStubPlaces / sizeof kStubPlaces[0]; ++i) {
    const std::string candidate = Tidied(folder + kStubPlaces[i]);
    if (access(candidate.c_str(), R_OK) == 0) return {candidate, kPlaceOrigins[i], ""};
    none.looked += (none.looked.empty() ? "" : ", ") + candidate;
  }
  return none;
}

std::string InstalledTranslation(const std::string& name, std::string* looked) {
  looked->clear();
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const std::string folder = ProgramFolder();
  for (const char* place : kTranslationPlaces) {
    const std::string candidate = Tidied(folder + place + name + ".txt");
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
    *looked += (looked->empty() ? "" : ", ") + candidate;
  }
  return "";
}

std::string StubVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The fixed part of the version resource: its signature, the structure's
  // version, then the file version as two 32-bit halves.
  constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
  for (size_t i = 0; i + 16 <= image.size(); ++i) {
    if (Little32(&image[i]) != kFixedInfoSignature) continue;
    const uint32_t high = Little32(&image[i + 8]);
    const uint32_t low = Little32(&image[i + 12]);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16);
  }
  return "";
}

}  // namespace tev::tool
