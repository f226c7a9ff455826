// Whole files as strings, for tests that check what the code left on disk.
#pragma once
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tev::testing {

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace tev::testing
