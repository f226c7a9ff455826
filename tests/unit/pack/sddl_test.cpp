/*
 * Tests SddlToDescriptor against binary self-relative security descriptors built by hand, then
 * checks that malformed text yields errors naming a 1-based position, that text comes back
 * unchanged through DescriptorToSddl, and that CheckSecurityDescriptor refuses descriptors that
 * are truncated or inconsistent. The helpers build from the bottom up: Sid, then Ace wrapping a
 * SID, then Acl wrapping entries, then Descriptor placing the parts after a 20-byte head. Every
 * descriptor built from text must also pass CheckSecurityDescriptor.
 */
#include "pack/sddl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract/security_streams.h"
#include "pack/byte_vector.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// A SID: revision 1, the count of parts, the 6-byte authority (big-endian), the parts.
Bytes Sid(uint64_t authority, std::vector<uint32_t> parts) {
  // For example, Sid(5, {18}) gives 01 01 00 00 00 00 00 05 12 00 00 00, which is 12 bytes.
  Bytes sid = {1, static_cast<uint8_t>(parts.size())};
  for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<uint8_t>(authority >> shift));
  for (uint32_t part : parts) AppendLe32(sid, part);
  return sid;
}

// An entry: type, flags, size, rights, SID.
Bytes Ace(uint8_t type, uint8_t flags, uint32_t rights, const Bytes& sid) {
  Bytes ace = {type, flags};
  // The entry size covers its 8-byte header plus the SID.
  AppendLe16(ace, static_cast<uint32_t>(8 + sid.size()));
  AppendLe32(ace, rights);
  ace.insert(ace.end(), sid.begin(), sid.end());
  return ace;
}

// An access list of revision 2: revision, padding, size, count, padding.
Bytes Acl(std::vector<Bytes> aces) {
  Bytes body;
  for (const Bytes& ace : aces) body.insert(body.end(), ace.begin(), ace.end());
  Bytes acl = {2, 0};
  // The list size covers its 8-byte header plus all entries.
  AppendLe16(acl, static_cast<uint32_t>(8 + body.size()));
  AppendLe16(acl, static_cast<uint32_t>(aces.size()));
  AppendLe16(acl, 0);
  acl.insert(acl.end(), body.begin(), body.end());
  return acl;
}

// Self-relative: revision 1, padding, control, four offsets; then the system
// list, the discretionary list, the owner and the group, those present.
Bytes Descriptor(uint16_t control, const Bytes& owner, const Bytes& group, const Bytes& sacl, const Bytes& dacl) {
  Bytes out(20, 0);
  out[0] = 1;
  // Bit 0x8000, the self-relative flag, is always set; the control word is stored little-endian.
  out[2] = static_cast<uint8_t>(control | 0x8000);
  out[3] = static_cast<uint8_t>((control | 0x8000) >> 8);
  // Appends a part and writes its offset little-endian into the head. An absent (empty) part keeps
  // offset 0.
  auto place = [&out](const Bytes& part, size_t field) {
    if (part.empty()) return;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[field + i] = static_cast<uint8_t>(offset >> (8 * i));
    out.insert(out.end(), part.begin(), part.end());
  };
  // Parts are placed in this order, so the expected bytes put the system list first and the group
  // last.
  place(sacl, 12);
  place(dacl, 16);
  place(owner, 4);
  place(group, 8);
  return out;
}

// The SIDs behind the aliases the cases use: WD, BA, SY and CO. An empty kNone means the part is
// absent.
const Bytes kEveryone = Sid(1, {0});
const Bytes kAdministrators = Sid(5, {32, 544});
const Bytes kSystem = Sid(5, {18});
const Bytes kCreatorOwner = Sid(3, {0});
const Bytes kNone;

