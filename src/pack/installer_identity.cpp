/*
 * Rewrites the resources of a Windows stub so the installer carries a chosen icon, chosen version
 * information and a chosen requested execution level. ApplyInstallerIdentity reads the stub's
 * resources into a list, then ReplaceIcon, a newly built version resource and SetElevation change
 * that list in turn. The stub's bytes are written back only at the end, after every step has
 * succeeded. The version resource is assembled bottom-up from VersionNode calls, each child
 * finished before its parent so the parent can include it. AddVersionString and IsElevationLevel
 * check command-line values before they reach the identity.
 */
#include "pack/installer_identity.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/strings.h"
#include "pack/byte_vector.h"
#include "pack/pe_resources.h"
#include "pack/unicode_name_encoder.h"

namespace tev {
namespace {

// ReplaceIcon fails when the stub has no icon group under this number.
constexpr uint16_t kIconGroupName = 100;  // the icon the stub loads
constexpr uint16_t kVersionName = 1;
constexpr uint16_t kManifestName = 1;
constexpr uint16_t kLanguageUsEnglish = 0x409;
constexpr uint16_t kCodePageUnicode = 1200;
// Sizes from the .ico format: a 6-byte header (reserved, type, count), 16-byte file entries, and
// 14-byte group entries that share the first 12 bytes but end with a 16-bit resource number
// instead of a 32-bit file offset.
constexpr size_t kIconDirectorySize = 6;
constexpr size_t kIconFileEntrySize = 16;
constexpr size_t kIconGroupEntrySize = 14;

// The keys AddVersionString accepts; the spelling stored is the one here, whatever case the user
// typed.
const char* const kVersionKeys[] = {"ProductName",     "ProductVersion", "FileVersion",    "CompanyName",
                                    "FileDescription", "LegalCopyright", "OriginalFilename", "InternalName",
                                    "Comments",        "LegalTrademarks"};
const char* const kElevationLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// Pads with zero bytes up to a multiple of 4: 13 becomes 16, and 16 stays 16.
void PadTo4(std::vector<uint8_t>& b) { b.resize((b.size() + 3) & ~size_t{3}, 0); }

// The buffer starts all zeros, so the returned text ends at the first zero unit after the
// converted characters.
std::u16string Wide(const std::string& text) {
  std::vector<char16_t> buffer(text.size() + 2);
  Utf8ToWide(text.c_str(), buffer.data(), buffer.size());
  return buffer.data();
}

ResourceId Number(uint16_t number) { return ResourceId{number, {}}; }

bool Is(const Resource& r, uint16_t type, uint16_t name) {
  return r.type == Number(type) && r.name == Number(name);
}

// One node of the version resource: its length, the length of its value
// (in characters for text), whether the value is text, its key, the value
// and its children, each on a 32-bit boundary.
std::vector<uint8_t> VersionNode(const std::u16string& key, const std::vector<uint8_t>& value, uint16_t valueLength,
                                 bool text, const std::vector<std::vector<uint8_t>>& children) {
  // Six header bytes (total length, value length, type) are filled in at the end, once the size is
  // known; the key follows as zero-terminated UTF-16, padded to 4 bytes before the value.
  std::vector<uint8_t> node(6, 0);
  for (char16_t unit : key) AppendLe16(node, unit);
  AppendLe16(node, 0);
  PadTo4(node);
  node.insert(node.end(), value.begin(), value.end());
  // Padding goes before each child, not after the last one, so a node's length counts no trailing
  // padding.
  for (const std::vector<uint8_t>& child : children) {
    PadTo4(node);
    node.insert(node.end(), child.begin(), child.end());
  }
  // Lengths are stored as little-endian 16-bit words; BuildVersionResource checks only the
  // outermost size against 0xFFFF.
  node[0] = static_cast<uint8_t>(node.size());
  node[1] = static_cast<uint8_t>(node.size() >> 8);
  node[2] = static_cast<uint8_t>(valueLength);
  node[3] = static_cast<uint8_t>(valueLength >> 8);
  node[4] = text ? 1 : 0;
  return node;
}

bool BuildVersionResource(const InstallerIdentity& identity, std::vector<uint8_t>* out, std::string* error) {
  uint32_t fixed[4] = {0, 0, 0, 0};  // file high, low; product high, low
  bool haveFile = false, haveProduct = false;
  std::vector<std::vector<uint8_t>> strings;
  // Each key becomes one text node whose value length counts UTF-16 units including the
  // terminator, so "1.0" gives 4.
  for (const auto& [key, value] : identity.versionStrings) {
    const bool file = key == "FileVersion", product = key == "ProductVersion";
    // FileVersion fills fixed[0..1] and ProductVersion fills fixed[2..3], each parsed as two
    // 32-bit halves.
    if ((file || product) && !ParseVersionNumbers(value, &fixed[file ? 0 : 2], &fixed[file ? 1 : 3])) {
      *error = key + " must start with numbers up to 65535 such as 1.2.3.4, not \"" + value + "\"";
      return false;
    }
    haveFile |= file;
    haveProduct |= product;
    std::vector<uint8_t> text;
    const std::u16string wide = Wide(value);
    for (char16_t unit : wide) AppendLe16(text, unit);
    AppendLe16(text, 0);
    strings.push_back(VersionNode(Wide(key), text, static_cast<uint16_t>(wide.size() + 1), true, {}));
  }
  // One version given stands for both.
  if (!haveFile) fixed[0] = fixed[2], fixed[1] = fixed[3];
  // When neither key is given, both versions stay 0.0.0.0.
  if (!haveProduct) fixed[2] = fixed[0], fixed[3] = fixed[1];

  std::vector<uint8_t> fixedInfo;
  AppendLe32(fixedInfo, 0xFEEF04BD);  // signature
  AppendLe32(fixedInfo, 0x00010000);  // structure version
  for (uint32_t part : fixed) AppendLe32(fixedInfo, part);
  AppendLe32(fixedInfo, 0x3F);  // flags mask
  AppendLe32(fixedInfo, 0);     // flags
  AppendLe32(fixedInfo, 0x4);   // for 32-bit Windows
  AppendLe32(fixedInfo, 0x1);   // an application
  AppendLe32(fixedInfo, 0);     // subtype
  AppendLe32(fixedInfo, 0);     // date, high and low
  AppendLe32(fixedInfo, 0);

  std::vector<uint8_t> translation;
  AppendLe16(translation, kLanguageUsEnglish);
  AppendLe16(translation, kCodePageUnicode);
  // The table's key is the translation's language and code page in hex: 0x0409 and 1200 = 0x04B0.
  const std::vector<uint8_t> table = VersionNode(u"040904B0", {}, 0, true, strings);
  const std::vector<uint8_t> stringInfo = VersionNode(u"StringFileInfo", {}, 0, true, {table});
  const std::vector<uint8_t> var = VersionNode(u"Translation", translation, 4, false, {});
  const std::vector<uint8_t> varInfo = VersionNode(u"VarFileInfo", {}, 0, true, {var});
  *out = VersionNode(u"VS_VERSION_INFO", fixedInfo, static_cast<uint16_t>(fixedInfo.size()), false, {stringInfo, varInfo});
  // Only the outermost length needs checking, because it bounds every node inside it.
  if (out->size() > 0xFFFF) {
    *error = "the version information is too long";
    return false;
  }
  return true;
}

// The caller has already checked that offset and size lie within the file. An image is accepted
// when it begins with the PNG signature or with a 32-bit header size of 40.
bool IconImageLooksRight(const std::vector<uint8_t>& ico, uint32_t offset, uint32_t size) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(&ico[offset], kPng, 8) == 0) return true;
  return size >= 40 && LoadLe32(ico, offset) == 40;  // a bitmap's header
}

