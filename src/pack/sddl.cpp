/*
 * Converts security descriptors between their text form and self-relative bytes. A Parser reads
 * O:, G:, D: and S: parts in any order, each at most once, with one cursor that every helper moves
 * forward. SIDs become revision-1 byte forms and access lists become a list head followed by
 * entries. The parts are then appended after a zeroed head, with each part's offset stored in that
 * head. The reverse path has CheckSecurityDescriptor accept the bytes first, then rebuilds text
 * from the same code and alias tables.
 */
#include "pack/sddl.h"

#include <cstdio>
#include <iterator>

#include "base/sys/security.h"
#include "extract/security_layout.h"
#include "extract/security_streams.h"
#include "pack/byte_vector.h"

namespace tev {
namespace {

// A code and the bits or value it stands for; tables are searched in order, so the order decides
// which code is taken or printed first.
struct Code {
  const char* text;
  uint32_t value;
};

// Access-list flags of "D:" and "S:" (the control bits for the discretionary
// list; the system list's bits are one place higher).
const Code kListFlags[] = {{"P", 0x1000}, {"AR", 0x0100}, {"AI", 0x0400}};

// Longer codes first: "A" begins "AU" and "AL".
const Code kAceTypes[] = {{"AU", 2}, {"AL", 3}, {"A", 0}, {"D", 1}};

// Bits of an entry's flag byte; CodesText prints them in this order.
const Code kAceFlags[] = {{"OI", 0x01}, {"CI", 0x02}, {"NP", 0x04}, {"IO", 0x08},
                          {"ID", 0x10}, {"SA", 0x40}, {"FA", 0x80}};

// Composite codes first: the text of a mask prefers them. The text of a
// mask uses the codes up to kRightsInText; the rest (directory-service
// names of the low bits) are read only.
constexpr size_t kRightsInText = 12;
// All codes are two letters, so TakeCode's first match is the only one that can apply at a
// position.
const Code kRights[] = {
    {"FA", 0x001F01FF}, {"FR", 0x00120089}, {"FW", 0x00120116}, {"FX", 0x001200A0},
    {"GA", 0x10000000}, {"GX", 0x20000000}, {"GW", 0x40000000}, {"GR", 0x80000000},
    {"SD", 0x00010000}, {"RC", 0x00020000}, {"WD", 0x00040000}, {"WO", 0x00080000},
    {"CC", 0x00000001}, {"DC", 0x00000002}, {"LC", 0x00000004}, {"SW", 0x00000008},
    {"RP", 0x00000010}, {"WP", 0x00000020}, {"DT", 0x00000040}, {"LO", 0x00000080},
    {"CR", 0x00000100}};

// An alias and its SID text: parsing reads the SID text through a nested Parser, and printing
// compares rebuilt SID text with it.
struct SidAlias {
  const char* text;
  const char* sid;
};

// ParseSid compares exactly two characters, so every alias here is two letters; when printing, the
// first entry whose SID equals the text wins.
const SidAlias kSidAliases[] = {
    {"WD", "S-1-1-0"},      {"CO", "S-1-3-0"},      {"CG", "S-1-3-1"},      {"OW", "S-1-3-4"},
    {"NU", "S-1-5-2"},      {"IU", "S-1-5-4"},      {"SU", "S-1-5-6"},      {"AN", "S-1-5-7"},
    {"ED", "S-1-5-9"},      {"PS", "S-1-5-10"},     {"AU", "S-1-5-11"},     {"RC", "S-1-5-12"},
    {"SY", "S-1-5-18"},     {"LS", "S-1-5-19"},     {"NS", "S-1-5-20"},     {"BA", "S-1-5-32-544"},
    {"BU", "S-1-5-32-545"}, {"BG", "S-1-5-32-546"}, {"PU", "S-1-5-32-547"}, {"AO", "S-1-5-32-548"},
    {"SO", "S-1-5-32-549"}, {"PO", "S-1-5-32-550"}, {"BO", "S-1-5-32-551"}, {"RE", "S-1-5-32-552"},
    {"RU", "S-1-5-32-554"}, {"RD", "S-1-5-32-555"}, {"NO", "S-1-5-32-556"}, {"AC", "S-1-15-2-1"},
    {"LW", "S-1-16-4096"},  {"ME", "S-1-16-8192"},  {"HI", "S-1-16-12288"}, {"SI", "S-1-16-16384"}};

// Aliases of SIDs relative to a domain, which a descriptor made here cannot know.
const char* const kDomainAliases[] = {"DA", "DG", "DU", "DD", "DC", "CA", "SA", "EA", "PA", "LA", "LG", "RS", "CN"};


// Keeps a reference to the text, which must outlive the parser. A failing helper leaves at_ where
// the error was found and sets the message through Fail.
class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  // The descriptor is written only after every part has parsed; on failure it is left as it was
  // and error is set. Each part ends where the next letter-and-colon begins.
  bool Parse(std::vector<uint8_t>* descriptor, std::string* error) {
    std::vector<uint8_t> owner, group, dacl, sacl;
    bool hasOwner = false, hasGroup = false, hasDacl = false, hasSacl = false;
    // Present bits are added below for each D: or S: part, including a null list, which gets no
    // bytes.
    uint16_t control = kControlSelfRelative;
    if (text_.empty()) return Fail(0, "the descriptor is empty", error);
    while (at_ < text_.size()) {
      const size_t start = at_;
      // Checked before the letter is read, so a single trailing character gives an error rather
      // than a read past the end.
      if (at_ + 1 >= text_.size() || text_[at_ + 1] != ':')
        return Fail(at_, "expected O:, G:, D: or S:", error);
      const char part = text_[at_];
      at_ += 2;
      bool* seen = part == 'O' ? &hasOwner : part == 'G' ? &hasGroup : part == 'D' ? &hasDacl
                 : part == 'S' ? &hasSacl : nullptr;
      if (!seen) return Fail(start, "expected O:, G:, D: or S:", error);
      if (*seen) return Fail(start, std::string(1, part) + ": is given twice", error);
      *seen = true;
      bool ok;
      if (part == 'O' || part == 'G') {
        ok = ParseSid(part == 'O' ? &owner : &group, error);
      } else {
        const bool system = part == 'S';
        control |= system ? kControlSaclPresent : kControlDaclPresent;
        ok = ParseList(system, system ? &sacl : &dacl, &control, error);
      }
      if (!ok) return false;
    }
    // Laid out as the system lays out its own: lists, then owner, then group.
    std::vector<uint8_t>& out = *descriptor;
    // Offsets of absent parts stay 0, which ListText reads as a null list.
    out.assign(kDescriptorHeadSize, 0);
    out[0] = kDescriptorRevision;
    // Stores the output's size before the append as the part's offset. For example, with no SACL
    // and a DACL of n bytes, the DACL lands at kDescriptorHeadSize and the owner at
    // kDescriptorHeadSize + n. Empty parts (absent ones, or a null list) keep offset 0.
    auto place = [&out](const std::vector<uint8_t>& part, size_t offsetField) {
      if (part.empty()) return;
      StoreLe32(out, offsetField, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), part.begin(), part.end());
    };
    place(sacl, 12);
    place(dacl, 16);
    place(owner, 4);
    place(group, 8);
    // The control word is complete here, including list flags that ParseList set.
    StoreLe16(out, 2, control);
    return true;
  }

