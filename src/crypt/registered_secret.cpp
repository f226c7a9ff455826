/*
 * Keeps each live RegisteredSecret in a doubly linked list headed by first_, newest at the front,
 * so WipeAll can zero every block without running destructors.
 */
#include "crypt/registered_secret.h"

#include "base/memory.h"

namespace tev {

RegisteredSecret* RegisteredSecret::first_;

RegisteredSecret::RegisteredSecret(void* block, size_t size)
    : block_(block), size_(size), previous_(nullptr), next_(first_) {
  if (first_) first_->previous_ = this;
  first_ = this;
}

RegisteredSecret::~RegisteredSecret() {
  SecureWipe(block_, size_);
  if (previous_) {
    previous_->next_ = next_;
  } else {
    // Removing the head moves first_ on to the next holder.
    first_ = next_;
  }
  if (next_) next_->previous_ = previous_;
}

void RegisteredSecret::WipeAll() {
  // Wipes without unlinking; each holder stays registered until it is destroyed.
  for (RegisteredSecret* secret = first_; secret; secret = secret->next_) {
    SecureWipe(secret->block_, secret->size_);
  }
}

}  // namespace tev
