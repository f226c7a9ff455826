/*
 * Turns a password and optional salt into an AES-128 key and vector through 0x40000 rounds of
 * SHA-1 over the UTF-16LE password, the salt and a round counter. Results are memoised in a
 * four-entry, process-wide ring. DeriveCipherKey calls DeriveKeyAndVector, which looks in the
 * cache first and otherwise widens the password, calls ComputeKeyAndVector and stores the result.
 * WipeCryptoSecrets clears the cache together with the SHA-1 workspace and the registered keys.
 */
#include "crypt/key_derivation.h"

#include "base/memory.h"
#include "base/strings.h"
#include "base/sys/text.h"
#include "crypt/sha1.h"

namespace tev {

KeyCache g_keyCache;

namespace {

constexpr uint32_t kHashRounds = 0x40000;
// 16384 rounds lie between vector bytes, so the 262144 rounds yield one byte for each vector
// position.
constexpr uint32_t kVectorStep = kHashRounds / kAesBlockSize;
// 127 units: kPasswordSize without the terminator.
constexpr size_t kMaxUnits = kPasswordSize - 1;

const KeyCacheEntry* FindCachedKey(const char* password, const uint8_t* salt, bool newHash) {
  for (const KeyCacheEntry& entry : g_keyCache.entries) {
    // An empty stored password marks an unused or wiped slot, so a zeroed cache finds nothing.
    // Salt bytes are compared only when both sides have a salt.
    if (entry.password[0] != 0 && StringsEqual(entry.password, password) &&
        entry.hasSalt == (salt != nullptr) &&
        (!salt || MemCompare(entry.salt, salt, kSaltSize) == 0) && entry.newHash == newHash) {
      return &entry;
    }
  }
  return nullptr;
}

void StoreCachedKey(const char* password, const uint8_t* salt, bool newHash,
                    const uint8_t key[kAesKeySize], const uint8_t vector[kAesBlockSize]) {
  // Slots are overwritten in turn, with no search for duplicates. nextSlot goes 0, 1, 2, 3, 0, so
  // the fifth distinct key replaces the first. Without a salt the old salt bytes stay, but they
  // are never compared.
  KeyCacheEntry& entry = g_keyCache.entries[g_keyCache.nextSlot];
  CopyTruncated(entry.password, password, kPasswordSize);
  entry.hasSalt = salt != nullptr;
  if (salt) MemCopy(entry.salt, salt, kSaltSize);
  entry.newHash = newHash;
  MemCopy(entry.key, key, kAesKeySize);
  MemCopy(entry.vector, vector, kAesBlockSize);
  g_keyCache.nextSlot = (g_keyCache.nextSlot + 1) % kKeyCacheEntries;
}

}  // namespace

void ComputeKeyAndVector(const char16_t* units, size_t unitCount, const uint8_t* salt, bool newHash,
                         uint8_t key[kAesKeySize], uint8_t vector[kAesBlockSize]) {
  // Longer passwords are cut to 127 units. At 2 bytes each plus the salt, that fills at most
  // text's 262 bytes.
  if (unitCount > kMaxUnits) unitCount = kMaxUnits;
  // The hashed text: the password in UTF-16LE without terminator, then the
  // salt. In the overwriting mode the hash changes it from 66 bytes on, and
  // every later round hashes the changed text: old archives depend on it.
  uint8_t text[2 * kMaxUnits + kSaltSize];
  ScopedWipe wipeText(text, sizeof text);
  WideToUtf16Le(units, text, unitCount);
  uint32_t length = static_cast<uint32_t>(2 * unitCount);
  if (salt) {
    MemCopy(text + length, salt, kSaltSize);
    length += kSaltSize;
  }

  const bool preserveInput = newHash;
  Sha1 context;
  Sha1 snapshot;
  uint32_t digest[kSha1DigestWords];
  ScopedWipe wipeContext(&context, sizeof context);
  ScopedWipe wipeSnapshot(&snapshot, sizeof snapshot);
  ScopedWipe wipeDigest(digest, sizeof digest);
  Sha1Init(context);
  for (uint32_t i = 0; i < kHashRounds; ++i) {
    Sha1Update(context, text, length, preserveInput);
    // The round number as three bytes, least significant first; the last round, 0x3FFFF, still
    // fits.
    uint8_t counter[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                          static_cast<uint8_t>(i >> 16)};
    Sha1Update(context, counter, sizeof counter, preserveInput);
    if (i % kVectorStep == 0) {
      // A copy is finished so that the running context can go on. Rounds 0, 16384, 32768 and so on
      // give vector bytes 0, 1, 2 and so on, each the low byte of that copy's fifth digest word.
      snapshot = context;
      Sha1Final(snapshot, digest, preserveInput);
      vector[i / kVectorStep] = static_cast<uint8_t>(digest[4]);
    }
  }
  Sha1Final(context, digest, preserveInput);
  // The key is the first four digest words, each least significant byte first: 0x11223344 gives 44
  // 33 22 11.
  for (int k = 0; k < 4; ++k) {
    for (int m = 0; m < 4; ++m) key[4 * k + m] = static_cast<uint8_t>(digest[k] >> (8 * m));
  }
}

void DeriveKeyAndVector(const char* password, const uint8_t* salt, bool newHash,
                        uint8_t key[kAesKeySize], uint8_t vector[kAesBlockSize]) {
  char narrow[kPasswordSize];
  ScopedWipe wipeNarrow(narrow, sizeof narrow);
  // The password is cut to 127 characters before lookup, the same form StoreCachedKey keeps, so a
  // longer password still hits its cached entry.
  CopyTruncated(narrow, password, sizeof narrow);
  if (const KeyCacheEntry* cached = FindCachedKey(narrow, salt, newHash)) {
    MemCopy(key, cached->key, kAesKeySize);
    MemCopy(vector, cached->vector, kAesBlockSize);
    return;
  }
  char16_t wide[kPasswordSize];
  ScopedWipe wipeWide(wide, sizeof wide);
  sys::NarrowToWide(narrow, wide, kPasswordSize);
  ComputeKeyAndVector(wide, WideLength(wide), salt, newHash, key, vector);
  StoreCachedKey(narrow, salt, newHash, key, vector);
}

void DeriveCipherKey(Aes128Decryptor& cipher, const char* password, const uint8_t* salt,
                     bool newHash, bool skip) {
  // A null or empty password, or skip, leaves the cipher's key as it was.
  if (skip || !password || !*password) return;
  uint8_t key[kAesKeySize];
  uint8_t vector[kAesBlockSize];
  ScopedWipe wipeKey(key, sizeof key);
  ScopedWipe wipeVector(vector, sizeof vector);
  DeriveKeyAndVector(password, salt, newHash, key, vector);
  cipher.InitAesKey(key, vector);
}

void WipeCryptoSecrets() {
  // Zeroing also resets nextSlot to 0 and empties every password, so no entry can match
  // afterwards.
  SecureWipe(&g_keyCache, sizeof g_keyCache);
  WipeSha1Workspace();
  RegisteredSecret::WipeAll();
}

}  // namespace tev
