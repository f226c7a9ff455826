// A deliberately plain SHA-1 for cross-checking the product's hashing: it
// keeps the whole schedule in an 80-word array and never touches its input.
#pragma once
#include <stdint.h>

#include <array>
#include <cstring>

namespace tev::testing {

using Schedule = std::array<uint32_t, 80>;

// Rotates left by n bits. Every call here passes 1, 5 or 30, so neither shift reaches 32.
inline uint32_t RefRol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Builds the 80-word schedule of one 64-byte block. Words 0 to 15 are the block read four bytes at
// a time, most significant byte first. Each later word is the XOR of the words 3, 8, 14 and 16
// places back, rotated left by one.
inline void ExpandBlock(const uint8_t* block, uint32_t w[80]) {
  for (int t = 0; t < 16; ++t) {
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
           uint32_t(block[4 * t + 2]) << 8 | uint32_t(block[4 * t + 3]);
  }
  for (int t = 16; t < 80; ++t) w[t] = RefRol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
}

// Returns the same schedule by value, so a test can read its last words without keeping an array
// of its own.
inline Schedule ExpandBlock(const uint8_t* block) {
  Schedule w;
  ExpandBlock(block, w.data());
  return w;
}

class RefSha1 {
 public:
  // total_ % 64 is both how full pending_ is and where the next bytes go, so a block is compressed
  // exactly when total_ reaches a multiple of 64. With 10 bytes pending and 100 added, 54 bytes
  // complete a block and 46 stay pending.
  void Add(const uint8_t* data, size_t size) {
    while (size > 0) {
      size_t used = total_ % 64;
      size_t take = size < 64 - used ? size : 64 - used;
      std::memcpy(pending_ + used, data, take);
      total_ += take;
      data += take;
      size -= take;
      if (total_ % 64 == 0) Compress(h_, pending_);
    }
  }

  // Digest of everything added so far; adding may go on afterwards.
  std::array<uint32_t, 5> Digest() const {
    // Copies h_ so that padding and the final blocks never touch the running state.
    uint32_t h[5];
    std::memcpy(h, h_, sizeof h);
    uint8_t tail[128] = {};
    size_t used = total_ % 64;
    std::memcpy(tail, pending_, used);
    tail[used] = 0x80;
    // Padding is 0x80, then zeros, then the bit count in the last eight bytes, most significant
    // first. It fits in one block only below 56 pending bytes: 55 pending use 64 bytes of tail,
    // while 56 pending put 0x80 at offset 56, inside the length field, and need 128.
    size_t size = used < 56 ? 64 : 128;
    uint64_t bits = total_ * 8;
    for (int i = 0; i < 8; ++i) tail[size - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t off = 0; off < size; off += 64) Compress(h, tail + off);
    return {h[0], h[1], h[2], h[3], h[4]};
  }

 private:
  // Runs 80 rounds in four groups of 20, each group with its own mixing function of b, c and d and
  // its own constant. Each round shifts the five working words along, and the final words are
  // added into h.
  static void Compress(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    ExpandBlock(block, w);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      uint32_t next = RefRol(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = RefRol(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }

  uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t pending_[64] = {};
  // Counts every byte ever added. Its remainder mod 64 is the filled part of pending_, and times 8
  // it gives the bit length that Digest writes.
  uint64_t total_ = 0;
};

}  // namespace tev::testing
