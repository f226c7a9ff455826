#include "crypt/cpu_features.h"

#include <stdint.h>

namespace tev {
namespace {

#if defined(__i386__) || defined(__x86_64__)

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};

CpuidResult Cpuid(uint32_t leaf) {
  CpuidResult r;
  __asm__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0));
  return r;
}

constexpr uint32_t kCarrylessMultiply = 1u << 1;  // leaf 1, ecx
constexpr uint32_t kSse41 = 1u << 19;  // leaf 1, ecx
constexpr uint32_t kAes = 1u << 25;    // leaf 1, ecx
constexpr uint32_t kSha = 1u << 29;    // leaf 7, ebx

bool HasLeaf1Bits(uint32_t bits) { return Cpuid(0).eax >= 1 && (Cpuid(1).ecx & bits) == bits; }

#endif

}  // namespace

#if defined(__i386__) || defined(__x86_64__)

bool HasAesInstructions() { return HasLeaf1Bits(kSse41 | kAes); }

bool HasShaInstructions() {
  return HasLeaf1Bits(kSse41) && Cpuid(0).eax >= 7 && (Cpuid(7).ebx & kSha) != 0;
}

bool HasCarrylessMultiply() { return HasLeaf1Bits(kCarrylessMultiply); }

#else

bool HasAesInstructions() { return false; }
bool HasShaInstructions() { return false; }
bool HasCarrylessMultiply() { return false; }

#endif

}  // namespace tev
