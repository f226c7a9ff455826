/*
 * Tests the boot codec end to end: BootEncode from the test support packs a buffer, and BootDecode
 * unpacks it into a caller buffer of the known output size using a fresh BootModel. CodeLike and
 * Random build seeded, repeatable inputs, so each run and each call with the same arguments gives
 * the same bytes. Other cases cover damaged input staying inside its output buffer, the reversible
 * call transform and the CRC-32 routine.
 */
#include "boot/boot_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "boot_encoder.h"

namespace tev {
namespace {

using Bytes = std::vector<uint8_t>;

// Looks like -Os x86 code: prologues, calls to a few targets, short jumps
// and immediates, with a stretch of zero padding.
Bytes CodeLike(size_t size) {
  // A fixed seed makes every call with the same size return the same bytes, which the call
  // transform test relies on when it compares against a fresh CodeLike.
  std::mt19937 random(7);
  Bytes code;
  const uint8_t prologue[] = {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x18};
  while (code.size() < size) {
    code.insert(code.end(), prologue, prologue + sizeof prologue);
    for (int i = random() % 12; i > 0; --i) {
      code.push_back(0xE8);
      const uint32_t target = (random() % 8) * 0x40;
      // The displacement counts from the end of the 4-byte field, so each call points at one of
      // eight absolute targets, multiples of 0x40, and calls to one target repeat.
      const uint32_t rel = target - static_cast<uint32_t>(code.size() + 4);
      for (int k = 0; k < 4; ++k) code.push_back(static_cast<uint8_t>(rel >> (8 * k)));
      code.push_back(0x8B);
      code.push_back(static_cast<uint8_t>(0x40 + random() % 8));
      code.push_back(static_cast<uint8_t>(random()));
    }
    code.push_back(0xC3);
    if (random() % 16 == 0) code.insert(code.end(), 300, 0);
  }
  // The last function usually runs past size, so the tail is cut off, possibly inside a call.
  code.resize(size);
  return code;
}

Bytes Random(size_t size) {
  std::mt19937 random(11);
  Bytes data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  return data;
}

bool Decode(const Bytes& packed, Bytes* out) {
  BootModel model;
  // The output buffer must already have the decoded length, since that is the size BootDecode
  // receives.
  return BootDecode(packed.data(), packed.size(), out->data(), out->size(), &model);
}

TEST(BootCodec, RoundTrips) {
  const std::string text = "the quick brown fox jumps over the lazy dog; the quick brown cat";
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0xE8}},
      {"text", Bytes(text.begin(), text.end())},
      {"one long run", Bytes(100000, 0x90)},
      {"code", CodeLike(60000)},
      {"random", Random(20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = BootEncode(c.data);
    // Filling with 0xAA makes bytes the decoder never wrote likely to show as mismatches.
    Bytes out(c.data.size(), 0xAA);
    ASSERT_TRUE(Decode(packed, &out));
    EXPECT_EQ(out, c.data);
  }
}

TEST(BootCodec, PacksCodeAndRunsSmallAndRandomDataBarelyGrows) {
  const Bytes code = CodeLike(60000);
  // Code must pack below a third of its size, a run of 100000 zeros into 64 bytes at most, and
  // random data must grow by under 2%.
  EXPECT_LT(BootEncode(code).size(), code.size() / 3);
  EXPECT_LE(BootEncode(Bytes(100000, 0)).size(), 64u);
  const Bytes random = Random(20000);
  EXPECT_LT(BootEncode(random).size(), random.size() + random.size() / 50);
}

// Damage is refused or at worst gives wrong bytes (the CRC-32 of the stub's
// payload catches those): never a write outside the output buffer.
TEST(BootCodec, DamagedInputStaysInsideItsBuffer) {
  const Bytes code = CodeLike(20000);
  const Bytes packed = BootEncode(code);
  constexpr size_t kGuard = 64;
  auto decodeGuarded = [&](const Bytes& damaged) {
    // 64 bytes of 0x5A on each side of the output region catch any write before or after it.
    Bytes buffer(code.size() + 2 * kGuard, 0x5A);
    BootModel model;
    const bool ok = BootDecode(damaged.data(), damaged.size(), buffer.data() + kGuard, code.size(), &model);
    for (size_t i = 0; i < kGuard; ++i) {
      EXPECT_EQ(buffer[i], 0x5A);
      EXPECT_EQ(buffer[buffer.size() - 1 - i], 0x5A);
    }
    return ok;
  };

  EXPECT_FALSE(decodeGuarded(Bytes(packed.begin(), packed.end() - 1))) << "truncated";
  EXPECT_FALSE(decodeGuarded(Bytes(packed.begin(), packed.begin() + packed.size() / 2))) << "half";
  Bytes longer = packed;
  longer.push_back(0);
  EXPECT_FALSE(decodeGuarded(longer)) << "a byte too many";
  EXPECT_FALSE(decodeGuarded(Bytes(packed.size(), 0xFF))) << "all ones";
  EXPECT_FALSE(decodeGuarded({})) << "nothing";

  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    Bytes damaged = packed;
    // XOR with 1..255 always changes the chosen byte; the last four bytes are never picked.
    damaged[random() % (damaged.size() - 4)] ^= static_cast<uint8_t>(1 + random() % 255);
    // A single flipped byte may still decode to wrong bytes, so only the guards are checked here.
    decodeGuarded(damaged);
  }
}

// Calls to one target become the same bytes, and the transform undoes
// itself exactly, calls cut off at the end included.
TEST(BootCodec, CallTransformRepeatsTargetsAndUndoes) {
  // The call at 0 has displacement 0xFB and ends at 5, and the call at 6 has 0xF5 and ends at 11:
  // both reach 0x100, so their transformed fields must match, while the E8 at 11 with only two
  // bytes after it is left alone.
  Bytes code = {0xE8, 0xFB, 0x00, 0x00, 0x00, 0x90, 0xE8, 0xF5, 0x00, 0x00, 0x00, 0xE8, 0x01, 0x02};
  const Bytes original = code;
  BootApplyCallTransform(code.data(), code.size());
  EXPECT_EQ(Bytes(code.begin() + 1, code.begin() + 5), Bytes(code.begin() + 7, code.begin() + 11));
  EXPECT_EQ(Bytes(code.end() - 3, code.end()), Bytes(original.end() - 3, original.end()));
  BootUndoCallTransform(code.data(), code.size());
  EXPECT_EQ(code, original);

  Bytes large = CodeLike(30000);
  BootApplyCallTransform(large.data(), large.size());
  BootUndoCallTransform(large.data(), large.size());
  EXPECT_EQ(large, CodeLike(30000));
}

TEST(BootCodec, Crc32MatchesTheCheckValue) {
  const std::string check = "123456789";
  // "123456789" is the standard CRC-32 check input; starting from 0xFFFFFFFF and inverting the
  // result gives 0xCBF43926.
  EXPECT_EQ(~BootUpdateCrc32(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

}  // namespace
}  // namespace tev