// Replaces the stub's icon group and the images it lists by the images of
// the .ico file, under numbers no other icon uses.
bool ReplaceIcon(std::vector<Resource>& resources, const InstallerIdentity& identity, std::string* error) {
  const std::vector<uint8_t>& ico = identity.icon;
  const std::string bad = identity.iconName + ": not a usable .ico file: ";
  // The .ico header is a reserved zero word, then type 1 for icons, then the image count.
  if (ico.size() < kIconDirectorySize || LoadLe16(ico, 0) != 0 || LoadLe16(ico, 2) != 1) {
    *error = bad + "no icon header";
    return false;
  }
  const size_t count = LoadLe16(ico, 4);
  // The whole entry list must fit before any entry is read; count is at most 65535, so the product
  // stays small.
  if (count == 0 || ico.size() < kIconDirectorySize + count * kIconFileEntrySize) {
    *error = bad + (count == 0 ? "it holds no image" : "its image list is cut short");
    return false;
  }
  auto group = std::find_if(resources.begin(), resources.end(),
                            [](const Resource& r) { return Is(r, kResourceGroupIcon, kIconGroupName); });
  if (group == resources.end()) {
    *error = "the stub has no icon to replace";
    return false;
  }
  // The new group and its images take the old group's language.
  const uint16_t language = group->language;
  // Each 14-byte group entry ends with its image's resource number at offset 12; the images it
  // lists are removed with the group.
  std::set<uint16_t> oldImages;
  for (size_t at = kIconDirectorySize; at + kIconGroupEntrySize <= group->data.size(); at += kIconGroupEntrySize)
    oldImages.insert(LoadLe16(group->data, at + 12));
  // After this the list is changed; if a later check fails, ApplyInstallerIdentity returns without
  // writing the list, so the stub is not rewritten.
  resources.erase(group);
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const Resource& r) {
                                   return r.type == Number(kResourceIcon) && r.name.text.empty() &&
                                          oldImages.count(r.name.number) > 0;
                                 }),
                  resources.end());
  // Icon numbers still used by other groups must not be handed out again.
  std::set<uint16_t> taken;
  for (const Resource& r : resources)
    if (r.type == Number(kResourceIcon) && r.name.text.empty()) taken.insert(r.name.number);

  Resource newGroup{Number(kResourceGroupIcon), Number(kIconGroupName), language, 0, {}};
  AppendLe16(newGroup.data, 0);
  AppendLe16(newGroup.data, 1);
  AppendLe16(newGroup.data, static_cast<uint32_t>(count));
  // Numbers are handed out lowest-free first: with 1 and 2 taken and three images, the images get
  // 3, 4 and 5.
  uint16_t number = 1;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kIconDirectorySize + i * kIconFileEntrySize;
    const uint32_t size = LoadLe32(ico, entry + 8), offset = LoadLe32(ico, entry + 12);
    // The offset is checked first, so the subtraction in the size check cannot wrap.
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) {
      *error = bad + "image " + std::to_string(i + 1) + " lies outside the file";
      return false;
    }
    if (!IconImageLooksRight(ico, offset, size)) {
      *error = bad + "image " + std::to_string(i + 1) + " is neither PNG nor a bitmap";
      return false;
    }
    while (taken.count(number) > 0) ++number;
    taken.insert(number);
    // The first 12 bytes of a file entry (width, height, colours, reserved, planes, bit count,
    // byte size) match the group entry; the file entry's 4-byte offset is replaced by the 16-bit
    // number.
    newGroup.data.insert(newGroup.data.end(), ico.begin() + static_cast<std::ptrdiff_t>(entry),
                         ico.begin() + static_cast<std::ptrdiff_t>(entry + 12));
    AppendLe16(newGroup.data, number);
    resources.push_back(Resource{Number(kResourceIcon), Number(number), language, 0,
                                 std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size)});
  }
  resources.push_back(std::move(newGroup));
  return true;
}

