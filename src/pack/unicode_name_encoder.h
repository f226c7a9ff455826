// Archived names: the bytes of a file header's name field, chosen per name
// between a plain narrow name, the narrow name followed by the compact
// Unicode encoding, and the whole name in UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tev {

// The compact encoding of `wide` against its narrow (OEM) form: the shared
// high byte, then groups of four 2-bit codes with their bytes (0: one byte
// below 0x100; 1: one byte in the shared high page; 2: a whole 16-bit unit;
// 3: a run taken from the narrow name, as is or shifted into the high page).
std::vector<uint8_t> EncodeUnicodeName(const std::u16string& wide, const std::string& narrow);

// UTF-16 to UTF-8; an unpaired surrogate is encoded as its own value.
std::string WideToUtf8(const std::u16string& wide);

struct NameField {
  std::vector<uint8_t> bytes;
  bool unicode = false;  // the header needs its Unicode-name flag
};

// Plain ASCII names are stored as they are. Other names carry the Unicode
// flag: in the compact form when the OEM name renders them exactly (so a
// reader without Unicode support still gets the right name) or when that
// form is shorter, else in UTF-8. `oemName` is the name in the OEM code page,
// one byte per unit; `oemIsExact` says it converts back to `wide` unchanged.
NameField BuildNameField(const std::u16string& wide, const std::string& oemName, bool oemIsExact);

}  // namespace tev
