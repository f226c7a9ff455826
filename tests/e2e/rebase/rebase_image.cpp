// rebase_image IN.exe OUT.exe BASE: the image with another preferred base
// (hexadecimal), its relocated words moved with it, as a linker would have
// made it. Packed sections are relocated by the stub itself at start from
// the base they were linked for, so this changes only what the loader sees.
// With a base the loader cannot give, the stub runs at an address that is
// neither the one it was linked for nor the one its header asks for.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "pack/byte_vector.h"

namespace {

size_t FileOffset(const std::vector<uint8_t>& image, size_t table, unsigned count, uint32_t rva) {
  for (unsigned i = 0; i < count; ++i) {
    const size_t h = table + i * 40;
    const uint32_t start = tev::LoadLe32(image, h + 12), rawSize = tev::LoadLe32(image, h + 16);
    if (rva >= start && rva - start < rawSize) return tev::LoadLe32(image, h + 20) + (rva - start);
  }
  std::fprintf(stderr, "rebase_image: RVA %#x has no bytes in the file\n", rva);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: rebase_image IN.exe OUT.exe BASE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < 0x40) return 1;
  const uint32_t base = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
  const size_t pe = tev::LoadLe32(image, 0x3C), optional = pe + 24;
  const unsigned count = tev::LoadLe16(image, pe + 6);
  const size_t table = optional + tev::LoadLe16(image, pe + 20);
  const uint32_t delta = base - tev::LoadLe32(image, optional + 28);
  const uint32_t relocations = tev::LoadLe32(image, optional + 96 + 5 * 8);
  const uint32_t size = tev::LoadLe32(image, optional + 96 + 5 * 8 + 4);
  const size_t start = FileOffset(image, table, count, relocations);
  for (size_t block = start; block < start + size;) {
    const uint32_t page = tev::LoadLe32(image, block), blockSize = tev::LoadLe32(image, block + 4);
    for (size_t e = block + 8; e < block + blockSize; e += 2) {
      const unsigned entry = tev::LoadLe16(image, e);
      if (entry >> 12 != 3) continue;
      const size_t at = FileOffset(image, table, count, page + (entry & 0xFFF));
      tev::StoreLe32(image, at, tev::LoadLe32(image, at) + delta);
    }
    block += blockSize;
  }
  tev::StoreLe32(image, optional + 28, base);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}