 private:
  // Always returns false, so callers can return its result. Positions in messages count from 1.
  bool Fail(size_t at, const std::string& what, std::string* error) {
    *error = "position " + std::to_string(at + 1) + ": " + what;
    return false;
  }

  bool Next(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool Expect(char c, std::string* error) {
    // Yields true when c was consumed; otherwise yields false with error set.
    return Next(c) || Fail(at_, std::string("expected '") + c + "'", error);
  }

  // Two letters of one of the tables at the current position.
  const Code* TakeCode(const Code* table, size_t count) {
    // Returns null without moving the cursor when no code matches.
    for (size_t i = 0; i < count; ++i) {
      const std::string code = table[i].text;
      if (text_.compare(at_, code.size(), code) == 0) {
        at_ += code.size();
        return &table[i];
      }
    }
    return nullptr;
  }

  // A decimal number, or hexadecimal after 0x, no larger than `limit`.
  bool ParseNumber(uint64_t limit, uint64_t* value, std::string* error) {
    // The limits passed are at most 48 bits wide. v is checked after each digit, so one more digit
    // cannot overflow 64 bits before the check fails. For example, "0x1F" reads as 31, and "0x"
    // with no digits fails at its start.
    const size_t start = at_;
    int base = 10;
    if (text_.compare(at_, 2, "0x") == 0 || text_.compare(at_, 2, "0X") == 0) {
      base = 16;
      at_ += 2;
    }
    uint64_t v = 0;
    size_t digits = 0;
    for (; at_ < text_.size(); ++at_, ++digits) {
      const char c = text_[at_];
      int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) break;
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      if (v > limit) return Fail(start, "the number is too large", error);
    }
    if (digits == 0) return Fail(start, "expected a number", error);
    *value = v;
    return true;
  }

