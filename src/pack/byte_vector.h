// Little-endian fields in byte vectors, as the archive, PE and security
// structures the builder writes all store them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/byte_order.h"

namespace tev {

inline void AppendLe16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
  AppendLe16(out, value);
  AppendLe16(out, value >> 16);
}

inline void StoreLe16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  StoreLe16(out, at, value);
  StoreLe16(out, at + 2, value >> 16);
}

inline uint16_t LoadLe16(const std::vector<uint8_t>& in, size_t at) { return LoadLe16(in.data() + at); }

inline uint32_t LoadLe32(const std::vector<uint8_t>& in, size_t at) { return LoadLe32(in.data() + at); }

}  // namespace tev
