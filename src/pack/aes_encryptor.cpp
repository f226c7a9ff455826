/*
 * Encrypts data with AES-128 in CBC mode, using lookup tables that fold SubBytes and MixColumns
 * into one 32-bit word per byte and row, built once on first use. InitFromPassword or InitAesKey
 * fill secrets_ with the expanded round keys and the chain vector. EncryptCbcInPlace then runs
 * EncryptBlock over each whole block and carries the last ciphertext block as the chain vector
 * into the next call.
 */
#include "pack/aes_encryptor.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/memory.h"
#include "crypt/key_derivation.h"

namespace tev {
namespace {

// S-box combined with MixColumns, one table per input row; column words
// hold row 0 in their low byte.
struct ForwardTables {
  uint32_t round[4][256];
  uint8_t sbox[256];
};

uint8_t Times2(uint8_t value) {
  // Multiplies by 2 in GF(2^8): a top bit carried out is folded back in with 0x1B, so 0x80 gives
  // 0x1B and 0x57 gives 0xAE.
  return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) ? 0x1B : 0));
}

uint32_t RotateLeft(uint32_t value, int bits) {
  // The & 31 keeps a shift of 0 from becoming an undefined shift by 32; row 0 then gets the word
  // unchanged.
  return (value << bits) | (value >> ((32 - bits) & 31));
}

const ForwardTables& Tables() {
  static const ForwardTables tables = [] {
    ForwardTables t;
    for (int i = 0; i < 256; ++i) {
      uint8_t s = AesSubstitute(static_cast<uint8_t>(i));
      uint8_t s2 = Times2(s);
      // Holds the MixColumns coefficients 2, 1, 1, 3 for a byte in row 0; rotating by 8 bits per
      // row gives the words for the other rows.
      uint32_t column =
          uint32_t(s2) | uint32_t(s) << 8 | uint32_t(s) << 16 | uint32_t(s2 ^ s) << 24;
      for (int row = 0; row < 4; ++row) t.round[row][i] = RotateLeft(column, 8 * row);
      t.sbox[i] = s;
    }
    return t;
  }();
  return tables;
}

void EncryptBlock(const AesRoundKeys keys, uint8_t* block) {
  const ForwardTables& t = Tables();
  uint32_t s[4];
  // This is the initial AddRoundKey with keys[0]. The loop below runs rounds 1 to kAesRounds - 1,
  // and the last round uses keys[kAesRounds], so keys holds kAesRounds + 1 round keys.
  for (int c = 0; c < 4; ++c) s[c] = LoadLe32(block + 4 * c) ^ LoadLe32(keys[0] + 4 * c);
  // ShiftRows takes row r of column c from column c + r.
  for (int round = 1; round < kAesRounds; ++round) {
    uint32_t next[4];
    for (int c = 0; c < 4; ++c) {
      next[c] = t.round[0][s[c] & 0xFF] ^ t.round[1][(s[(c + 1) & 3] >> 8) & 0xFF] ^
                t.round[2][(s[(c + 2) & 3] >> 16) & 0xFF] ^ t.round[3][s[(c + 3) & 3] >> 24] ^
                LoadLe32(keys[round] + 4 * c);
    }
    std::memcpy(s, next, sizeof s);
  }
  // The last round has no MixColumns, so it uses the plain S-box with the same ShiftRows selection
  // and the final round key.
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      block[4 * c + row] =
          t.sbox[(s[(c + row) & 3] >> (8 * row)) & 0xFF] ^ keys[kAesRounds][4 * c + row];
    }
  }
}

}  // namespace

AesEncryptor::AesEncryptor() { std::memset(&secrets_, 0, sizeof secrets_); }

bool AesEncryptor::InitFromPassword(const char* password, const uint8_t* salt, bool newHash) {
  if (!*password || std::strlen(password) >= kPasswordSize) return false;
  uint8_t key[kAesKeySize];
  uint8_t vector[kAesBlockSize];
  ScopedWipe wipeKey(key, sizeof key);
  ScopedWipe wipeVector(vector, sizeof vector);
  DeriveKeyAndVector(password, salt, newHash, key, vector);
  InitAesKey(key, vector);
  return true;
}

void AesEncryptor::InitAesKey(const uint8_t key[kAesKeySize], const uint8_t vector[kAesBlockSize]) {
  ExpandAesKey(key, secrets_.roundKeys);
  std::memcpy(secrets_.chainVector, vector, kAesBlockSize);
}

// The trailing length % 16 bytes are left untouched: a length of 40 encrypts two blocks, returns
// 32 and keeps the last 8 bytes as they were.
size_t AesEncryptor::EncryptCbcInPlace(uint8_t* data, size_t length) {
  size_t blocks = length / kAesBlockSize;
  for (size_t b = 0; b < blocks; ++b, data += kAesBlockSize) {
    for (int i = 0; i < kAesBlockSize; ++i) data[i] ^= secrets_.chainVector[i];
    EncryptBlock(secrets_.roundKeys, data);
    std::memcpy(secrets_.chainVector, data, kAesBlockSize);
  }
  return blocks * kAesBlockSize;
}

}  // namespace tev
