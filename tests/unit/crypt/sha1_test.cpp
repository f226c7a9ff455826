/*
 * Checks the product's Sha1Init, Sha1Update and Sha1Final against known digests and against
 * RefSha1. Every test runs once on the portable rounds and once with SHA instructions switched on.
 * HashInPieces feeds a message in chosen piece sizes and then the rest, so splits that end inside,
 * at or across 64-byte blocks must give the same digest as a single update. The last argument of
 * the update and final calls selects between leaving the caller's bytes alone and a mode that may
 * overwrite them. Two tests pin down exactly which bytes that mode may change.
 */
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypt/cpu_features.h"
#include "crypt/reference_sha1.h"

namespace tev {
namespace {

using Digest = std::array<uint32_t, 5>;

// data is taken by copy because the overwriting mode may rewrite what it hashes. The pieces must
// add up to no more than data.size(), and the remainder, possibly empty, goes in one final update.
Digest HashInPieces(std::vector<uint8_t> data, const std::vector<size_t>& pieces, bool preserve) {
  Sha1 context;
  Sha1Init(context);
  size_t offset = 0;
  for (size_t piece : pieces) {
    Sha1Update(context, data.data() + offset, static_cast<uint32_t>(piece), preserve);
    offset += piece;
  }
  Sha1Update(context, data.data() + offset, static_cast<uint32_t>(data.size() - offset), preserve);
  Digest digest;
  Sha1Final(context, digest.data(), preserve);
  return digest;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every test runs on the portable rounds and, where the processor has them,
// on the SHA instructions.
class Sha1Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Skipping comes first, so a machine without the instructions never runs the instruction
    // variant on the portable path. The assertion checks that the switch reports the mode it was
    // asked for.
    if (GetParam() && !HasShaInstructions()) GTEST_SKIP() << "no SHA instructions";
    ASSERT_EQ(SetShaInstructionsEnabled(GetParam()), GetParam());
  }
  // Switches the instructions back on after every test, whichever mode the test used.
  void TearDown() override { SetShaInstructionsEnabled(true); }
};

TEST_P(Sha1Test, StandardExamplesInBothModes) {
  struct Case {
    std::string message;
    Digest digest;
  } const cases[] = {
      {"abc", {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1}},
      {std::string(1000000, 'a'), {0x34AA973C, 0xD4C4DAA4, 0xF61EEB2B, 0xDBAD2731, 0x6534016F}},
      {"", {0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709}},
  };
  // With no pieces, each message goes in a single update, and the empty message makes that update
  // zero bytes long.
  for (const Case& c : cases) {
    for (bool preserve : {true, false}) {
      EXPECT_EQ(HashInPieces(Bytes(c.message), {}, preserve), c.digest)
          << c.message.size() << " bytes, preserve " << preserve;
    }
  }
}

TEST_P(Sha1Test, SplittingDoesNotChangeTheDigest) {
  // A fixed seed keeps the 1000 bytes the same on every run. Each split below adds up to at most
  // 502, so HashInPieces always has a final remainder.
  std::mt19937 rng(7);
  std::vector<uint8_t> data(1000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  testing::RefSha1 reference;
  reference.Add(data.data(), data.size());
  const Digest expected = reference.Digest();
  const std::vector<std::vector<size_t>> splits = {
      {1, 63, 64, 200}, {63, 1, 129}, {64, 64, 64}, {10, 54, 128, 3}, {200, 300, 1, 1}};
  for (const auto& pieces : splits) {
    for (bool preserve : {true, false}) {
      EXPECT_EQ(HashInPieces(data, pieces, preserve), expected) << "preserve " << preserve;
    }
  }
}

// Which 64-byte spans of the caller's data the overwriting mode transforms in
// place: only whole blocks after the bytes that complete the buffer.
TEST_P(Sha1Test, OverwritingModeChangesOnlyDirectBlocks) {
  // In each case the first 64 - buffered bytes complete the context's buffer (all 64 when it is
  // empty), and only whole blocks after them are transformed. For example, 10 buffered plus 118
  // bytes uses 54 bytes to fill, then leaves one block at offset 54; with 117 bytes, only 63
  // remain after the fill.
  struct Case {
    size_t buffered;  // bytes in the context before the update
    size_t length;
    std::vector<size_t> overwritten;  // offsets of transformed blocks
  } const cases[] = {
      {0, 63, {}},   {0, 64, {}},     {0, 127, {}}, {0, 128, {64}},     {10, 100, {}},
      {10, 117, {}}, {10, 118, {54}}, {63, 1, {}},  {63, 129, {1, 65}}, {0, 200, {64, 128}},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    Sha1 context;
    Sha1Init(context);
    std::vector<uint8_t> prefix(c.buffered, 0x5A);
    Sha1Update(context, prefix.data(), static_cast<uint32_t>(prefix.size()), false);
    std::vector<uint8_t> data(c.length);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected = data;
    // A transformed block is expected to hold its own schedule words 64 to 79, each stored least
    // significant byte first over four bytes. All other bytes must come back unchanged.
    for (size_t offset : c.overwritten) {
      testing::Schedule w = testing::ExpandBlock(data.data() + offset);
      for (int k = 0; k < 16; ++k) {
        for (int m = 0; m < 4; ++m) expected[offset + 4 * k + m] = uint8_t(w[64 + k] >> (8 * m));
      }
    }
    // Keeps the bytes as they were hashed, since the update below may overwrite data.
    std::vector<uint8_t> original = data;
    Sha1Update(context, data.data(), static_cast<uint32_t>(data.size()), false);
    EXPECT_EQ(data, expected) << c.buffered << " + " << c.length;

    // The hash itself still covers the original bytes.
    Digest digest;
    // The context is finished in the overwriting mode too, and the digest must still match the
    // reference fed the prefix and the untouched bytes.
    Sha1Final(context, digest.data(), false);
    testing::RefSha1 reference;
    reference.Add(prefix.data(), prefix.size());
    reference.Add(original.data(), original.size());
    EXPECT_EQ(digest, reference.Digest());
  }
}

TEST_P(Sha1Test, PreservingModeLeavesDataAlone) {
  // With nothing buffered, 300 bytes hold whole blocks at offsets 64, 128 and 192 past the buffer
  // fill, which the overwriting mode would transform.
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> original = data;
  Sha1 context;
  Sha1Init(context);
  Sha1Update(context, data.data(), static_cast<uint32_t>(data.size()), true);
  EXPECT_EQ(data, original);
}

// The name generator turns the parameter into Portable or Instructions, so a skipped or failing
// run shows which path it took.
INSTANTIATE_TEST_SUITE_P(Paths, Sha1Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Instructions" : "Portable";
                         });

}  // namespace
}  // namespace tev