  // An alias consumes only its two letters here, while its SID text is parsed by a separate Parser
  // over the alias string. Domain-relative aliases get their own message, since their SID depends
  // on a domain.
  bool ParseSid(std::vector<uint8_t>* sid, std::string* error) {
    const size_t start = at_;
    if (text_.compare(at_, 2, "S-") == 0) return ParseSidText(sid, error);
    for (const SidAlias& alias : kSidAliases) {
      if (text_.compare(at_, 2, alias.text) == 0) {
        const std::string aliasText = alias.sid;
        Parser inner(aliasText);
        std::string ignored;
        at_ += 2;
        return inner.ParseSidText(sid, &ignored);
      }
    }
    for (const char* alias : kDomainAliases) {
      if (text_.compare(at_, 2, alias) == 0)
        return Fail(start, std::string(alias) + " is relative to a domain: give its S-1-... SID", error);
    }
    return Fail(start, "expected a SID (S-1-...) or a two-letter alias", error);
  }

  // Layout: the revision byte 1, the part count, the 48-bit authority in six big-endian bytes,
  // then each part as little-endian 32 bits. For example, "S-1-5-32-544" gives 01 02 00 00 00 00
  // 00 05, followed by 32 and 544, for 16 bytes in all.
  bool ParseSidText(std::vector<uint8_t>* sid, std::string* error) {
    const size_t start = at_;
    at_ += 2;  // "S-"
    uint64_t revision = 0, authority = 0;
    if (!ParseNumber(0xFF, &revision, error)) return false;
    if (revision != 1) return Fail(start, "only SIDs of revision 1 (S-1-...) exist", error);
    if (!Expect('-', error) || !ParseNumber(0xFFFFFFFFFFFFull, &authority, error)) return false;
    std::vector<uint32_t> parts;
    // A part is read only when a digit follows the dash; anything else ends the SID and is left to
    // the caller.
    while (at_ + 1 < text_.size() && text_[at_] == '-' && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') {
      ++at_;
      uint64_t part = 0;
      if (!ParseNumber(0xFFFFFFFFu, &part, error)) return false;
      // The count is checked before the new part is added, so one part more than kMaxSidParts
      // fails.
      if (parts.size() == kMaxSidParts) return Fail(start, "a SID has at most 15 parts after its authority", error);
      parts.push_back(static_cast<uint32_t>(part));
    }
    sid->clear();
    sid->push_back(1);
    sid->push_back(static_cast<uint8_t>(parts.size()));
    for (int shift = 40; shift >= 0; shift -= 8) sid->push_back(static_cast<uint8_t>(authority >> shift));
    for (uint32_t part : parts) AppendLe32(*sid, part);
    return true;
  }

