#include "crypt/aes128.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tev {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Every test runs on both the table path and, where the processor has
// them, the AES instructions.
class Aes128Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !HasAesInstructions()) GTEST_SKIP() << "no AES instructions";
    ASSERT_EQ(SetAesInstructionsEnabled(GetParam()), GetParam());
  }
  void TearDown() override { SetAesInstructionsEnabled(true); }
};

TEST_P(Aes128Test, SingleBlockStandardExample) {
  Aes128Decryptor cipher;
  const std::vector<uint8_t> key = Hex("000102030405060708090a0b0c0d0e0f");
  const std::vector<uint8_t> zero(16, 0);
  cipher.InitAesKey(key.data(), zero.data());
  std::vector<uint8_t> block = Hex("69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(cipher.DecryptCbcInPlace(block.data(), 16), 16);
  EXPECT_EQ(block, Hex("00112233445566778899aabbccddeeff"));
}

const char kCbcKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kCbcVector[] = "000102030405060708090a0b0c0d0e0f";
const char kCbcCipherText[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
const char kCbcPlainText[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Cut into pieces of whole blocks, the stream decrypts as in one call, and
// the chain carries on across calls.
TEST_P(Aes128Test, CbcExamplesInOneCallAndInPieces) {
  const std::vector<uint8_t> key = Hex(kCbcKey), vector = Hex(kCbcVector);
  const std::vector<std::vector<int>> splits = {
      {64}, {16, 48}, {48, 16}, {16, 16, 16, 16}, {32, 32}};
  for (const auto& pieces : splits) {
    Aes128Decryptor cipher;
    cipher.InitAesKey(key.data(), vector.data());
    std::vector<uint8_t> data = Hex(kCbcCipherText);
    int offset = 0;
    for (int piece : pieces) {
      EXPECT_EQ(cipher.DecryptCbcInPlace(data.data() + offset, piece), piece);
      offset += piece;
    }
    EXPECT_EQ(data, Hex(kCbcPlainText)) << pieces.size() << " pieces";
  }
}

// A new key restarts the chain at the given vector.
TEST_P(Aes128Test, InitRestartsTheChain) {
  const std::vector<uint8_t> key = Hex(kCbcKey), vector = Hex(kCbcVector);
  Aes128Decryptor cipher;
  cipher.InitAesKey(key.data(), vector.data());
  std::vector<uint8_t> data = Hex(kCbcCipherText);
  cipher.DecryptCbcInPlace(data.data(), 32);
  cipher.InitAesKey(key.data(), vector.data());
  data = Hex(kCbcCipherText);
  cipher.DecryptCbcInPlace(data.data(), 64);
  EXPECT_EQ(data, Hex(kCbcPlainText));
  EXPECT_EQ(std::vector<uint8_t>(cipher.lastKey(), cipher.lastKey() + 16), key);
  EXPECT_EQ(std::vector<uint8_t>(cipher.lastVector(), cipher.lastVector() + 16), vector);
}

TEST_P(Aes128Test, PartialAndEmptyLengths) {
  const std::vector<uint8_t> key = Hex(kCbcKey), vector = Hex(kCbcVector);
  Aes128Decryptor cipher;
  cipher.InitAesKey(key.data(), vector.data());
  std::vector<uint8_t> data = Hex(kCbcCipherText);
  const std::vector<uint8_t> original = data;
  EXPECT_EQ(cipher.DecryptCbcInPlace(data.data(), 0), 0);
  EXPECT_EQ(cipher.DecryptCbcInPlace(data.data(), -16), 0);
  EXPECT_EQ(cipher.DecryptCbcInPlace(nullptr, 32), 0);
  EXPECT_EQ(cipher.DecryptCbcInPlace(data.data(), 15), 0);
  EXPECT_EQ(data, original);
  // 20 bytes: one block, the last 4 untouched; the chain is not disturbed.
  EXPECT_EQ(cipher.DecryptCbcInPlace(data.data(), 20), 16);
  EXPECT_TRUE(std::equal(data.begin() + 16, data.end(), original.begin() + 16));
  EXPECT_EQ(cipher.DecryptCbcInPlace(data.data() + 16, 48), 48);
  EXPECT_EQ(data, Hex(kCbcPlainText));
}

INSTANTIATE_TEST_SUITE_P(Paths, Aes128Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Instructions" : "Tables";
                         });

// Both paths agree on long random streams of odd block counts (the
// instruction path works four blocks at a time).
TEST(Aes128PathsTest, InstructionsMatchTables) {
  if (!HasAesInstructions()) GTEST_SKIP() << "no AES instructions";
  std::mt19937 rng(5);
  uint8_t key[16], vector[16];
  for (auto& b : key) b = static_cast<uint8_t>(rng());
  for (auto& b : vector) b = static_cast<uint8_t>(rng());
  for (int blocks : {1, 3, 4, 5, 7, 8, 9, 33}) {
    std::vector<uint8_t> data(blocks * 16);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> viaTables = data;
    Aes128Decryptor cipher;
    SetAesInstructionsEnabled(false);
    cipher.InitAesKey(key, vector);
    cipher.DecryptCbcInPlace(viaTables.data(), static_cast<int32_t>(viaTables.size()));
    SetAesInstructionsEnabled(true);
    cipher.InitAesKey(key, vector);
    cipher.DecryptCbcInPlace(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(data, viaTables) << blocks << " blocks";
  }
}

}  // namespace
}  // namespace tev
