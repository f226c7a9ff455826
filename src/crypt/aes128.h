// AES-128 decryption in CBC mode, in place, over whole 16-byte blocks.
// Two paths give identical results: table-driven rounds everywhere, and the
// processor's AES instructions where the processor has them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypt/cpu_features.h"
#include "crypt/registered_secret.h"

namespace tev {

constexpr int kAesBlockSize = 16;
constexpr int kAesKeySize = 16;
constexpr int kAesRounds = 10;

using AesRoundKeys = uint8_t[kAesRounds + 1][kAesBlockSize];

// Builds the S-boxes and round tables once and picks the fastest path.
void BuildAesTables();
// The table path can be forced even where the instructions exist, so both
// paths can be checked and measured; returns whether they are now in use.
bool SetAesInstructionsEnabled(bool enabled);

// FIPS-197 key expansion (the round keys of the forward cipher).
void ExpandAesKey(const uint8_t key[kAesKeySize], AesRoundKeys roundKeys);
uint8_t AesSubstitute(uint8_t value);

class Aes128Decryptor {
 public:
  Aes128Decryptor();
  Aes128Decryptor(const Aes128Decryptor&) = delete;
  Aes128Decryptor& operator=(const Aes128Decryptor&) = delete;

  // Sets the key and restarts the chain at the initialisation vector.
  void InitAesKey(const uint8_t key[kAesKeySize], const uint8_t vector[kAesBlockSize]);

  // Decrypts floor(length / 16) blocks and returns their size in bytes; a
  // partial final block is left as it is. The chain carries over between
  // calls, so a stream may be decrypted in pieces of whole blocks.
  int32_t DecryptCbcInPlace(uint8_t* data, int32_t length);

  const uint8_t* lastKey() const { return secrets_.lastKey; }
  const uint8_t* lastVector() const { return secrets_.lastVector; }

 private:
  struct Secrets {
    uint8_t chainVector[kAesBlockSize];
    AesRoundKeys roundKeys;  // 1..9 converted for the equivalent inverse cipher
    uint8_t lastKey[kAesKeySize];
    uint8_t lastVector[kAesBlockSize];
  };
  Secrets secrets_;
  RegisteredSecret registration_{&secrets_, sizeof secrets_};
};

}  // namespace tev
