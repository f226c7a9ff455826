#include "crypt/key_derivation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/reference_sha1.h"

namespace tev {
namespace {

using Bytes16 = std::array<uint8_t, 16>;

struct KeyAndVector {
  Bytes16 key;
  Bytes16 vector;
  bool operator==(const KeyAndVector& other) const {
    return key == other.key && vector == other.vector;
  }
};

std::string Hex(const Bytes16& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// A literal reading of the derivation: the hashed message is the running
// concatenation of the text and the round counters, fed to a plain SHA-1. In
// the overwriting mode, each whole 64-byte block of the text that an update
// would take directly (after the bytes that complete the buffered block) is
// replaced by its schedule words of steps 64..79 after being hashed.
KeyAndVector ReferenceDerive(const std::u16string& password, const uint8_t* salt, bool newHash) {
  std::vector<uint8_t> text;
  for (char16_t unit : password) {
    text.push_back(static_cast<uint8_t>(unit));
    text.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (salt) text.insert(text.end(), salt, salt + 8);
  testing::RefSha1 sha;
  uint64_t hashed = 0;
  KeyAndVector result{};
  for (uint32_t i = 0; i < 0x40000; ++i) {
    sha.Add(text.data(), text.size());
    size_t buffered = hashed % 64;
    if (!newHash && buffered + text.size() >= 64) {
      for (size_t off = 64 - buffered; off + 64 <= text.size(); off += 64) {
        testing::Schedule w = testing::ExpandBlock(text.data() + off);
        for (int k = 0; k < 16; ++k) {
          for (int m = 0; m < 4; ++m)
            text[off + 4 * k + m] = static_cast<uint8_t>(w[64 + k] >> (8 * m));
        }
      }
    }
    const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    sha.Add(counter, 3);
    hashed += text.size() + 3;
    if (i % 0x4000 == 0) result.vector[i / 0x4000] = static_cast<uint8_t>(sha.Digest()[4]);
  }
  std::array<uint32_t, 5> digest = sha.Digest();
  for (int k = 0; k < 4; ++k) {
    for (int m = 0; m < 4; ++m) result.key[4 * k + m] = static_cast<uint8_t>(digest[k] >> (8 * m));
  }
  return result;
}

KeyAndVector Derive(const char* password, const uint8_t* salt, bool newHash) {
  KeyAndVector result;
  DeriveKeyAndVector(password, salt, newHash, result.key.data(), result.vector.data());
  return result;
}

const uint8_t kSalt[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

class KeyDerivationTest : public ::testing::Test {
 protected:
  void SetUp() override { WipeCryptoSecrets(); }
  void TearDown() override { WipeCryptoSecrets(); }
};

// Pinned once from ReferenceDerive; the overwriting cases are checked
// against it again, so that no later change of the hashing can drift.
TEST_F(KeyDerivationTest, PinnedKeysMatchTheLiteralReading) {
  const std::u16string longUnits = u"Geheimnis-\u00E4\u00F6\u00FC-0123456789abcdefgh";
  const char* longNarrow = "Geheimnis-\xC3\xA4\xC3\xB6\xC3\xBC-0123456789abcdefgh";
  const std::string a33(33, 'a'), a32(32, 'a');
  struct Case {
    const char* password;
    std::u16string units;
    bool salted;
    bool newHash;
    bool checkReference;
    const char* key;
    const char* vector;
  } const cases[] = {
      {a33.c_str(), std::u16string(33, u'a'), false, false, true,
       "3363972e9b1690da55dae23498b86872", "01358d06247dd3e76e2e23573b54ce1c"},
      {a33.c_str(), std::u16string(33, u'a'), false, true, true, "e7566f5f8b7d33362119ba10154b2ef8",
       "01263490dbe785440a181b66ebb95eb9"},
      {a32.c_str(), std::u16string(32, u'a'), false, false, false,
       "a6e410ce0601cb2522d0f736e33d5bf4", "2d7c31eaa0b72bc708d6cb1ac67b90c0"},
      {a32.c_str(), std::u16string(32, u'a'), false, true, false,
       "a6e410ce0601cb2522d0f736e33d5bf4", "2d7c31eaa0b72bc708d6cb1ac67b90c0"},
      {longNarrow, longUnits, true, false, true, "9d991b19d57774ea36bae5e061c003b5",
       "5d5d07d05a21d64ffc81d8385522195b"},
      {longNarrow, longUnits, true, true, false, "de9ee15f91f98e0754365ba4c05db35d",
       "5d0a10e20be3bd4251af0e53ea3cca97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.units.size() << " units, salt " << c.salted << ", new hash " << c.newHash);
    const uint8_t* salt = c.salted ? kSalt : nullptr;
    KeyAndVector derived = Derive(c.password, salt, c.newHash);
    EXPECT_EQ(Hex(derived.key), c.key);
    EXPECT_EQ(Hex(derived.vector), c.vector);
    if (c.checkReference) {
      EXPECT_TRUE(ReferenceDerive(c.units, salt, c.newHash) == derived);
    }
  }
}

// The overwriting mode first changes the text at 66 bytes: 29 units with
// the salt (33 without, pinned above). Below that both modes agree.
TEST_F(KeyDerivationTest, ModesSplitAtTheFirstDirectBlock) {
  struct Case {
    size_t units;
    bool salted;
    bool same;
  } const cases[] = {{28, true, true}, {29, true, false}};
  for (const Case& c : cases) {
    std::string password(c.units, 'x');
    const uint8_t* salt = c.salted ? kSalt : nullptr;
    EXPECT_EQ(Derive(password.c_str(), salt, false) == Derive(password.c_str(), salt, true), c.same)
        << c.units << " units, salt " << c.salted;
  }
}

TEST_F(KeyDerivationTest, CacheHitsSeparateEntriesAndReplacement) {
  const KeyAndVector first = Derive("first", kSalt, true);
  EXPECT_EQ(g_keyCache.nextSlot, 1);
  EXPECT_STREQ(g_keyCache.entries[0].password, "first");

  // A hit is taken from the cache and not stored again.
  g_keyCache.entries[0].key[0] ^= 0xFF;
  KeyAndVector hit = Derive("first", kSalt, true);
  EXPECT_EQ(hit.key[0], first.key[0] ^ 0xFF);
  EXPECT_EQ(g_keyCache.nextSlot, 1);
  g_keyCache.entries[0].key[0] ^= 0xFF;

  // Salt or no salt, another salt and the other mode are separate entries.
  uint8_t otherSalt[8];
  std::memcpy(otherSalt, kSalt, 8);
  otherSalt[7] ^= 1;
  const KeyAndVector unsalted = Derive("first", nullptr, true);
  const KeyAndVector resalted = Derive("first", otherSalt, true);
  const KeyAndVector oldMode = Derive("first", kSalt, false);
  EXPECT_EQ(g_keyCache.nextSlot, 0);
  EXPECT_FALSE(unsalted == first);
  EXPECT_FALSE(resalted == first);
  EXPECT_TRUE(oldMode == first);  // short passwords agree in both modes
  EXPECT_EQ(g_keyCache.entries[3].newHash, 0);

  // A fifth entry replaces the oldest; the first is then computed again.
  Derive("fifth", kSalt, true);
  EXPECT_STREQ(g_keyCache.entries[0].password, "fifth");
  EXPECT_TRUE(Derive("first", kSalt, true) == first);
  EXPECT_STREQ(g_keyCache.entries[1].password, "first");
  EXPECT_EQ(g_keyCache.nextSlot, 2);
}

TEST_F(KeyDerivationTest, CipherGetsTheKeyUnlessPasswordEmptyOrSkipped) {
  Aes128Decryptor cipher;
  DeriveCipherKey(cipher, "secret", kSalt, true, false);
  const KeyAndVector expected = Derive("secret", kSalt, true);
  EXPECT_EQ(0, std::memcmp(cipher.lastKey(), expected.key.data(), 16));
  EXPECT_EQ(0, std::memcmp(cipher.lastVector(), expected.vector.data(), 16));

  const KeyCache before = g_keyCache;
  DeriveCipherKey(cipher, "", kSalt, true, false);
  DeriveCipherKey(cipher, "other", kSalt, true, true);
  EXPECT_EQ(0, std::memcmp(cipher.lastKey(), expected.key.data(), 16));
  EXPECT_EQ(0, std::memcmp(&before, &g_keyCache, sizeof before));
}

TEST_F(KeyDerivationTest, WipeClearsCacheAndLiveCiphers) {
  Aes128Decryptor cipher;
  DeriveCipherKey(cipher, "secret", nullptr, false, false);
  WipeCryptoSecrets();
  const KeyCache empty{};
  EXPECT_EQ(0, std::memcmp(&empty, &g_keyCache, sizeof empty));
  const uint8_t zero[16] = {};
  EXPECT_EQ(0, std::memcmp(cipher.lastKey(), zero, 16));
  EXPECT_EQ(0, std::memcmp(cipher.lastVector(), zero, 16));
}

}  // namespace
}  // namespace tev
