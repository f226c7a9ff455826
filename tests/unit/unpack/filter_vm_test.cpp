/*
 * Tests FilterVm on programs assembled by testing::vm::Program. Machine holds one FilterVm, whose
 * memory it allocates first, and one VmProgram. Run prepares the bytes into that program,
 * overwrites initR with the given registers, then executes. The cases check registers and flags
 * after single instructions, address wrapping at the memory size, writes into immediates, the step
 * budget, the output area taken from the global area, the handling of damaged programs, and where
 * static data lands.
 */
#include "unpack/filter_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "unpack/lz_stream_writer.h"
#include "unpack/vm_program_writer.h"

namespace tev {
namespace {

using namespace testing::vm;

// Flag bits as vm.Flags() reports them: C is bit 0, Z is bit 1, S is the top bit.
constexpr uint32_t C = 1, Z = 2, S = 0x80000000u;

class Machine {
 public:
  // Memory exists before any Prepare or Execute, and Mem() may be read between runs.
  Machine() { vm.EnsureMemory(); }
  void Run(const std::vector<uint8_t>& bytes, std::vector<uint32_t> regs = {}) {
    vm.Prepare(bytes.data(), uint32_t(bytes.size()), program);
    // Registers past regs.size() keep whatever Prepare left in initR.
    for (size_t i = 0; i < regs.size(); i++) program.initR[i] = regs[i];
    vm.Execute(program);
  }
  uint8_t* Mem() { return vm.Memory(); }

