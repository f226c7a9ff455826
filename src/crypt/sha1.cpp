/*
 * SHA-1 compression, in a portable form and, on x86, with the SHA instructions. The path is chosen
 * through g_transformPath on the first Sha1Init, unless SetShaInstructionsEnabled chose first.
 * Sha1Update buffers partial blocks in the context and passes whole blocks to TransformInMode,
 * which transforms them in place or on a copy in g_workspace. Both transforms leave the last
 * sixteen schedule words in the block as little-endian words, so both paths give the same digests
 * and the same overwritten input. Sha1Final pads, appends the bit count and wipes the context.
 */
#include "crypt/sha1.h"

#include "base/memory.h"
#include "crypt/cpu_features.h"

namespace tev {
namespace {

// In the preserving mode this holds a copy of each block; after a transform it holds schedule
// words, hence WipeSha1Workspace.
uint8_t g_workspace[64];
// 0 until the first context is set up, then 1 for the portable rounds or 2
// for the processor's SHA instructions.
int g_transformPath;

// bits must lie in 1..31, since a shift by 32 is undefined; the code uses 1, 5 and 30.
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

// The whole schedule is kept, so that a step finds the earlier words at fixed
// distances from its own, whichever step of a loop it is.
#define TEV_SHA1_W0(t) (w[t] = LoadBe32(block + 4 * (t)))
// Steps 16..79 extend the schedule from the words 3, 8, 14 and 16 steps back.
#define TEV_SHA1_W(t) (w[t] = Rol(w[(t)-3] ^ w[(t)-8] ^ w[(t)-14] ^ w[(t)-16], 1))
// Only e and b change. Callers rotate the roles by passing the variables in shifted order rather
// than moving values.
#define TEV_SHA1_STEP(a, b, c, d, e, f, k, wt) \
  e += Rol(a, 5) + (f) + (k) + (wt);           \
  b = Rol(b, 30)
// Choose: c where b has a bit set, d elsewhere, in one operation fewer than the usual form.
#define TEV_SHA1_CH(b, c, d) (((c ^ d) & b) ^ d)
#define TEV_SHA1_PARITY(b, c, d) (b ^ c ^ d)
// The bitwise majority of b, c and d.
#define TEV_SHA1_MAJ(b, c, d) (((b | c) & d) | (b & c))
#define R0(a, b, c, d, e, t) \
  TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_CH(b, c, d), 0x5A827999u, TEV_SHA1_W0(t))
#define R1(a, b, c, d, e, t) \
  TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_CH(b, c, d), 0x5A827999u, TEV_SHA1_W(t))
#define R2(a, b, c, d, e, t) \
  TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_PARITY(b, c, d), 0x6ED9EBA1u, TEV_SHA1_W(t))
#define R3(a, b, c, d, e, t) \
  TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_MAJ(b, c, d), 0x8F1BBCDCu, TEV_SHA1_W(t))
#define R4(a, b, c, d, e, t) \
  TEV_SHA1_STEP(a, b, c, d, e, TEV_SHA1_PARITY(b, c, d), 0xCA62C1D6u, TEV_SHA1_W(t))
// Five steps bring the variables back to their places, so a round is a
// loop over groups of five.
#define TEV_SHA1_FIVE(R, first, last)           \
  for (int t = (first); t < (last); t += 5) {   \
    R(a, b, c, d, e, t);                        \
    R(e, a, b, c, d, t + 1);                    \
    R(d, e, a, b, c, t + 2);                    \
    R(c, d, e, a, b, t + 3);                    \
    R(b, c, d, e, a, t + 4);                    \
  }