// Finds the first requestedExecutionLevel in the manifest, then the first level="..." after it,
// and replaces the quoted value. It fails when the manifest, the element or the attribute is
// missing, or when a '>' comes before the attribute's closing quote, meaning the attribute lies
// outside that element.
bool SetElevation(std::vector<Resource>& resources, const std::string& level, std::string* error) {
  auto manifest = std::find_if(resources.begin(), resources.end(),
                               [](const Resource& r) { return Is(r, kResourceManifest, kManifestName); });
  const std::string key = "requestedExecutionLevel";
  std::string text;
  size_t element = std::string::npos;
  if (manifest != resources.end()) {
    text.assign(manifest->data.begin(), manifest->data.end());
    element = text.find(key);
  }
  const size_t value = element == std::string::npos ? element : text.find("level=\"", element);
  // 7 is the length of level=" so value + 7 is the first character of the old level.
  const size_t end = value == std::string::npos ? value : text.find('"', value + 7);
  if (end == std::string::npos || text.find('>', element) < end) {
    *error = "the stub's manifest names no execution level to set";
    return false;
  }
  // For example, level="asInvoker" becomes level="requireAdministrator", and the manifest grows
  // with the longer text.
  text.replace(value + 7, end - value - 7, level);
  manifest->data.assign(text.begin(), text.end());
  return true;
}

}  // namespace

