#include "crypt/sha1.h"

#include "base/memory.h"

namespace tev {
namespace {

uint8_t g_workspace[64];

inline uint32_t Rol(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void StoreLe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// The schedule lives in a 16-word ring; step t's word lands at t mod 16.
#define TEV_SHA1_W0(t) (w[t] = LoadBe32(block + 4 * (t)))
#define TEV_SHA1_W(t) \
  (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define TEV_SHA1_STEP(a, b, c, d, e, f, k, wt) \
  e += Rol(a, 5) + (f) + (k) + (wt);           \
  b = Rol(b, 30)
#define TEV_SHA1_CH(b, c, d) (((c ^ d) & b) ^ d)
#define TEV_SHA1_PARITY(b, c, d) (b ^ c ^ d)
#define TEV_SHA1_MAJ(b, c, d) (((b | c) & d) | (b & c))
#define R0(a, b, c, d, e, t) TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_CH(b, c, d), 0x5A827999u, TEV_SHA1_W0(t))
#define R1(a, b, c, d, e, t) TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_CH(b, c, d), 0x5A827999u, TEV_SHA1_W(t))
#define R2(a, b, c, d, e, t) TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_PARITY(b, c, d), 0x6ED9EBA1u, TEV_SHA1_W(t))
#define R3(a, b, c, d, e, t) TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_MAJ(b, c, d), 0x8F1BBCDCu, TEV_SHA1_W(t))
#define R4(a, b, c, d, e, t) TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_PARITY(b, c, d), 0xCA62C1D6u, TEV_SHA1_W(t))
#define TEV_SHA1_FIVE(R, t)    \
  R(a, b, c, d, e, (t));       \
  R(e, a, b, c, d, (t) + 1);   \
  R(d, e, a, b, c, (t) + 2);   \
  R(c, d, e, a, b, (t) + 3);   \
  R(b, c, d, e, a, (t) + 4)

// Compresses one block and leaves the schedule of steps 64..79 in it.
void Transform(uint32_t state[5], uint8_t* block) {
  uint32_t w[16];
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  TEV_SHA1_FIVE(R0, 0);
  TEV_SHA1_FIVE(R0, 5);
  TEV_SHA1_FIVE(R0, 10);
  R0(a, b, c, d, e, 15);
  R1(e, a, b, c, d, 16);
  R1(d, e, a, b, c, 17);
  R1(c, d, e, a, b, 18);
  R1(b, c, d, e, a, 19);
  TEV_SHA1_FIVE(R2, 20);
  TEV_SHA1_FIVE(R2, 25);
  TEV_SHA1_FIVE(R2, 30);
  TEV_SHA1_FIVE(R2, 35);
  TEV_SHA1_FIVE(R3, 40);
  TEV_SHA1_FIVE(R3, 45);
  TEV_SHA1_FIVE(R3, 50);
  TEV_SHA1_FIVE(R3, 55);
  TEV_SHA1_FIVE(R4, 60);
  TEV_SHA1_FIVE(R4, 65);
  TEV_SHA1_FIVE(R4, 70);
  TEV_SHA1_FIVE(R4, 75);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  for (int i = 0; i < 16; ++i) StoreLe32(block + 4 * i, w[i]);
}

#undef TEV_SHA1_W0
#undef TEV_SHA1_W
#undef TEV_SHA1_STEP
#undef TEV_SHA1_CH
#undef TEV_SHA1_PARITY
#undef TEV_SHA1_MAJ
#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef TEV_SHA1_FIVE

void TransformInMode(uint32_t state[5], uint8_t* block, bool preserveInput) {
  if (preserveInput) {
    MemCopy(g_workspace, block, sizeof g_workspace);
    block = g_workspace;
  }
  Transform(state, block);
}

}  // namespace

void Sha1Init(Sha1& context) {
  context.state[0] = 0x67452301u;
  context.state[1] = 0xEFCDAB89u;
  context.state[2] = 0x98BADCFEu;
  context.state[3] = 0x10325476u;
  context.state[4] = 0xC3D2E1F0u;
  context.count[0] = 0;
  context.count[1] = 0;
}

void Sha1Update(Sha1& context, uint8_t* data, uint32_t length, bool preserveInput) {
  if (length == 0) return;
  uint32_t j = (context.count[0] >> 3) & 63;
  uint32_t bits = length << 3;
  context.count[0] += bits;
  if (context.count[0] < bits) ++context.count[1];
  context.count[1] += length >> 29;
  uint32_t i = 0;
  if (j + length >= 64) {
    i = 64 - j;
    MemCopy(context.buffer + j, data, i);
    TransformInMode(context.state, context.buffer, preserveInput);
    for (; i + 64 <= length; i += 64) TransformInMode(context.state, data + i, preserveInput);
    j = 0;
  }
  MemCopy(context.buffer + j, data + i, length - i);
}

void Sha1Final(Sha1& context, uint32_t digest[kSha1DigestWords], bool preserveInput) {
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) {
    length[i] = static_cast<uint8_t>(context.count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
  }
  // 0x80, then zeros up to 56 bytes modulo 64, then the bit count.
  uint8_t padding[64] = {0x80};
  uint32_t used = (context.count[0] >> 3) & 63;
  Sha1Update(context, padding, used < 56 ? 56 - used : 120 - used, preserveInput);
  Sha1Update(context, length, 8, preserveInput);
  for (int i = 0; i < kSha1DigestWords; ++i) digest[i] = context.state[i];
  SecureWipe(&context, sizeof context);
  if (preserveInput) WipeSha1Workspace();
}

void WipeSha1Workspace() { SecureWipe(g_workspace, sizeof g_workspace); }

}  // namespace tev
