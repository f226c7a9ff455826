// The filter machine over arbitrary programs: Prepare, then Execute twice
// (a run may change the program's immediates or disable it).
// Input: bytes 0..27 the initial R0..R6 (little-endian, missing bytes 0),
// byte 28 on the block's first byte of memory and the program, which is
// everything from byte 29 on.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unpack/filter_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 29;
  uint8_t header[kHeader] = {};
  if (size > 0) memcpy(header, data, size < kHeader ? size : kHeader);
  const uint8_t* code = size > kHeader ? data + kHeader : nullptr;
  const uint32_t codeSize = size > kHeader ? uint32_t(size - kHeader) : 0;

  static tev::FilterVm vm;
  vm.EnsureMemory();
  tev::VmProgram program;
  vm.Prepare(code, codeSize, program);
  for (int i = 0; i < 7; i++) memcpy(&program.initR[i], header + 4 * i, 4);
  program.globalData.Resize(tev::kVmGlobalFixedSize);
  memset(program.globalData.Data(), 0, tev::kVmGlobalFixedSize);
  memcpy(program.globalData.Data() + 0x1C, &program.initR[4], 4);
  memset(vm.Memory(), header[28], 4096);
  for (int run = 0; run < 2; run++) {
    vm.Execute(program);
    // The output must lie in memory.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < program.outSize; i++) sink = sink ^ program.outData[i];
  }
  return 0;
}
