// What Windows shows of a self-extractor before it runs: its icon, its
// version information and the rights it asks for. Applied to the copy of
// the stub that becomes the installer.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tev {

struct InstallerIdentity {
  std::vector<uint8_t> icon;  // the bytes of an .ico file; empty keeps the stub's icon
  std::string iconName;       // for messages
  // Version strings by key (ProductName, FileVersion, ...), UTF-8; empty
  // keeps the stub's version information.
  std::vector<std::pair<std::string, std::string>> versionStrings;
  std::string elevation;  // asInvoker, highestAvailable, requireAdministrator; empty keeps it
};

// Takes "KEY=VALUE" for --version-info: the key one of the version keys
// (case as written in the list, or any case), the value not empty and UTF-8.
bool AddVersionString(InstallerIdentity& identity, const std::string& keyValue, std::string* error);

bool IsElevationLevel(const std::string& level);

// The numbers at the start of a version text ("1.2.3.4", "2.0 beta" gives
// 2.0.0.0) as the two 32-bit halves of a fixed version; false when it does
// not start with a number or a part is above 65535.
bool ParseVersionNumbers(const std::string& text, uint32_t* high, uint32_t* low);

// Rewrites the stub's resources; false with `error` set when the icon is
// malformed or the stub cannot take the change.
bool ApplyInstallerIdentity(std::vector<uint8_t>& stub, const InstallerIdentity& identity, std::string* error);

}  // namespace tev
