#ifndef TEV_EXTRACT_SECURITY_LAYOUT_H
#define TEV_EXTRACT_SECURITY_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

// The stored form of a security descriptor, which the extractor checks
// before it applies one and the builder writes from descriptor text.
namespace tev {

// Self-relative descriptor: revision (1), padding (1), control (2), then the
// offsets of owner, group, system and discretionary access lists (4 each).
constexpr size_t kDescriptorHeadSize = 20;
constexpr uint8_t kDescriptorRevision = 1;
constexpr uint16_t kControlDaclPresent = 0x0004;
constexpr uint16_t kControlSaclPresent = 0x0010;
constexpr uint16_t kControlSelfRelative = 0x8000;
// SID: revision (1), count of sub-authorities (1), authority (6), sub-authorities (4 each).
constexpr size_t kSidHeadSize = 8;
constexpr uint8_t kSidRevision = 1;
constexpr uint8_t kMaxSidParts = 15;
// Access list: revision (1), padding (1), size (2), count of entries (2), padding (2).
// Lists of allow, deny, audit and alarm entries alone have the lowest revision.
constexpr size_t kAclHeadSize = 8;
constexpr uint8_t kMinAclRevision = 2;
constexpr uint8_t kMaxAclRevision = 4;
// Entry: type (1), flags (1), size (2); allow, deny, audit and alarm entries
// go on with a rights mask (4) and a SID.
constexpr size_t kAceHeadSize = 4;
constexpr size_t kAceMaskSize = 4;
constexpr uint8_t kLastSimpleAceType = 3;

}  // namespace tev

#endif
