// Key material that lives inside long-lived objects. Each holder registers
// its secret block, so that a fatal end of the process, where no destructor
// runs, can still wipe every live key (WipeRegisteredSecrets).
#pragma once
#include <stddef.h>

namespace tev {

class RegisteredSecret {
 public:
  RegisteredSecret(void* block, size_t size);
  // Wipes the block and leaves the registry.
  ~RegisteredSecret();
  RegisteredSecret(const RegisteredSecret&) = delete;
  RegisteredSecret& operator=(const RegisteredSecret&) = delete;

  static void WipeAll();

 private:
  void* block_;
  size_t size_;
  RegisteredSecret* previous_;
  RegisteredSecret* next_;
  static RegisteredSecret* first_;
};

}  // namespace tev
