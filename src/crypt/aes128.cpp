#include "crypt/aes128.h"

#include "base/byte_order.h"
#include "base/memory.h"
#include "crypt/cpu_features.h"

namespace tev {
namespace {

struct AesTables {
  uint8_t sbox[256];  // sbox[0] is 0x63 once built
  uint8_t inverseSbox[256];
  uint8_t roundConstants[kAesRounds];
  // Inverse S-box combined with InvMixColumns, one table per input row.
  uint32_t decrypt[4][256];
  // InvMixColumns of a single byte per row, for converting round keys.
  uint32_t mixOnly[4][256];
};

AesTables g_aes;
bool g_useInstructions;

inline void StoreLe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t RotateLeft(uint32_t value, int bits) {
  return (value << bits) | (value >> ((32 - bits) & 31));
}

inline uint8_t XTime(uint8_t value) {
  return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) ? 0x1B : 0));
}

// Column words hold row 0 in their low byte.
uint32_t InvMixColumn(uint32_t column) {
  uint32_t result = 0;
  for (int row = 0; row < 4; ++row) {
    result ^= g_aes.mixOnly[row][(column >> (8 * row)) & 0xFF];
  }
  return result;
}

void DecryptBlockWithTables(const AesRoundKeys keys, const uint8_t* in, uint8_t* out) {
  const uint32_t(*td)[256] = g_aes.decrypt;
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(keys[kAesRounds]);
  uint32_t s1 = LoadLe32(in + 4) ^ LoadLe32(keys[kAesRounds] + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(keys[kAesRounds] + 8);
  uint32_t s3 = LoadLe32(in + 12) ^ LoadLe32(keys[kAesRounds] + 12);
  // InvShiftRows takes row r of column c from column c - r.
  for (int round = kAesRounds - 1; round >= 1; --round) {
    const uint8_t* k = keys[round];
    uint32_t t0 = td[0][s0 & 0xFF] ^ td[1][(s3 >> 8) & 0xFF] ^ td[2][(s2 >> 16) & 0xFF] ^
                  td[3][s1 >> 24] ^ LoadLe32(k);
    uint32_t t1 = td[0][s1 & 0xFF] ^ td[1][(s0 >> 8) & 0xFF] ^ td[2][(s3 >> 16) & 0xFF] ^
                  td[3][s2 >> 24] ^ LoadLe32(k + 4);
    uint32_t t2 = td[0][s2 & 0xFF] ^ td[1][(s1 >> 8) & 0xFF] ^ td[2][(s0 >> 16) & 0xFF] ^
                  td[3][s3 >> 24] ^ LoadLe32(k + 8);
    uint32_t t3 = td[0][s3 & 0xFF] ^ td[1][(s2 >> 8) & 0xFF] ^ td[2][(s1 >> 16) & 0xFF] ^
                  td[3][s0 >> 24] ^ LoadLe32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* inv = g_aes.inverseSbox;
  const uint32_t columns[4] = {s0, s1, s2, s3};
  for (int c = 0; c < 4; ++c) {
    out[4 * c] = inv[columns[c] & 0xFF] ^ keys[0][4 * c];
    out[4 * c + 1] = inv[(columns[(c + 3) & 3] >> 8) & 0xFF] ^ keys[0][4 * c + 1];
    out[4 * c + 2] = inv[(columns[(c + 2) & 3] >> 16) & 0xFF] ^ keys[0][4 * c + 2];
    out[4 * c + 3] = inv[columns[(c + 1) & 3] >> 24] ^ keys[0][4 * c + 3];
  }
}

void DecryptCbcWithTables(const AesRoundKeys keys, uint8_t* chain, uint8_t* data, size_t blocks) {
  uint8_t cipherText[kAesBlockSize];
  for (; blocks > 0; --blocks, data += kAesBlockSize) {
    MemCopy(cipherText, data, kAesBlockSize);
    DecryptBlockWithTables(keys, cipherText, data);
    for (int i = 0; i < kAesBlockSize; ++i) data[i] ^= chain[i];
    MemCopy(chain, cipherText, kAesBlockSize);
  }
}

#if defined(__i386__) || defined(__x86_64__)

typedef long long AesVector __attribute__((vector_size(16)));

#define TEV_AES_TARGET __attribute__((target("aes,sse4.1")))

TEV_AES_TARGET inline AesVector LoadVector(const uint8_t* p) {
  AesVector v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

TEV_AES_TARGET inline void StoreVector(uint8_t* p, AesVector v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Four blocks at a time keep the AES unit busy: CBC decryption has no
// dependency between blocks.
TEV_AES_TARGET void DecryptCbcWithInstructions(const AesRoundKeys keys, uint8_t* chain,
                                               uint8_t* data, size_t blocks) {
  AesVector previous = LoadVector(chain);
  const AesVector last = LoadVector(keys[kAesRounds]);
  const AesVector first = LoadVector(keys[0]);
  for (; blocks >= 4; blocks -= 4, data += 4 * kAesBlockSize) {
    AesVector c0 = LoadVector(data), c1 = LoadVector(data + 16);
    AesVector c2 = LoadVector(data + 32), c3 = LoadVector(data + 48);
    AesVector x0 = c0 ^ last, x1 = c1 ^ last, x2 = c2 ^ last, x3 = c3 ^ last;
    for (int round = kAesRounds - 1; round >= 1; --round) {
      AesVector k = LoadVector(keys[round]);
      x0 = __builtin_ia32_aesdec128(x0, k);
      x1 = __builtin_ia32_aesdec128(x1, k);
      x2 = __builtin_ia32_aesdec128(x2, k);
      x3 = __builtin_ia32_aesdec128(x3, k);
    }
    StoreVector(data, __builtin_ia32_aesdeclast128(x0, first) ^ previous);
    StoreVector(data + 16, __builtin_ia32_aesdeclast128(x1, first) ^ c0);
    StoreVector(data + 32, __builtin_ia32_aesdeclast128(x2, first) ^ c1);
    StoreVector(data + 48, __builtin_ia32_aesdeclast128(x3, first) ^ c2);
    previous = c3;
  }
  for (; blocks > 0; --blocks, data += kAesBlockSize) {
    AesVector c = LoadVector(data);
    AesVector x = c ^ last;
    for (int round = kAesRounds - 1; round >= 1; --round) {
      x = __builtin_ia32_aesdec128(x, LoadVector(keys[round]));
    }
    StoreVector(data, __builtin_ia32_aesdeclast128(x, first) ^ previous);
    previous = c;
  }
  StoreVector(chain, previous);
}

#undef TEV_AES_TARGET

#else

void DecryptCbcWithInstructions(const AesRoundKeys, uint8_t*, uint8_t*, size_t) {}

#endif

}  // namespace

void BuildAesTables() {
  if (g_aes.sbox[0] != 0) return;
  // Powers and logarithms of the generator 3 give the multiplicative inverses.
  uint8_t power[255], logarithm[256];
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    logarithm[x] = static_cast<uint8_t>(i);
    x ^= XTime(x);
  }
  auto multiply = [&](uint8_t a, uint8_t b) -> uint8_t {
    return (a && b) ? power[(logarithm[a] + logarithm[b]) % 255] : 0;
  };
  for (int i = 0; i < 256; ++i) {
    uint8_t inverse = i ? power[(255 - logarithm[i]) % 255] : 0;
    uint8_t s = inverse;
    for (int shift = 1; shift <= 4; ++shift) {
      s ^= static_cast<uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
    }
    s ^= 0x63;
    g_aes.sbox[i] = s;
    g_aes.inverseSbox[s] = static_cast<uint8_t>(i);
  }
  uint8_t constant = 1;
  for (int i = 0; i < kAesRounds; ++i, constant = XTime(constant)) {
    g_aes.roundConstants[i] = constant;
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    // Row 0's contribution to a column: 0e, 09, 0d, 0b times the byte.
    uint32_t mix = static_cast<uint32_t>(multiply(b, 0x0E)) |
                   static_cast<uint32_t>(multiply(b, 0x09)) << 8 |
                   static_cast<uint32_t>(multiply(b, 0x0D)) << 16 |
                   static_cast<uint32_t>(multiply(b, 0x0B)) << 24;
    uint8_t sb = g_aes.inverseSbox[i];
    uint32_t decrypt = static_cast<uint32_t>(multiply(sb, 0x0E)) |
                       static_cast<uint32_t>(multiply(sb, 0x09)) << 8 |
                       static_cast<uint32_t>(multiply(sb, 0x0D)) << 16 |
                       static_cast<uint32_t>(multiply(sb, 0x0B)) << 24;
    for (int row = 0; row < 4; ++row) {
      g_aes.mixOnly[row][i] = RotateLeft(mix, 8 * row);
      g_aes.decrypt[row][i] = RotateLeft(decrypt, 8 * row);
    }
  }
  g_useInstructions = HasAesInstructions();
}

bool SetAesInstructionsEnabled(bool enabled) {
  BuildAesTables();
  g_useInstructions = enabled && HasAesInstructions();
  return g_useInstructions;
}

void ExpandAesKey(const uint8_t key[kAesKeySize], AesRoundKeys roundKeys) {
  BuildAesTables();
  MemCopy(roundKeys[0], key, kAesKeySize);
  for (int round = 1; round <= kAesRounds; ++round) {
    const uint8_t* previous = roundKeys[round - 1];
    uint8_t* next = roundKeys[round];
    // RotWord, SubWord and the round constant on the last word of the key.
    uint8_t t[4] = {g_aes.sbox[previous[13]], g_aes.sbox[previous[14]], g_aes.sbox[previous[15]],
                    g_aes.sbox[previous[12]]};
    t[0] ^= g_aes.roundConstants[round - 1];
    for (int i = 0; i < kAesBlockSize; ++i) {
      next[i] = previous[i] ^ (i < 4 ? t[i] : next[i - 4]);
    }
  }
}

uint8_t AesSubstitute(uint8_t value) {
  BuildAesTables();
  return g_aes.sbox[value];
}

Aes128Decryptor::Aes128Decryptor() {
  BuildAesTables();
  MemSet(&secrets_, 0, sizeof secrets_);
}

void Aes128Decryptor::InitAesKey(const uint8_t key[kAesKeySize],
                                 const uint8_t vector[kAesBlockSize]) {
  MemCopy(secrets_.lastKey, key, kAesKeySize);
  MemCopy(secrets_.lastVector, vector, kAesBlockSize);
  MemCopy(secrets_.chainVector, vector, kAesBlockSize);
  ExpandAesKey(key, secrets_.roundKeys);
  for (int round = 1; round < kAesRounds; ++round) {
    for (int column = 0; column < 4; ++column) {
      uint8_t* word = secrets_.roundKeys[round] + 4 * column;
      StoreLe32(word, InvMixColumn(LoadLe32(word)));
    }
  }
}

int32_t Aes128Decryptor::DecryptCbcInPlace(uint8_t* data, int32_t length) {
  if (!data || length <= 0) return 0;
  size_t blocks = static_cast<size_t>(length) / kAesBlockSize;
  if (g_useInstructions) {
    DecryptCbcWithInstructions(secrets_.roundKeys, secrets_.chainVector, data, blocks);
  } else {
    DecryptCbcWithTables(secrets_.roundKeys, secrets_.chainVector, data, blocks);
  }
  return static_cast<int32_t>(blocks * kAesBlockSize);
}

}  // namespace tev
