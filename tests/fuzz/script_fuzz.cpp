// The script reader over any text: lines, blocks and argument pieces as
// every pass of the stub reads them. Each read must move on and fill no
// buffer past its size.
// Input: the script text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/script_reader.h"
#include "base/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  static char name[tev::kScriptLineSize], argument[tev::kScriptLineSize], piece[tev::kScriptLineSize];
  const char* position = script.c_str();
  while (position && *position) {
    bool hasEquals = false;
    const char* next = tev::ReadScriptLine(position, name, argument, &hasEquals);
    if (next && next <= position) std::abort();  // would read this line for ever
    if (std::strlen(name) >= tev::kScriptLineSize || std::strlen(argument) >= tev::kScriptLineSize) std::abort();
    for (const char* rest = argument; rest;) {
      const char* after = tev::SplitArgument(rest, piece);
      if (after && after <= rest && *rest) std::abort();
      if (after == rest) break;
      rest = after;
    }
    if (next) {
      char* block = tev::ReadBlock(next);
      if (block && std::strlen(block) >= tev::kBlockSize) std::abort();
      tev::MemFree(block);
    }
    position = next;
  }
  // Callers may also split text longer than a line.
  for (const char* rest = script.c_str(); rest;) {
    const char* after = tev::SplitArgument(rest, piece);
    if (after == rest) break;
    rest = after;
  }
  return 0;
}
