// The filter machine: a 32-bit register machine with 256 KiB of memory that
// runs the filter programs of filter records over regions of the window.
// Programs that match a standard program by length and CRC-32 are not
// interpreted: their built-in transform runs instead.
#pragma once
#include <stdint.h>

#include "base/dyn_array.h"
#include "unpack/bit_reader.h"

namespace tev {

constexpr uint32_t kVmMemSize = 0x40000;
constexpr uint32_t kVmMemMask = kVmMemSize - 1;
// The global area: initial registers, block length, output place, file
// position, use count, then the record's data and the program's static data.
constexpr uint32_t kVmGlobalAddr = 0x3C000;
constexpr uint32_t kVmGlobalSize = 0x2000;
constexpr uint32_t kVmGlobalFixedSize = 0x40;
constexpr uint32_t kVmOutLengthAddr = kVmGlobalAddr + 0x1C;
constexpr uint32_t kVmOutStartAddr = kVmGlobalAddr + 0x20;
constexpr uint32_t kVmFilePosAddr = kVmGlobalAddr + 0x24;
constexpr uint32_t kVmUseCountAddr = kVmGlobalAddr + 0x2C;
// Steps a run may take before it is stopped and its program disabled.
constexpr uint32_t kVmStepBudget = 25000000;

enum VmOpcode : uint8_t {
  kVmMov, kVmCmp, kVmAdd, kVmSub, kVmJz, kVmJnz, kVmInc, kVmDec,
  kVmJmp, kVmXor, kVmAnd, kVmOr, kVmTest, kVmJs, kVmJns, kVmJb,
  kVmJbe, kVmJa, kVmJae, kVmPush, kVmPop, kVmCall, kVmRet, kVmNot,
  kVmShl, kVmShr, kVmSar, kVmNeg, kVmPusha, kVmPopa, kVmPushf, kVmPopf,
  kVmMovzx, kVmMovsx, kVmXchg, kVmMul, kVmDiv, kVmAdc, kVmSbb, kVmPrint,
  kVmStandard,
  kVmOpcodeCount
};

// The instruction set's encoding properties, shared with the builder's assembler.
struct VmOpcodeInfo {  // one byte an opcode
  uint8_t operands : 2;
  bool byteMode : 1;        // has the byte-mode bit
  bool relativeTarget : 1;  // an immediate operand is a (relative) instruction index
};
extern const VmOpcodeInfo kVmOpcodes[kVmOpcodeCount];

// Register operands and immediates designate a 32-bit cell (an immediate its
// own value); memory operands an address (R[reg] + base) modulo the memory
// size, where register 8 always holds 0.
struct VmOperand {
  enum Kind : uint8_t { kRegister, kImmediate, kMemory };
  Kind kind = kImmediate;
  uint8_t reg = 0;
  uint32_t value = 0;
  uint32_t base = 0;
};

struct VmInstr {
  uint8_t opcode = kVmRet;
  bool byteMode = false;
  VmOperand a, b;
};

// A prepared program, or a region's run of one: a region runs its program's
// instructions (sharedCmds) with data areas of its own.
struct VmProgram {
  DynArray<VmInstr> cmds;
  VmInstr* sharedCmds = nullptr;
  uint32_t cmdCount = 0;
  DynArray<uint8_t> globalData;
  DynArray<uint8_t> staticData;
  uint32_t initR[7] = {};
  const uint8_t* outData = nullptr;
  uint32_t outSize = 0;

  VmInstr* Instructions() { return sharedCmds ? sharedCmds : cmds.Data(); }
  uint32_t InstructionCount() const { return sharedCmds ? cmdCount : static_cast<uint32_t>(cmds.Count()); }
};

// The standard filter (1..7) a program's bytes stand for, or 0.
uint32_t StandardFilterOf(const uint8_t* code, uint32_t length);

class FilterVm {
 public:
  // Programs longer than the parser holds are damaged.
  static constexpr uint32_t kMaxProgramSize = BitReader::kBufferSize;

  FilterVm() = default;
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the memory on first use; failure is fatal.
  void EnsureMemory();
  // Parses a program once into its instruction list. A wrong checksum byte
  // leaves a lone RET; a program too long to parse does too and gives false.
  bool Prepare(const uint8_t* code, uint32_t length, VmProgram& program);
  // Runs a prepared program under the calling convention and sets its
  // output; a run that fails disables the instruction list it ran.
  void Execute(VmProgram& program);
  // Copies into memory at `address`, cut at the memory's end; the areas may overlap.
  void SetMemory(uint32_t address, const uint8_t* bytes, uint32_t count);

  uint8_t* Memory() { return mem; }
  // The state a run left, for tests.
  uint32_t Register(int i) const { return R[i]; }
  uint32_t Flags() const { return flags; }

 private:
  void ParseOperand(VmOperand& op, bool byteMode);
  bool Run(VmInstr* cmds, uint32_t count);
  uint8_t* Cell(VmOperand& op);

  BitReader parser;
  uint8_t* mem = nullptr;
  // R0..R7, and a register 8 that stays 0 for absolute addresses.
  uint32_t R[9] = {};
  uint32_t flags = 0;
};

}  // namespace tev