  // List flags may repeat and go into the control word. For the system list they are shifted one
  // place up.
  bool ParseList(bool system, std::vector<uint8_t>* acl, uint16_t* control, std::string* error) {
    // Flags may come before a null list too, as the control word keeps them.
    while (const Code* flag = TakeCode(kListFlags, std::size(kListFlags)))
      *control |= static_cast<uint16_t>(system ? flag->value << 1 : flag->value);
    if (text_.compare(at_, 17, "NO_ACCESS_CONTROL") == 0) {
      // Leaves acl empty, so Parse's place skips it and the offset stays 0, while the present bit
      // is already set.
      at_ += 17;  // a null list: present, with no offset
      return at_ >= text_.size() || text_[at_] != '(' || Fail(at_, "a null list has no entries", error);
    }
    acl->assign(kAclHeadSize, 0);
    (*acl)[0] = kMinAclRevision;
    uint32_t count = 0;
    while (at_ < text_.size() && text_[at_] == '(') {
      if (!ParseAce(acl, error)) return false;
      ++count;
    }
    // After the entries, only the end of the text or another letter-and-colon part may follow.
    if (at_ < text_.size() && !(at_ + 1 < text_.size() && text_[at_ + 1] == ':'))
      return Fail(at_, "expected '(' or the next part", error);
    // The list size must fit the 16-bit field written at offset 2; the entry count goes at offset
    // 4.
    if (acl->size() > 0xFFFF) return Fail(at_, "the access list is too large", error);
    StoreLe16(*acl, 2, static_cast<uint32_t>(acl->size()));
    StoreLe16(*acl, 4, count);
    return true;
  }

  // Fields are type;flags;rights;;;sid, with both GUID fields empty. The bytes appended are the
  // type, the flags, a 16-bit entry size, a 32-bit mask, then the SID. For example, "(A;;FA;;;SY)"
  // stores the 12-byte SID of S-1-5-18 after the mask.
  bool ParseAce(std::vector<uint8_t>* acl, std::string* error) {
    ++at_;  // '('
    const size_t field = at_;
    const Code* type = TakeCode(kAceTypes, std::size(kAceTypes));
    // The type must be followed by ';' or the end of the text, so "AX" is not read as A with junk
    // after it.
    if (!type || (at_ < text_.size() && text_[at_] != ';'))
      return Fail(field, "expected the entry type A, D, AU or AL", error);
    if (!Expect(';', error)) return false;
    uint32_t flags = 0;
    while (at_ < text_.size() && text_[at_] != ';') {
      const size_t flagAt = at_;
      const Code* flag = TakeCode(kAceFlags, std::size(kAceFlags));
      if (!flag) return Fail(flagAt, "expected an inheritance or audit flag (OI CI NP IO ID SA FA)", error);
      flags |= flag->value;
    }
    if (!Expect(';', error)) return false;
    uint32_t rights = 0;
    if (!ParseRights(&rights, error) || !Expect(';', error)) return false;
    // Each of the two GUID fields must be empty, which leaves the ";;" before the SID.
    for (int guid = 0; guid < 2; ++guid) {
      if (at_ < text_.size() && text_[at_] != ';')
        return Fail(at_, "entries for directory objects (with a GUID) are not supported", error);
      if (!Expect(';', error)) return false;
    }
    std::vector<uint8_t> sid;
    if (!ParseSid(&sid, error)) return false;
    if (!Expect(')', error)) return false;
    acl->push_back(static_cast<uint8_t>(type->value));
    acl->push_back(static_cast<uint8_t>(flags));
    AppendLe16(*acl, static_cast<uint32_t>(kAceHeadSize + kAceMaskSize + sid.size()));
    AppendLe32(*acl, rights);
    acl->insert(acl->end(), sid.begin(), sid.end());
    return true;
  }

  // A leading digit means a number. Otherwise codes are or-ed into *rights up to the next ';', so
  // the caller must pass it as zero. An empty field fails.
  bool ParseRights(uint32_t* rights, std::string* error) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      uint64_t value = 0;
      if (!ParseNumber(0xFFFFFFFFu, &value, error)) return false;
      *rights = static_cast<uint32_t>(value);
      return true;
    }
    while (at_ < text_.size() && text_[at_] != ';') {
      const size_t codeAt = at_;
      const Code* code = TakeCode(kRights, std::size(kRights));
      if (!code) return Fail(codeAt, "expected a right (FA FR FW FX, GA GR GW GX, SD RC WD WO, ...) or a number", error);
      *rights |= code->value;
    }
    if (at_ == start) return Fail(start, "expected the rights", error);
    return true;
  }

  const std::string& text_;
  size_t at_ = 0;
};