  FilterVm vm;
  VmProgram program;
};

struct Case {
  const char* name;
  std::vector<Instr> code;
  std::vector<uint32_t> regs;  // R0.. before
  // An index passed to vm.Register after the run.
  int reg;                     // the register checked
  uint32_t value;
  uint32_t flags;
};

TEST(FilterVmTest, SingleInstructions) {
  // Worked cases: a byte INC of 0x1FF wraps the low byte to 0 and keeps 0x100 above it. A shift of
  // 33 acts as 1, so 0x80000001 gives 2 with C from the bit shifted out. With no registers given,
  // R7 reads back as 0x40000, the size at which addresses wrap.
  const Case cases[] = {
      {"add wraps to zero: Z alone", {{ADD, false, {R(0), R(1)}}}, {0xFFFFFFFF, 1}, 0, 0, Z},
      {"add carries", {{ADD, false, {R(0), R(1)}}}, {0xFFFFFFFF, 2}, 0, 1, C},
      {"sub borrows", {{SUB, false, {R(0), R(1)}}}, {1, 2}, 0, 0xFFFFFFFF, C | S},
      {"cmp leaves the operand", {{CMP, false, {R(0), R(1)}}}, {5, 5}, 0, 5, Z},
      {"byte inc keeps the upper bytes, Z from 32 bits", {{INC, true, {R(0)}}}, {0x1FF}, 0, 0x100, 0},
      {"byte mov changes the low byte only", {{MOV, true, {R(0), R(1)}}}, {0x12345678, 0xAB}, 0, 0x123456AB, 0},
      {"byte add of two bytes", {{ADD, true, {R(0), I(0x01)}}}, {0x77FF}, 0, 0x7700, 0},
      {"byte sub below zero sets C and S", {{SUB, true, {R(0), I(1)}}}, {0x100}, 0, 0x1FF, C | S},
      {"shl by 0 takes C from bit 0", {{SHL, false, {R(0), I(0)}}}, {1}, 0, 1, C},
      {"shl by 33 shifts by 1", {{SHL, false, {R(0), I(33)}}}, {0x80000001}, 0, 2, C},
      {"shr carries the last bit out", {{SHR, false, {R(0), I(1)}}}, {3}, 0, 1, C},
      {"sar keeps the sign", {{SAR, false, {R(0), I(4)}}}, {0x80000000}, 0, 0xF8000000, S},
      {"neg of 0 is Z", {{NEG, false, {R(0)}}}, {0}, 0, 0, Z},
      {"neg sets C", {{NEG, false, {R(0)}}}, {5}, 0, 0xFFFFFFFB, C | S},
      {"xor clears C", {{XOR, false, {R(0), R(0)}}}, {7}, 0, 0, Z},
      {"test leaves the operand", {{TEST, false, {R(0), I(0x80000000)}}}, {0x80000001}, 0, 0x80000001, S},
      {"div by zero does nothing", {{DIV, false, {R(0), R(1)}}}, {17, 0}, 0, 17, 0},
      {"div is unsigned", {{DIV, false, {R(0), I(2)}}}, {0xFFFFFFFE}, 0, 0x7FFFFFFF, 0},
      {"mul keeps the low bits", {{MUL, false, {R(0), R(1)}}}, {0x10000, 0x10001}, 0, 0x10000, 0},
      {"not leaves flags", {{NOT, true, {R(0)}}}, {0x1200}, 0, 0x12FF, 0},
      {"movsx", {{MOVSX, false, {R(0), R(1)}}}, {0, 0x80}, 0, 0xFFFFFF80, 0},
      {"movzx", {{MOVZX, false, {R(0), R(1)}}}, {0, 0x1F0}, 0, 0xF0, 0},
      {"byte xchg swaps low bytes", {{XCHG, true, {R(0), R(1)}}}, {0x1111, 0x2222}, 1, 0x2211, 0},
      {"adc without carry", {{ADC, false, {R(0), R(1)}}}, {0xFFFFFFFF, 0}, 0, 0xFFFFFFFF, S},
      {"adc with carry: r equal to x sets C", {{NEG, false, {R(2)}}, {ADC, false, {R(0), R(1)}}},
       {5, 0xFFFFFFFF, 1}, 0, 5, C},
      {"sbb with carry", {{NEG, false, {R(2)}}, {SBB, false, {R(0), R(1)}}}, {5, 1, 1}, 0, 3, 0},
      {"push wraps the stack cell", {{PUSH, false, {R(0)}}, {POP, false, {R(1)}}}, {0xABCD}, 1, 0xABCD, 0},
      {"pusha/popa restore", {{PUSHA, false, {}}, {MOV, false, {R(0), I(9)}}, {POPA, false, {}}}, {3}, 0, 3, 0},
      {"popa gives back R7", {{PUSHA, false, {}}, {POPA, false, {}}}, {}, 7, 0x40000, 0},
      {"pushf/popf", {{NEG, false, {R(1)}}, {PUSHF, false, {}}, {POP, false, {R(0)}}}, {0, 1}, 0, C | S, C | S},
      {"jump below zero ends the run",
       {{MOV, false, {R(0), I(1)}}, {MOV, false, {R(0), I(2)}}, {MOV, false, {R(0), I(3)}},
        {MOV, false, {R(0), I(4)}}, {MOV, false, {R(0), I(5)}}, {JMP, false, {I(8)}}, {MOV, false, {R(0), I(6)}}},
       {}, 0, 5, 0},
      {"absolute jump past the end", {{JMP, false, {I(256 + 50)}}, {MOV, false, {R(0), I(6)}}}, {}, 0, 0, 0},
      {"call and ret", {{CALL, false, {I(2)}}, {JMP, false, {I(256 + 50)}}, {MOV, false, {R(0), I(7)}}, {RET, false, {}}},
       {}, 0, 7, 0},
  };
  // Each case gets a new Machine, so no memory, flags or program state carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.Run(Program(c.code), c.regs);
    EXPECT_EQ(m.vm.Register(c.reg), c.value);
    EXPECT_EQ(m.vm.Flags(), c.flags);
  }
}

TEST(FilterVmTest, AddressesWrapAtTheMemorySize) {
  Machine m;
  // R1 + 2 past the end is address 1; an absolute address is reduced too.
  m.Run(Program({{MOV, true, {M(1, 2), I(0x55)}}, {MOV, true, {A(0x40010), I(0x66)}}}), {0, 0x3FFFF});
  EXPECT_EQ(m.Mem()[1], 0x55);
  EXPECT_EQ(m.Mem()[0x10], 0x66);
  // A 32-bit cell at the last address runs into the spare bytes, not address 0.
  m.Mem()[0] = 0;
  m.Run(Program({{MOV, false, {A(0x3FFFF), I(0x11223344)}}}));
  // The low byte of the little-endian store lands at 0x3FFFF, and the other three bytes go past
  // the end.
  EXPECT_EQ(m.Mem()[0x3FFFF], 0x44);
  EXPECT_EQ(m.Mem()[0], 0);
  // The stack pointer is reduced on each access.
  m.Run(Program({{MOV, false, {R(7), I(0x80004)}}, {PUSH, false, {I(0xBEEF)}}}));
  EXPECT_EQ(m.Mem()[0], 0xEF);
}

TEST(FilterVmTest, WritesToAnImmediateStayInTheProgram) {
  Machine m;
  // INC on an immediate changes the value stored in the program's instruction, 5 to 6.
  m.Run(Program({{INC, false, {I(5)}}, {MOV, false, {R(0), I(0)}}}));
  VmInstr* in = m.program.Instructions();
  EXPECT_EQ(in[0].a.value, 6u);
  // A second Execute of the same program starts from the changed 6, so the write persists between
  // runs.
  m.vm.Execute(m.program);
  EXPECT_EQ(in[0].a.value, 7u);
}

TEST(FilterVmTest, TheStepBudgetDisablesTheProgram) {
  Machine m;
  // An endless loop: the output area is what the global area says, and
  // the program is a lone RET afterwards.
  m.Run(Program({{MOV, false, {A(0x3C01C), I(3)}}, {JMP, false, {I(0)}}}));
  EXPECT_EQ(m.program.outSize, 3u);
  // Once the budget is spent, instruction 0 becomes kVmRet.
  EXPECT_EQ(m.program.Instructions()[0].opcode, kVmRet);
}

TEST(FilterVmTest, OutputPlaceFromTheGlobalArea) {
  Machine m;
  // 0x3C020 gives the output offset and 0x3C01C its size, so the output is 0x10 bytes at memory
  // offset 0x100.
  m.Run(Program({{MOV, false, {A(0x3C020), I(0x100)}}, {MOV, false, {A(0x3C01C), I(0x10)}}}));
  EXPECT_EQ(m.program.outData, m.Mem() + 0x100);
  EXPECT_EQ(m.program.outSize, 0x10u);
  // Reaching the end of memory: empty output.
  m.Run(Program({{MOV, false, {A(0x3C020), I(0x3FFF0)}}, {MOV, false, {A(0x3C01C), I(0x10)}}}));
  EXPECT_EQ(m.program.outData, m.Mem());
  EXPECT_EQ(m.program.outSize, 0u);
}

TEST(FilterVmTest, DamagedProgramsAreALoneRet) {
  Machine m;
  std::vector<uint8_t> program = Program({{MOV, false, {R(0), I(9)}}});
  // Byte 0 must equal the XOR of the other bytes, as the static-data test builds it, so flipping
  // one of its bits breaks the check.
  program[0] ^= 1;
  const std::vector<std::vector<uint8_t>> damaged = {program, {0}, {}};
  for (const std::vector<uint8_t>& bytes : damaged) {
    // A checksum mismatch, a single byte and no bytes all still succeed, each giving a program
    // that is just RET.
    EXPECT_TRUE(m.vm.Prepare(bytes.data(), uint32_t(bytes.size()), m.program));
    ASSERT_EQ(m.program.cmds.Count(), 1u);
    EXPECT_EQ(m.program.cmds[0].opcode, kVmRet);
  }
  // One byte over kMaxProgramSize makes Prepare fail, and the program from the previous Prepare
  // stays in place.
  std::vector<uint8_t> tooLong(FilterVm::kMaxProgramSize + 1, 0);
  EXPECT_FALSE(m.vm.Prepare(tooLong.data(), uint32_t(tooLong.size()), m.program));
  EXPECT_EQ(m.program.cmds.Count(), 1u);
}

TEST(FilterVmTest, StaticDataFollowsTheGlobalData) {
  testing::BitWriter w;
  // This byte is a placeholder for the checksum.
  w.Put(0, 8);
  // A set bit says static data follows, and PutNumber(2) gives its length as the number plus one:
  // three bytes.
  w.Put(1, 1);
  PutNumber(w, 2);  // three bytes
  for (uint32_t b : {0xA1, 0xA2, 0xA3}) w.Put(b, 8);
  std::vector<uint8_t> bytes = w.Bytes();
  // XOR of all later bytes, so the checksum check passes.
  for (size_t i = 1; i < bytes.size(); i++) bytes[0] ^= bytes[i];
  Machine m;
  m.vm.Prepare(bytes.data(), uint32_t(bytes.size()), m.program);
  // Global data of 0x40 zeroed bytes ends at 0x3C040, which is where the static bytes are
  // expected.
  m.program.globalData.Resize(0x40);
  memset(m.program.globalData.Data(), 0, 0x40);
  m.vm.Execute(m.program);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Mem()) + 0x3C040, 3), "\xA1\xA2\xA3");
}

}  // namespace
}  // namespace tev
