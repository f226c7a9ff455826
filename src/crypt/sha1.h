// SHA-1 with the two update modes the key derivation needs.
//
// With preserveInput false, every whole 64-byte block that Sha1Update takes
// straight from the caller's data is transformed where it lies and left
// holding the schedule words of steps 64 to 79 (least significant byte
// first). Keys of archive items of versions 29 to 35 depend on this. With
// preserveInput true the transform runs on a copy in a process-wide workspace.
#pragma once
#include <stdint.h>

namespace tev {

struct Sha1 {
  uint32_t state[5];
  uint32_t count[2];  // message length in bits: low, high
  uint8_t buffer[64];
};

constexpr int kSha1DigestWords = 5;

void Sha1Init(Sha1& context);
void Sha1Update(Sha1& context, uint8_t* data, uint32_t length, bool preserveInput);
// The digest as five words (the usual 20-byte digest writes each word most
// significant byte first). Wipes the context afterwards.
void Sha1Final(Sha1& context, uint32_t digest[kSha1DigestWords], bool preserveInput);

// The processor's SHA instructions are used where present; the portable
// rounds can be forced so both can be checked and measured. Returns whether
// the instructions are now in use.
bool SetShaInstructionsEnabled(bool enabled);

// Clears the shared workspace of the input-preserving mode.
void WipeSha1Workspace();

}  // namespace tev
