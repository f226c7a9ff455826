// Password and salt to the AES-128 key and initialisation vector of the
// archive format, with a small cache: the many encrypted files of one
// archive usually share password and salt.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypt/aes128.h"

namespace tev {

constexpr int kSaltSize = 8;
constexpr int kPasswordSize = 128;  // with the terminator
constexpr int kKeyCacheEntries = 4;

struct KeyCacheEntry {
  uint8_t key[kAesKeySize];
  uint8_t vector[kAesBlockSize];
  char password[kPasswordSize];
  uint8_t hasSalt;
  uint8_t salt[kSaltSize];
  uint8_t newHash;
};

// Lives for the whole process; an entry with an empty password never matches.
// The oldest entry is replaced first.
struct KeyCache {
  KeyCacheEntry entries[kKeyCacheEntries];
  int nextSlot;
};

extern KeyCache g_keyCache;

// newHash selects the input-preserving hash (items of version 36 and later);
// false is the overwriting hash of versions 29 to 35. salt is null or 8
// bytes. With an empty password or skip set the cipher keeps its key.
void DeriveCipherKey(Aes128Decryptor& cipher, const char* password, const uint8_t* salt,
                     bool newHash, bool skip);

// The same key and vector, through the cache, for any cipher direction.
void DeriveKeyAndVector(const char* password, const uint8_t* salt, bool newHash,
                        uint8_t key[kAesKeySize], uint8_t vector[kAesBlockSize]);

// The derivation itself, from the password's UTF-16 units (at most 127 used).
void ComputeKeyAndVector(const char16_t* units, size_t unitCount, const uint8_t* salt, bool newHash,
                         uint8_t key[kAesKeySize], uint8_t vector[kAesBlockSize]);

// Wipes the key cache, the hashing workspace and the keys of every live
// cipher; the end of the process calls it on every path.
void WipeCryptoSecrets();

}  // namespace tev