// Reads the count at +1, the six-byte authority at +2 and the parts from +8 without bounds checks.
// DescriptorToSddl calls it only after CheckSecurityDescriptor has accepted the bytes. The
// revision byte is not read.
std::string SidText(const std::vector<uint8_t>& in, size_t at) {
  const size_t parts = in[at + 1];
  uint64_t authority = 0;
  for (size_t i = 0; i < 6; ++i) authority = authority << 8 | in[at + 2 + i];
  std::string text = "S-1-" + std::to_string(authority);
  for (size_t i = 0; i < parts; ++i) text += "-" + std::to_string(LoadLe32(in, at + 8 + 4 * i));
  for (const SidAlias& alias : kSidAliases)
    if (text == alias.sid) return alias.text;
  return text;
}

// The codes whose bits `value` holds, each adding bits the earlier ones did not.
std::string CodesText(uint32_t value, const Code* table, size_t count) {
  std::string text;
  uint32_t taken = 0;
  for (size_t i = 0; i < count; ++i) {
    // A code is taken only if all its bits are set and it adds at least one new bit. For example,
    // 0x001F01FF gives just "FA", since every later code adds nothing, and 0x00130089 gives
    // "FRSD".
    if ((value & table[i].value) == table[i].value && (table[i].value & ~taken) != 0) {
      text += table[i].text;
      taken |= table[i].value;
    }
  }
  return text;
}

// Letters are used only when the codes up to kRightsInText cover every bit. Otherwise the mask
// prints as hex: for example, 0x1 prints as "0x1", and 0 prints as "0x0" because no code is taken.
std::string RightsText(uint32_t rights) {
  std::string letters = CodesText(rights, kRights, kRightsInText);
  uint32_t covered = 0;
  for (size_t i = 0; i < kRightsInText; ++i)
    if ((rights & kRights[i].value) == kRights[i].value) covered |= kRights[i].value;
  if (covered == rights && !letters.empty()) return letters;
  char number[16];
  std::snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(rights));
  return number;
}

std::string ListText(const std::vector<uint8_t>& in, uint32_t offset, uint16_t control, bool system) {
  std::string text;
  for (const Code& flag : kListFlags)
    if (control & (system ? flag.value << 1 : flag.value)) text += flag.text;
  // A zero offset with the present bit set is a null list; its flags are still printed first.
  if (offset == 0) return text + "NO_ACCESS_CONTROL";
  const uint32_t count = LoadLe16(in, offset + 4);
  size_t at = offset + kAclHeadSize;
  // Each entry's own size field advances the walk, so an entry of unknown type is still stepped
  // over, printed as "(?)".
  for (uint32_t i = 0; i < count; ++i) {
    const Code* type = nullptr;
    for (const Code& code : kAceTypes)
      if (code.value == in[at]) type = &code;
    const uint32_t size = LoadLe16(in, at + 2);
    if (!type) {
      text += "(?)";
    } else {
      text += std::string("(") + type->text + ";" +
              CodesText(in[at + 1], kAceFlags, std::size(kAceFlags)) + ";" + RightsText(LoadLe32(in, at + 4)) +
              ";;;" + SidText(in, at + kAceHeadSize + kAceMaskSize) + ")";
    }
    at += size;
  }
  return text;
}

}  // namespace

// The temporary Parser's reference to text stays valid for the whole call.
bool SddlToDescriptor(const std::string& text, std::vector<uint8_t>* descriptor, std::string* error) {
  return Parser(text).Parse(descriptor, error);
}

std::string DescriptorToSddl(const std::vector<uint8_t>& descriptor) {
  uint32_t parts = 0;
  // A valid descriptor with none of the four parts also gives an empty string.
  if (!CheckSecurityDescriptor(descriptor.data(), descriptor.size(), &parts)) return "";
  const uint16_t control = LoadLe16(descriptor, 2);
  std::string text;
  if (parts & sys::kSecurityOwner) text += "O:" + SidText(descriptor, LoadLe32(descriptor, 4));
  if (parts & sys::kSecurityGroup) text += "G:" + SidText(descriptor, LoadLe32(descriptor, 8));
  if (parts & sys::kSecurityDacl) text += "D:" + ListText(descriptor, LoadLe32(descriptor, 16), control, false);
  if (parts & sys::kSecuritySacl) text += "S:" + ListText(descriptor, LoadLe32(descriptor, 12), control, true);
  return text;
}

}  // namespace tev
