// Canonical prefix codes for the encoder: code lengths limited to a maximum
// from symbol counts, and the code words the decoder's canonical order gives.
#pragma once
#include <stdint.h>

namespace tev {

constexpr int kMaxCodeLength = 15;

// Sets lengths[0..n) from counts[0..n): 0 for unused symbols, at most
// maxLength bits. A single used symbol gets a 1-bit code.
void BuildCodeLengths(const uint32_t* counts, int n, int maxLength, uint8_t* lengths);

// Code words in canonical order: shorter codes first, equal lengths by
// increasing symbol number. Unused symbols get 0.
void AssignCodes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace tev
