// The LZ stream's vocabulary as the encoder sees it: the symbol layout of
// the five code tables, the length and distance slots, and the tokens a
// parser hands to the block writer.
#pragma once
#include <stdint.h>

#include "unpack/lz_format.h"

namespace tev {

constexpr uint32_t kLzWindowSize = 0x400000;
constexpr uint32_t kLzMaxDistance = kLzWindowSize;

constexpr int kMainSymbols = 299;
constexpr int kDistSymbols = 60;
constexpr int kLowDistSymbols = 17;
constexpr int kRepLenSymbols = 28;
constexpr int kLengthsSymbols = 20;
constexpr int kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;

constexpr int kSymEndOfBlock = 256;
constexpr int kSymFilterRecord = 257;
constexpr int kSymLastMatch = 258;
constexpr int kSymRepMatch = 259;
constexpr int kSymShortMatch = 263;
constexpr int kSymMatch = 271;
constexpr int kSymLowDistRepeat = 16;
constexpr int kLowDistRepeatCount = 16;  // the symbol itself and the 15 after it

constexpr int kMinMatch = 3;        // a new distance below 8,192
constexpr int kMaxMatch = 260;      // 258 plus both distance bonuses
constexpr int kMaxRepMatch = 257;
constexpr int kMaxShortDistance = 256;

// Slots 0..33 pair up per power of two, then 14 slots of 16 bits, then 12 of 18.
constexpr int DistSlotBits(int slot) {
  return slot < 4 ? 0 : slot < 34 ? slot / 2 - 1 : slot < 48 ? 16 : 18;
}
constexpr uint32_t DistSlotBase(int slot) {
  return slot < 4    ? uint32_t(slot)
         : slot < 34 ? (2u | (slot & 1)) << (slot / 2 - 1)
         : slot < 48 ? 131072u + uint32_t(slot - 34) * 65536u
                     : 1048576u + uint32_t(slot - 48) * 262144u;
}

// Slot of a distance's stored value (distance - 1).
inline int DistSlot(uint32_t code) {
  if (code < 4) return int(code);
  if (code < 131072) {
    int top = 31 - __builtin_clz(code);
    return 2 * top + int((code >> (top - 1)) & 1);
  }
  if (code < 1048576) return 34 + int((code - 131072) >> 16);
  return 48 + int((code - 1048576) >> 18);
}

// Slot of a length value (length minus the symbol's minimum), 0..255.
inline int LengthSlot(uint32_t value) {
  if (value < 8) return int(value);
  int top = 31 - __builtin_clz(value);  // 3..7
  return 4 * top - 4 + int((value >> (top - 2)) & 3);
}

inline int ShortDistSlot(uint32_t code) {  // code = distance - 1, 0..255
  if (code < 8) return int(code >> 2);
  return code < 192 ? 31 - __builtin_clz(code) - 1 : 7;
}

// Distances from 8,192 and from 262,144 each lengthen a new-distance match by one.
inline int LengthBonus(uint32_t distance) {
  return (distance >= 0x2000) + (distance >= 0x40000);
}

// FilterRecord: `distance` is the record's index in the block writer's records.
enum class LzTokenKind : uint8_t { Literal, Match, RepMatch, LastMatch, ShortMatch, FilterRecord };

struct LzToken {
  LzTokenKind kind;
  uint8_t repIndex;   // RepMatch: which recent distance
  uint16_t length;    // bytes produced (the literal byte for Literal)
  uint32_t distance;
};

// The bytes a token produces.
inline uint32_t TokenBytes(const LzToken& t) {
  return t.kind == LzTokenKind::Literal ? 1 : t.kind == LzTokenKind::FilterRecord ? 0 : t.length;
}

// The decoder's match history that decides which tokens are possible.
struct LzRepState {
  uint32_t recentDist[4];
  uint32_t lastDist;
  uint32_t lastLen;

  void Push(uint32_t distance, uint32_t length) {
    recentDist[3] = recentDist[2];
    recentDist[2] = recentDist[1];
    recentDist[1] = recentDist[0];
    recentDist[0] = distance;
    lastDist = distance;
    lastLen = length;
  }
  void Apply(const LzToken& t) {
    switch (t.kind) {
      case LzTokenKind::Match:
      case LzTokenKind::ShortMatch: Push(t.distance, t.length); break;
      case LzTokenKind::RepMatch:
        for (int i = t.repIndex; i > 0; i--) recentDist[i] = recentDist[i - 1];
        recentDist[0] = t.distance;
        lastDist = t.distance;
        lastLen = t.length;
        break;
      default: break;
    }
  }
};

}  // namespace tev
