#include "pack/aes_encryptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypt/key_derivation.h"

namespace tev {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST(AesEncryptorTest, StandardExamples) {
  AesEncryptor single;
  const std::vector<uint8_t> zero(16, 0);
  single.InitAesKey(Hex("000102030405060708090a0b0c0d0e0f").data(), zero.data());
  std::vector<uint8_t> block = Hex("00112233445566778899aabbccddeeff");
  EXPECT_EQ(single.EncryptCbcInPlace(block.data(), block.size()), 16u);
  EXPECT_EQ(block, Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));

  // CBC, in two calls, with a partial tail left alone.
  AesEncryptor cbc;
  cbc.InitAesKey(Hex("2b7e151628aed2a6abf7158809cf4f3c").data(),
                 Hex("000102030405060708090a0b0c0d0e0f").data());
  std::vector<uint8_t> data =
      Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710ffff");
  EXPECT_EQ(cbc.EncryptCbcInPlace(data.data(), 16), 16u);
  EXPECT_EQ(cbc.EncryptCbcInPlace(data.data() + 16, 50), 48u);
  EXPECT_EQ(data, Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7ffff"));
}

// The builder's encryption undone by the reader's decryption, with keys from
// the shared derivation, over random sizes and both decryption paths.
TEST(AesEncryptorTest, ReaderDecryptsWhatTheBuilderEncrypts) {
  WipeCryptoSecrets();
  std::mt19937 rng(29);
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (bool instructions : {false, true}) {
    SetAesInstructionsEnabled(instructions);
    for (int round = 0; round < 6; ++round) {
      const bool newHash = round % 2 == 0;
      const uint8_t* saltOrNone = round % 3 == 0 ? nullptr : salt;
      std::vector<uint8_t> plain((rng() % 700 + 1) * 16);
      for (auto& b : plain) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> data = plain;
      AesEncryptor encryptor;
      ASSERT_TRUE(encryptor.InitFromPassword("round trip", saltOrNone, newHash));
      EXPECT_EQ(encryptor.EncryptCbcInPlace(data.data(), data.size()), data.size());
      EXPECT_NE(data, plain);

      Aes128Decryptor decryptor;
      DeriveCipherKey(decryptor, "round trip", saltOrNone, newHash, false);
      // In pieces of whole blocks, as the reader's buffers come.
      size_t offset = 0;
      while (offset < data.size()) {
        size_t piece = std::min<size_t>((rng() % 8 + 1) * 16, data.size() - offset);
        decryptor.DecryptCbcInPlace(data.data() + offset, static_cast<int32_t>(piece));
        offset += piece;
      }
      EXPECT_EQ(data, plain) << "size " << plain.size() << ", instructions " << instructions;
    }
  }
  SetAesInstructionsEnabled(true);
  WipeCryptoSecrets();
}

// An empty password would give a key the reader never derives, a longer one
// a key that ignores its end.
TEST(AesEncryptorTest, RefusesPasswordsThatCannotBeUsedWhole) {
  const std::string longest(127, 'p'), tooLong(128, 'p');
  struct Case {
    const char* password;
    bool accepted;
  } const cases[] = {{"", false}, {tooLong.c_str(), false}, {longest.c_str(), true}};
  for (const Case& c : cases) {
    AesEncryptor encryptor;
    EXPECT_EQ(encryptor.InitFromPassword(c.password, nullptr, true), c.accepted)
        << std::strlen(c.password) << " bytes";
  }
  WipeCryptoSecrets();
}

}  // namespace
}  // namespace tev