TEST(Sddl, MatchesDescriptorsBuiltByHand) {
  // Control bits: 0x0004 means the discretionary list is present, 0x0010 the system list. 0x1000
  // and 0x0400 come from P and AI, and 0x0200 from AR. Entry types 0 to 3 are allow, deny, audit
  // and alarm. Flags: 0x03 is OICI, 0x0A is CIIO, 0x10 is ID, 0xC0 is SAFA and 0x04 is NP.
  // NO_ACCESS_CONTROL sets the present bit with no list, while an empty "D:" writes an 8-byte list
  // with no entries.
  const struct {
    const char* text;
    Bytes expected;
  } cases[] = {
      {"O:BAG:SY", Descriptor(0, kAdministrators, kSystem, kNone, kNone)},
      {"D:(A;OICI;FA;;;WD)(D;;FW;;;S-1-5-21-1-2-3-1001)",
       Descriptor(0x0004, kNone, kNone, kNone,
                  Acl({Ace(0, 0x03, 0x1F01FF, kEveryone), Ace(1, 0, 0x120116, Sid(5, {21, 1, 2, 3, 1001}))}))},
      {"D:PAI(A;CIIO;GA;;;CO)(A;ID;FRFX;;;S-1-0x123456789ABC-7)",
       Descriptor(0x1404, kNone, kNone, kNone,
                  Acl({Ace(0, 0x0A, 0x10000000, kCreatorOwner),
                       Ace(0, 0x10, 0x1200A9, Sid(0x123456789ABCull, {7}))}))},
      {"S:AR(AU;SAFA;0x1F01FF;;;WD)(AL;NP;GRGWRCSDWDWO;;;BA)",
       Descriptor(0x0210, kNone, kNone,
                  Acl({Ace(2, 0xC0, 0x1F01FF, kEveryone), Ace(3, 0x04, 0xC00F0000, kAdministrators)}), kNone)},
      {"D:NO_ACCESS_CONTROL", Descriptor(0x0004, kNone, kNone, kNone, kNone)},
      {"O:S-1-5-18D:(A;;1179817;;;SY)", Descriptor(0x0004, kSystem, kNone, kNone, Acl({Ace(0, 0, 1179817, kSystem)}))},
      {"G:BAD:", Descriptor(0x0004, kNone, kAdministrators, kNone, Acl({}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes descriptor;
    std::string error;
    ASSERT_TRUE(SddlToDescriptor(c.text, &descriptor, &error)) << error;
    EXPECT_EQ(descriptor, c.expected);
    uint32_t parts = 0;
    EXPECT_TRUE(CheckSecurityDescriptor(descriptor.data(), descriptor.size(), &parts));
  }
}

// Positions count from 1 and point at the start of the offending token. For example, the second O:
// in "O:BAO:SY" starts at position 5. Only the start of each message is compared.
TEST(Sddl, MalformedTextNamesThePosition) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "position 1: the descriptor is empty"},
      {"X:BA", "position 1: expected O:, G:, D: or S:"},
      {"O:XX", "position 3: expected a SID"},
      {"O:BAO:SY", "position 5: O: is given twice"},
      {"O:BAX", "position 5: expected O:, G:, D: or S:"},
      {"O:DA", "position 3: DA is relative to a domain"},
      {"O:S-2-5-18", "position 3: only SIDs of revision 1"},
      {"O:S-1-5-4294967296", "position 9: the number is too large"},
      {"O:S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", "position 3: a SID has at most 15 parts"},
      {"D:(X;;FA;;;WD)", "position 4: expected the entry type"},
      {"D:(A;ZZ;FA;;;WD)", "position 6: expected an inheritance or audit flag"},
      {"D:(A;;QQ;;;WD)", "position 7: expected a right"},
      {"D:(A;;;;;WD)", "position 7: expected the rights"},
      {"D:(A;;FA;;;WD", "position 14: expected ')'"},
      {"D:(A;;FA;x;;WD)", "position 10: entries for directory objects"},
      {"D:(A;;FA;;;WD)junk", "position 15: expected '(' or the next part"},
      {"D:NO_ACCESS_CONTROL(A;;FA;;;WD)", "position 20: a null list has no entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes descriptor;
    std::string error;
    EXPECT_FALSE(SddlToDescriptor(c.text, &descriptor, &error));
    EXPECT_EQ(error.compare(0, std::string(c.error).size(), c.error), 0) << error;
  }
}

// Each text must come back exactly, so each is written in the order DescriptorToSddl emits. A
// 20-byte head with no parts reads back as empty text.
TEST(Sddl, DescriptorsReadBackAsText) {
  for (const char* text : {"O:BAG:SYD:P(A;OICI;FA;;;BA)(D;;FW;;;S-1-5-21-7-8-9-500)S:(AU;FA;GA;;;WD)",
                           "D:NO_ACCESS_CONTROL", "D:PARAINO_ACCESS_CONTROLS:PNO_ACCESS_CONTROL",
                           "D:AI(A;CIIOID;FRFWFXSD;;;BU)(A;;0x1301FF;;;AU)",
                           "O:S-1-5-21-1-2-3-4", "G:S-1-105965433298510"}) {
    Bytes descriptor;
    std::string error;
    ASSERT_TRUE(SddlToDescriptor(text, &descriptor, &error)) << error;
    EXPECT_EQ(DescriptorToSddl(descriptor), text);
  }
  EXPECT_EQ(DescriptorToSddl(Bytes(20, 0)), "");
}

// In good, the 20-byte head is followed by the list at offset 20: its size is at 22, its entry
// count at 24, and its one entry at 28. The entry's SID starts at 36, with its part count at 37,
// and the owner comes last.
TEST(SecurityDescriptorCheck, RefusesWhatReachesOutsideOrIsNotOne) {
  const Bytes good = Descriptor(0x0004, kAdministrators, kNone, kNone, Acl({Ace(0, 0, 1, kEveryone)}));
  uint32_t parts = 0;
  ASSERT_TRUE(CheckSecurityDescriptor(good.data(), good.size(), &parts));
  EXPECT_FALSE(CheckSecurityDescriptor(good.data(), good.size() - 1, &parts));  // the owner reaches past the end
  Bytes bad = good;
  bad[0] = 2;  // revision
  EXPECT_FALSE(CheckSecurityDescriptor(bad.data(), bad.size(), &parts));
  bad = good;
  bad[16] = 8;  // the access list's offset inside the head
  EXPECT_FALSE(CheckSecurityDescriptor(bad.data(), bad.size(), &parts));
  bad = good;
  bad[20 + 2] = 0xFF;  // the access list's size past the end
  EXPECT_FALSE(CheckSecurityDescriptor(bad.data(), bad.size(), &parts));
  bad = good;
  bad[20 + 4] = 2;  // two entries where one is
  EXPECT_FALSE(CheckSecurityDescriptor(bad.data(), bad.size(), &parts));
  bad = good;
  bad[20 + 8 + 9] = 16;  // an entry's SID with 16 parts
  EXPECT_FALSE(CheckSecurityDescriptor(bad.data(), bad.size(), &parts));
}

}  // namespace
}  // namespace tev