// Compresses one block and leaves the schedule of steps 64..79 in it.
void TransformPortable(uint32_t state[5], uint8_t* block) {
  uint32_t w[80];
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // Steps 0..14 load block words, and step 15 loads the last one. Steps 16..19 are the first to
  // derive schedule words while still using the first round function.
  TEV_SHA1_FIVE(R0, 0, 15)
  R0(a, b, c, d, e, 15);
  R1(e, a, b, c, d, 16);
  R1(d, e, a, b, c, 17);
  R1(c, d, e, a, b, 18);
  R1(b, c, d, e, a, 19);
  TEV_SHA1_FIVE(R2, 20, 40)
  TEV_SHA1_FIVE(R3, 40, 60)
  TEV_SHA1_FIVE(R4, 60, 80)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // Writes w[64..79] back over whatever block was passed, least significant byte first. In the
  // overwriting mode that is the caller's data or the context buffer; in the preserving mode it is
  // g_workspace.
  for (int i = 0; i < 16; ++i) StoreLe32(block + 4 * i, w[64 + i]);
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

#if defined(__i386__) || defined(__x86_64__)

// The SHA builtins take signed lanes; sums are done on unsigned lanes.
typedef int ShaVector __attribute__((vector_size(16)));
// Unsigned lanes make the additions wrap modulo 2^32 rather than overflow signed ints.
typedef uint32_t ShaWords __attribute__((vector_size(16)));
typedef uint8_t ShaBytes __attribute__((vector_size(16)));

// Only the functions marked with this are compiled for the SHA extensions; the rest of the file
// needs none of them.
#define TEV_SHA_TARGET __attribute__((target("sha,sse4.1")))

TEV_SHA_TARGET inline ShaVector Add(ShaVector a, ShaVector b) {
  return reinterpret_cast<ShaVector>(reinterpret_cast<ShaWords>(a) + reinterpret_cast<ShaWords>(b));
}

// Words t..t+3 of a block, most significant byte first, with word t in the
// highest lane as the SHA instructions expect.
TEV_SHA_TARGET inline ShaVector LoadMessage(const uint8_t* p) {
  ShaBytes bytes;
  __builtin_memcpy(&bytes, p, sizeof bytes);
  return reinterpret_cast<ShaVector>(
      __builtin_shufflevector(bytes, bytes, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Steps 4g..4g+3 with step function f. m[g % 4] holds their schedule words;
// the other three are meanwhile advanced to the words of later groups.
#define TEV_SHA_GROUP(g, f)                                                     \
  do {                                                                          \
    if ((g) == 0) {                                                             \
      e[0] = Add(e[0], m[0]);                                                   \
    } else {                                                                    \
      e[(g)&1] = __builtin_ia32_sha1nexte(e[(g)&1], m[(g) % 4]);                \
    }                                                                           \
    e[((g) + 1) & 1] = abcd;                                                    \
    if ((g) >= 3 && (g) <= 18)                                                  \
      m[((g) + 1) % 4] = __builtin_ia32_sha1msg2(m[((g) + 1) % 4], m[(g) % 4]); \
    abcd = __builtin_ia32_sha1rnds4(abcd, e[(g)&1], f);                         \
    if ((g) >= 1 && (g) <= 16)                                                  \
      m[((g) + 3) % 4] = __builtin_ia32_sha1msg1(m[((g) + 3) % 4], m[(g) % 4]); \
    if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] ^= m[(g) % 4];                  \
  } while (0)

TEV_SHA_TARGET void TransformWithInstructions(uint32_t state[5], uint8_t* block) {
  // The state words go in reverse lane order, state[0] highest, and e[0] holds state[4] in its
  // highest lane. The other e slot receives the abcd saved before each group.
  ShaVector abcd = reinterpret_cast<ShaVector>(ShaWords{state[3], state[2], state[1], state[0]});
  ShaVector e[2] = {reinterpret_cast<ShaVector>(ShaWords{0, 0, 0, state[4]}), ShaVector{}};
  const ShaVector savedAbcd = abcd;
  const ShaVector savedE = e[0];
  ShaVector m[4] = {LoadMessage(block), LoadMessage(block + 16), LoadMessage(block + 32),
                    LoadMessage(block + 48)};
  // Twenty groups of four steps make the 80 steps. The selector f, from 0 to 3, changes every five
  // groups, once for each 20-step round.
  TEV_SHA_GROUP(0, 0);
  TEV_SHA_GROUP(1, 0);
  TEV_SHA_GROUP(2, 0);
  TEV_SHA_GROUP(3, 0);
  TEV_SHA_GROUP(4, 0);
  TEV_SHA_GROUP(5, 1);
  TEV_SHA_GROUP(6, 1);
  TEV_SHA_GROUP(7, 1);
  TEV_SHA_GROUP(8, 1);
  TEV_SHA_GROUP(9, 1);
  TEV_SHA_GROUP(10, 2);
  TEV_SHA_GROUP(11, 2);
  TEV_SHA_GROUP(12, 2);
  TEV_SHA_GROUP(13, 2);
  TEV_SHA_GROUP(14, 2);
  TEV_SHA_GROUP(15, 3);
  TEV_SHA_GROUP(16, 3);
  TEV_SHA_GROUP(17, 3);
  TEV_SHA_GROUP(18, 3);
  TEV_SHA_GROUP(19, 3);
  // SHA1NEXTE rotates A from before the last group by 30 to get the final E and adds the initial E
  // to it, completing state[4].
  e[0] = __builtin_ia32_sha1nexte(e[0], savedE);
  const ShaWords sum = reinterpret_cast<ShaWords>(Add(abcd, savedAbcd));
  state[0] = sum[3];
  state[1] = sum[2];
  state[2] = sum[1];
  state[3] = sum[0];
  state[4] = static_cast<uint32_t>(e[0][3]);
  // m[k] now holds steps 64 + 4k .. 67 + 4k, highest lane first.
  for (int k = 0; k < 4; ++k) {
    // Reversing the lanes and storing on little-endian x86 gives the same bytes that StoreLe32
    // writes in TransformPortable.
    ShaVector words = __builtin_shufflevector(m[k], m[k], 3, 2, 1, 0);
    __builtin_memcpy(block + 16 * k, &words, sizeof words);
  }
}

#undef TEV_SHA_GROUP
#undef TEV_SHA_TARGET

#else

// Does nothing; TransformInMode calls it only when g_transformPath is 2.
void TransformWithInstructions(uint32_t[5], uint8_t*) {}

#endif

void TransformInMode(uint32_t state[5], uint8_t* block, bool preserveInput) {
  if (preserveInput) {
    // The block is copied, so the caller's bytes and the context buffer keep their contents.
    MemCopy(g_workspace, block, sizeof g_workspace);
    block = g_workspace;
  }
  if (g_transformPath == 2) {
    TransformWithInstructions(state, block);
  } else {
    TransformPortable(state, block);
  }
}

}  // namespace

bool SetShaInstructionsEnabled(bool enabled) {
  // Becomes 2 only when requested and available, otherwise 1. It never returns to 0, so Sha1Init
  // keeps this choice.
  g_transformPath = enabled && HasShaInstructions() ? 2 : 1;
  return g_transformPath == 2;
}

void Sha1Init(Sha1& context) {
  // On first use the instructions are chosen where they are available.
  if (g_transformPath == 0) SetShaInstructionsEnabled(true);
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
  // j is the number of bytes already buffered: the bit count divided by 8, modulo 64.
  uint32_t j = (context.count[0] >> 3) & 63;
  uint32_t bits = length << 3;
  context.count[0] += bits;
  // A carry out of the low word shows as a sum smaller than the addend. length >> 29 adds the bits
  // that length << 3 lost: length 0x20000000 gives bits 0 and raises the high word by 1.
  if (context.count[0] < bits) ++context.count[1];
  context.count[1] += length >> 29;
  uint32_t i = 0;
  // With j = 60 and length = 10, 4 bytes fill the buffer and it is transformed. No whole block
  // remains, so the last 6 bytes are buffered from offset 0.
  if (j + length >= 64) {
    i = 64 - j;
    MemCopy(context.buffer + j, data, i);
    TransformInMode(context.state, context.buffer, preserveInput);
    // Whole blocks come straight from data, so in the overwriting mode these are the bytes that
    // get changed.
    for (; i + 64 <= length; i += 64) TransformInMode(context.state, data + i, preserveInput);
    j = 0;
  }
  MemCopy(context.buffer + j, data + i, length - i);
}

void Sha1Final(Sha1& context, uint32_t digest[kSha1DigestWords], bool preserveInput) {
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) {
    // Bytes 0..3 come from the high word and bytes 4..7 from the low one, each most significant
    // byte first.
    length[i] = static_cast<uint8_t>(context.count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
  }
  // 0x80, then zeros up to 56 bytes modulo 64, then the bit count.
  uint8_t padding[64] = {0x80};
  uint32_t used = (context.count[0] >> 3) & 63;
  // With used = 60 there are 60 padding bytes, 120 in all, so the 8 length bytes end the data at
  // 128. padding is a writable local because a transform may overwrite it.
  Sha1Update(context, padding, used < 56 ? 56 - used : 120 - used, preserveInput);
  Sha1Update(context, length, 8, preserveInput);
  for (int i = 0; i < kSha1DigestWords; ++i) digest[i] = context.state[i];
  // The digest words are copied out first; the wipe then clears the state, the count and the
  // buffered message bytes.
  SecureWipe(&context, sizeof context);
  // The workspace still holds the last transformed block.
  if (preserveInput) WipeSha1Workspace();
}

void WipeSha1Workspace() { SecureWipe(g_workspace, sizeof g_workspace); }

}  // namespace tev
