// AES-128 encryption in CBC mode for the archive builder. Key and vector
// come from the same derivation the reader uses, so whatever is encrypted
// here decrypts with Aes128Decryptor.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypt/aes128.h"

namespace tev {

class AesEncryptor {
 public:
  AesEncryptor();
  AesEncryptor(const AesEncryptor&) = delete;
  AesEncryptor& operator=(const AesEncryptor&) = delete;

  // newHash and salt as for DeriveCipherKey. False, with nothing set, for an
  // empty password (the reader derives no key for it) and for one longer
  // than 127 bytes (the key would ignore the rest).
  bool InitFromPassword(const char* password, const uint8_t* salt, bool newHash);
  void InitAesKey(const uint8_t key[kAesKeySize], const uint8_t vector[kAesBlockSize]);

  // Encrypts floor(length / 16) blocks in place and returns their size in
  // bytes; the chain carries over between calls. Callers pad the data to
  // whole blocks.
  size_t EncryptCbcInPlace(uint8_t* data, size_t length);

 private:
  struct Secrets {
    uint8_t chainVector[kAesBlockSize];
    AesRoundKeys roundKeys;
  };
  Secrets secrets_;
  RegisteredSecret registration_{&secrets_, sizeof secrets_};
};

}  // namespace tev