bool IsElevationLevel(const std::string& level) {
  return std::find(std::begin(kElevationLevels), std::end(kElevationLevels), level) != std::end(kElevationLevels);
}

// Keys match with letters in either case, so "productname=App" stores ProductName. A later value
// for the same key replaces the earlier one and moves to the end of the list.
bool AddVersionString(InstallerIdentity& identity, const std::string& keyValue, std::string* error) {
  const size_t equals = keyValue.find('=');
  const std::string given = keyValue.substr(0, equals);
  const char* const* key = std::find_if(std::begin(kVersionKeys), std::end(kVersionKeys), [&](const char* k) {
    return given.size() == std::strlen(k) &&
           std::equal(given.begin(), given.end(), k, [](char a, char b) { return (a | 0x20) == (b | 0x20); });
  });
  if (equals == std::string::npos || key == std::end(kVersionKeys)) {
    *error = "--version-info takes KEY=VALUE with KEY one of";
    for (const char* k : kVersionKeys) *error += std::string(" ") + k;
    return false;
  }
  const std::string value = keyValue.substr(equals + 1);
  // A value that does not come back byte for byte after conversion to UTF-16 and back is rejected.
  if (value.empty() || WideToUtf8(Wide(value)) != value) {
    *error = "--version-info " + given + ": the value must be non-empty UTF-8 text";
    return false;
  }
  auto& strings = identity.versionStrings;
  strings.erase(std::remove_if(strings.begin(), strings.end(), [&](const auto& kv) { return kv.first == *key; }),
                strings.end());
  strings.emplace_back(*key, value);
  return true;
}

bool ParseVersionNumbers(const std::string& text, uint32_t* high, uint32_t* low) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9') {
      if (part == 0) return false;
      break;
    }
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
      // Checked after each digit, so the value never passes 655359 and cannot wrap.
      if (value > 0xFFFF) return false;
    }
    parts[part] = value;
    if (at >= text.size() || text[at] != '.') break;
    ++at;
  }
  *high = parts[0] << 16 | parts[1];
  *low = parts[2] << 16 | parts[3];
  return true;
}

bool ApplyInstallerIdentity(std::vector<uint8_t>& stub, const InstallerIdentity& identity, std::string* error) {
  std::vector<Resource> resources;
  if (!ReadResources(stub, &resources, error)) return false;
  // Each step changes only the in-memory list; WriteResources at the end is the only write to the
  // stub.
  if (!identity.icon.empty() && !ReplaceIcon(resources, identity, error)) return false;
  if (!identity.versionStrings.empty()) {
    std::vector<uint8_t> version;
    if (!BuildVersionResource(identity, &version, error)) return false;
    // Every existing version resource is removed, whatever its name or language, so only the new
    // one remains.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) { return r.type == Number(kResourceVersion); }),
                    resources.end());
    resources.push_back(Resource{Number(kResourceVersion), Number(kVersionName), kLanguageUsEnglish, 0, version});
  }
  // Needs a manifest with an execution level in the stub; otherwise the whole call fails.
  if (!identity.elevation.empty() && !SetElevation(resources, identity.elevation, error)) return false;
  return WriteResources(stub, resources, error);
}

}  // namespace tev
