#include "base/memory.h"

namespace tev {

void SecureWipe(void* block, size_t n) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(block);
  while (n--) *p++ = 0;
  // A compiler barrier: the stores above must happen even if the block dies next.
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

}  // namespace tev
