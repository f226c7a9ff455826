/*
 * Runs the filter programs that come with filter records. Prepare first checks a program's XOR
 * checksum byte. If the program's length and CRC-32 match a known program, it stores a single
 * STANDARD instruction for the built-in filter; otherwise it decodes the bit-packed instructions
 * into a list that always ends in RET. Execute loads the registers and the global and static data
 * into the machine's memory, then Run steps through the list until control leaves it or the step
 * budget runs out. The output region is then read back from two words of the global area. Memory
 * is allocated once by EnsureMemory and keeps its contents between runs.
 */
#include "unpack/filter_vm.h"

#include "base/memory.h"
#include "crypt/crc32.h"
#include "report/report.h"
#include "unpack/standard_filters.h"

// Register cells are read and written through byte pointers like memory, so
// that byte mode changes a register's low byte only.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the machine's cells are little-endian");

namespace tev {

// Indexed by opcode number, so entries must follow VmOpcode's order. Prepare reads from an entry
// how many operands follow, whether a byte-mode bit comes first, and whether an immediate first
// operand is a jump target to be converted.
const VmOpcodeInfo kVmOpcodes[kVmOpcodeCount] = {
    {2, true, false},  {2, true, false},  {2, true, false},  {2, true, false},   // MOV CMP ADD SUB
    {1, false, true},  {1, false, true},  {1, true, false},  {1, true, false},   // JZ JNZ INC DEC
    {1, false, true},  {2, true, false},  {2, true, false},  {2, true, false},   // JMP XOR AND OR
    {2, true, false},  {1, false, true},  {1, false, true},  {1, false, true},   // TEST JS JNS JB
    {1, false, true},  {1, false, true},  {1, false, true},  {1, false, false},  // JBE JA JAE PUSH
    {1, false, false}, {1, false, true},  {0, false, false}, {1, true, false},   // POP CALL RET NOT
    {2, true, false},  {2, true, false},  {2, true, false},  {1, true, false},   // SHL SHR SAR NEG
    {0, false, false}, {0, false, false}, {0, false, false}, {0, false, false},  // PUSHA POPA PUSHF POPF
    {2, false, false}, {2, false, false}, {2, true, false},  {2, true, false},   // MOVZX MOVSX XCHG MUL
    {2, true, false},  {2, true, false},  {2, true, false},  {0, false, false},  // DIV ADC SBB PRINT
    {1, false, false},                                                           // STANDARD
};

namespace {

constexpr uint32_t kFlagC = 1;
constexpr uint32_t kFlagZ = 2;
// The sign flag sits at bit 31 so that ResultFlags can copy a result's top bit straight in.
constexpr uint32_t kFlagS = 0x80000000u;

// A fresh instruction (a return), copied from read-only data.
constexpr VmInstr kReturn{};

// A known program's byte length and finished CRC-32, with the built-in filter number returned for
// it.
struct StandardProgram {
  uint32_t length;
  uint32_t crc;
  uint32_t filter;
};

constexpr StandardProgram kStandardPrograms[] = {
    {53, 0xAD576887, kFilterE8},     {57, 0x3CD7E57E, kFilterE8E9},  {120, 0x3769893F, kFilterItanium},
    {29, 0x0E06077D, kFilterDelta},  {149, 0x1C2C5DC8, kFilterRgb},  {216, 0xBC85E701, kFilterAudio},
    {40, 0x46B9C560, kFilterUpcase},
};

// Byte copies allow unaligned addresses in memory and in operand cells.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  MemCopy(&v, p, 4);
  return v;
}

inline void Store32(uint8_t* p, uint32_t v) { MemCopy(p, &v, 4); }

// Z alone for a zero result, else the sign bit and the carry as given.
inline uint32_t ResultFlags(uint32_t r, bool carry) { return r == 0 ? kFlagZ : (r & kFlagS) | (carry ? kFlagC : 0); }

}  // namespace

// The CRC is computed only for entries whose length matches, starting from all ones and inverted
// at the end; if no entry matches, the result is 0.
uint32_t StandardFilterOf(const uint8_t* code, uint32_t length) {
  for (const StandardProgram& p : kStandardPrograms) {
    if (p.length != length) continue;
    BuildCrc32Table();
    if ((UpdateCrc32(0xFFFFFFFF, code, length) ^ 0xFFFFFFFF) == p.crc) return p.filter;
  }
  return 0;
}

FilterVm::~FilterVm() { MemFree(mem); }

// Zeroed only when first allocated, so later runs see what earlier ones left outside the areas
// they load.
void FilterVm::EnsureMemory() {
  if (mem) return;
  // Four spare bytes: a 32-bit access at the last address stays inside.
  mem = static_cast<uint8_t*>(MemAlloc(kVmMemSize + 4));
  if (!mem) ReportMemoryError();
  MemSet(mem, 0, kVmMemSize + 4);
}

void FilterVm::SetMemory(uint32_t address, const uint8_t* bytes, uint32_t count) {
  // A source already at the destination (bytes taken from Memory()) needs no copy. The count is
  // cut at the memory's end: address kVmMemSize - 2 with count 10 copies 2 bytes.
  if (count == 0 || address >= kVmMemSize || mem + address == bytes) return;
  if (count > kVmMemSize - address) count = kVmMemSize - address;
  MemMove(mem + address, bytes, count);
}

// Encoding: 1 gives a register (3 bits); 00 gives an immediate (8 bits in byte mode, else a
// variable number); 010 gives [reg]; 0110 gives [reg + base]; 0111 gives an absolute base through
// register 8. Base stays 0 for [reg] because the instruction was reset to kReturn.
void FilterVm::ParseOperand(VmOperand& op, bool byteMode) {
  if (parser.ReadBits(1)) {
    op.kind = VmOperand::kRegister;
    op.reg = static_cast<uint8_t>(parser.ReadBits(3));
  } else if (parser.ReadBits(1) == 0) {
    op.kind = VmOperand::kImmediate;
    op.value = byteMode ? parser.ReadBits(8) : ReadVarNumber(parser);
  } else {
    op.kind = VmOperand::kMemory;
    if (parser.ReadBits(1) == 0) {
      op.reg = static_cast<uint8_t>(parser.ReadBits(3));
    } else if (parser.ReadBits(1) == 0) {
      op.reg = static_cast<uint8_t>(parser.ReadBits(3));
      op.base = ReadVarNumber(parser);
    } else {
      op.reg = 8;
      op.base = ReadVarNumber(parser);
    }
  }
}

bool FilterVm::Prepare(const uint8_t* code, uint32_t length, VmProgram& program) {
  program.cmds.Resize(0);
  program.staticData.Clear();
  // Too long still yields a lone RET, but the false result marks the program as damaged.
  bool parsable = length <= kMaxProgramSize;
  uint8_t checksum = 0;
  for (uint32_t i = 1; i < length; i++) checksum ^= code[i];
  // Byte 0 must equal the XOR of all later bytes; an empty program fails here and gets only the
  // final RET.
  if (parsable && length > 0 && checksum == code[0]) {
    if (uint32_t standard = StandardFilterOf(code, length)) {
      program.cmds.Grow(1);
      VmInstr& in = program.cmds[0];
      in = kReturn;
      in.opcode = kVmStandard;
      in.a.value = standard;
    } else {
      parser.Load(code, static_cast<int>(length));
      const int end = static_cast<int>(length);
      // Skips the checksum byte.
      parser.SkipBits(8);
      if (parser.ReadBits(1)) {
        // The stored count is one less than the byte count; reading stops early at the program's
        // end.
        uint32_t count = ReadVarNumber(parser) + 1;
        for (uint32_t i = 0; i < count && parser.pos < end; i++)
          program.staticData.PushByte(static_cast<uint8_t>(parser.ReadBits(8)));
      }
      // Bits a last instruction wants beyond the program read as zeros.
      while (parser.pos < end) {
        uint32_t index = static_cast<uint32_t>(program.cmds.Count());
        program.cmds.Grow(1);
        VmInstr& in = program.cmds[index];
        in = kReturn;
        // A leading 0 bit means a 4-bit opcode (0..15); otherwise 6 bits starting with 1 (32..63)
        // are shifted down to 8..39. For example, 100000 (32) gives 8, JMP. STANDARD is never
        // decoded here.
        uint32_t op = (parser.PeekBits16() & 0x8000) == 0 ? parser.ReadBits(4) : parser.ReadBits(6) - 24;
        in.opcode = static_cast<uint8_t>(op);
        const VmOpcodeInfo& info = kVmOpcodes[op];
        if (info.byteMode) in.byteMode = parser.ReadBits(1) != 0;
        if (info.operands > 0) ParseOperand(in.a, in.byteMode);
        if (info.operands > 1) ParseOperand(in.b, in.byteMode);
        // Values of 256 and up are absolute indexes (v - 256). Smaller ones are offsets from this
        // instruction: 0..7 stay 0..7, 8..15 become -8..-1, 16..135 become 8..127, and 136..255
        // become -128..-9. For example, v = 10 at index 9 gives 9 - 6 = 3.
        if (info.relativeTarget && in.a.kind == VmOperand::kImmediate) {
          uint32_t v = in.a.value;
          if (v >= 256) {
            in.a.value = v - 256;
          } else {
            uint32_t d = v >= 136 ? v - 264 : v >= 16 ? v - 8 : v >= 8 ? v - 16 : v;
            in.a.value = index + d;
          }
        }
      }
    }
  }
  // Every list ends in RET, so a damaged or empty program still runs and stops at once.
  program.cmds.Grow(1);
  program.cmds[program.cmds.Count() - 1] = kReturn;
  return parsable;
}

// Memory addresses wrap through the mask, and the four spare bytes cover a 32-bit access at the
// last address. An immediate's cell is the instruction's own value field, so a write to it changes
// the stored instruction.
inline uint8_t* FilterVm::Cell(VmOperand& op) {
  switch (op.kind) {
    case VmOperand::kRegister: return reinterpret_cast<uint8_t*>(&R[op.reg]);
    case VmOperand::kImmediate: return reinterpret_cast<uint8_t*>(&op.value);
    default: return mem + ((R[op.reg] + op.base) & kVmMemMask);
  }
}

void FilterVm::Execute(VmProgram& program) {
  EnsureMemory();
  for (int i = 0; i < 7; i++) R[i] = program.initR[i];
  // The stack starts empty at the memory's end; RET treats R7 at or above it as the end of the
  // program.
  R[7] = kVmMemSize;
  R[8] = 0;
  flags = 0;
  uint32_t globalSize = static_cast<uint32_t>(program.globalData.Count());
  if (globalSize > kVmGlobalSize) globalSize = kVmGlobalSize;
  SetMemory(kVmGlobalAddr, program.globalData.Data(), globalSize);
  uint32_t staticSize = static_cast<uint32_t>(program.staticData.Count());
  // Static data goes right after the global data and is cut so that both fit in the global area.
  if (staticSize > kVmGlobalSize - globalSize) staticSize = kVmGlobalSize - globalSize;
  SetMemory(kVmGlobalAddr + globalSize, program.staticData.Data(), staticSize);

  VmInstr* cmds = program.Instructions();
  // Once the budget runs out, the list's first instruction becomes RET, so later runs of the same
  // list stop at once.
  if (!Run(cmds, program.InstructionCount())) cmds[0] = kReturn;

  uint32_t start = Load32(mem + kVmOutStartAddr) & kVmMemMask;
  uint32_t size = Load32(mem + kVmOutLengthAddr) & kVmMemMask;
  // The region must end before the memory does, otherwise it is empty: start 0x3F000 with size
  // 0x1000 reaches 0x40000 and gives 0, 0.
  if (start + size >= kVmMemSize) start = size = 0;
  program.outData = mem + start;
  program.outSize = size;
}

// One handler per instruction; every transfer of control checks the budget
// and whether the target leaves the list (which ends the run).
bool FilterVm::Run(VmInstr* cmds, uint32_t count) {
  uint32_t steps = 0;
  uint32_t ip = 0;
  for (;;) {
    VmInstr& in = cmds[ip];
    const bool bm = in.byteMode;
    // Operands an instruction lacks default to immediates, so their cells point harmlessly at the
    // unused value field.
    uint8_t* a = Cell(in.a);
    uint8_t* b = Cell(in.b);
    // In byte mode only the low byte of the cell is read or written, which for a register is its
    // least significant byte.
    auto get = [bm](const uint8_t* cell) { return bm ? cell[0] : Load32(cell); };
    auto set = [bm](uint8_t* cell, uint32_t v) {
      if (bm) {
        cell[0] = static_cast<uint8_t>(v);
      } else {
        Store32(cell, v);
      }
    };
    auto stack = [this] { return mem + (R[7] & kVmMemMask); };
    uint32_t target = 0;
    bool jump = false;
    switch (in.opcode) {
      case kVmMov: set(a, get(b)); break;
      case kVmCmp: {
        uint32_t x = get(a), r = x - get(b);
        // The carry is a borrow: x = 3, b = 5 gives r = 0xFFFFFFFE > 3, so C is set.
        flags = ResultFlags(r, r > x);
        break;
      }
      case kVmAdd: {
        uint32_t x = get(a), r = x + get(b);
        flags = ResultFlags(r, r < x);
        set(a, r);
        break;
      }
      case kVmSub: {
        uint32_t x = get(a), r = x - get(b);
        flags = ResultFlags(r, r > x);
        set(a, r);
        break;
      }
      case kVmAdc: {
        uint32_t x = get(a), carry = flags & kFlagC, r = x + get(b) + carry;
        // If r equals x while a carry came in, then b plus the carry wrapped by exactly 2^32 (b =
        // 0xFFFFFFFF), so the carry is set.
        flags = ResultFlags(r, r < x || (r == x && carry));
        set(a, r);
        break;
      }
      case kVmSbb: {
        uint32_t x = get(a), carry = flags & kFlagC, r = x - get(b) - carry;
        flags = ResultFlags(r, r > x || (r == x && carry));
        set(a, r);
        break;
      }
      case kVmInc: {
        uint32_t r = get(a) + 1;
        // INC and DEC always clear the carry.
        flags = ResultFlags(r, false);
        set(a, r);
        break;
      }
      case kVmDec: {
        uint32_t r = get(a) - 1;
        flags = ResultFlags(r, false);
        set(a, r);
        break;
      }
      case kVmXor: {
        uint32_t r = get(a) ^ get(b);
        flags = ResultFlags(r, false);
        set(a, r);
        break;
      }
      case kVmAnd: {
        uint32_t r = get(a) & get(b);
        flags = ResultFlags(r, false);
        set(a, r);
        break;
      }
      case kVmOr: {
        uint32_t r = get(a) | get(b);
        flags = ResultFlags(r, false);
        set(a, r);
        break;
      }
      case kVmTest: flags = ResultFlags(get(a) & get(b), false); break;
      case kVmNeg: {
        uint32_t r = 0u - get(a);
        // The carry is set for any nonzero result; a zero result gives Z alone.
        flags = ResultFlags(r, true);
        set(a, r);
        break;
      }
      case kVmNot: set(a, ~get(a)); break;
      case kVmShl: {
        uint32_t x = get(a), n = get(b);
        uint32_t r = x << (n & 31);
        // The carry is the last bit shifted out. For x = 0xC0000000 and n = 1, x << 0 has its top
        // bit set, so C and S are both set.
        flags = ResultFlags(r, ((x << ((n - 1) & 31)) & 0x80000000u) != 0);
        set(a, r);
        break;
      }
      case kVmShr: {
        uint32_t x = get(a), n = get(b);
        uint32_t r = x >> (n & 31);
        flags = ResultFlags(r, ((x >> ((n - 1) & 31)) & 1) != 0);
        set(a, r);
        break;
      }
      case kVmSar: {
        uint32_t x = get(a), n = get(b);
        uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(x) >> (n & 31));
        flags = ResultFlags(r, ((x >> ((n - 1) & 31)) & 1) != 0);
        set(a, r);
        break;
      }
      // MUL and DIV leave the flags alone; dividing by zero leaves the destination unchanged.
      case kVmMul: set(a, get(a) * get(b)); break;
      case kVmDiv: {
        uint32_t divisor = get(b);
        if (divisor != 0) set(a, get(a) / divisor);
        break;
      }
      case kVmXchg: {
        uint32_t x = get(a);
        set(a, get(b));
        set(b, x);
        break;
      }
      // Always writes 32 bits, whatever byte mode says, taking only the source's low byte.
      case kVmMovzx: Store32(a, b[0]); break;
      case kVmMovsx: Store32(a, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b[0])))); break;
      case kVmJz: jump = (flags & kFlagZ) != 0; break;
      case kVmJnz: jump = (flags & kFlagZ) == 0; break;
      case kVmJs: jump = (flags & kFlagS) != 0; break;
      case kVmJns: jump = (flags & kFlagS) == 0; break;
      case kVmJb: jump = (flags & kFlagC) != 0; break;
      case kVmJbe: jump = (flags & (kFlagC | kFlagZ)) != 0; break;
      case kVmJa: jump = (flags & (kFlagC | kFlagZ)) == 0; break;
      case kVmJae: jump = (flags & kFlagC) == 0; break;
      case kVmJmp: jump = true; break;
      case kVmPush:
        R[7] -= 4;
        Store32(stack(), Load32(a));
        break;
      case kVmPop:
        Store32(a, Load32(stack()));
        R[7] += 4;
        break;
      case kVmCall:
        R[7] -= 4;
        Store32(stack(), ip + 1);
        jump = true;
        break;
      case kVmRet:
        // Returning with an empty stack, or to an index outside the list, ends the run
        // successfully.
        if (R[7] >= kVmMemSize) return true;
        target = Load32(stack());
        if (target >= count) return true;
        if (++steps >= kVmStepBudget) return false;
        R[7] += 4;
        ip = target;
        continue;
      case kVmPusha: {
        uint32_t sp = R[7];
        // R0 goes at sp-4 and R7 (the old sp) at sp-32, where R7 then points. POPA reads them back
        // in mirror order, so R7 regains the old value saved at its own address.
        for (int i = 0; i < 8; i++) Store32(mem + ((sp - 4 * (i + 1)) & kVmMemMask), R[i]);
        R[7] = sp - 32;
        break;
      }
      case kVmPopa: {
        uint32_t sp = R[7];
        for (int i = 0; i < 8; i++) R[7 - i] = Load32(mem + ((sp + 4 * i) & kVmMemMask));
        break;
      }
      case kVmPushf:
        R[7] -= 4;
        Store32(stack(), flags);
        break;
      case kVmPopf:
        flags = Load32(stack());
        R[7] += 4;
        break;
      case kVmStandard: RunStandardFilter(in.a.value, mem, R); break;
      default: break;  // PRINT
    }
    // Running past the last instruction ends the run successfully.
    if (!jump) {
      steps++;
      if (++ip >= count) return true;
      continue;
    }
    // The target comes from operand a's cell: an index already converted by Prepare, or a value
    // held in a register or in memory.
    target = Load32(a);
    if (target >= count) return true;
    if (++steps >= kVmStepBudget) return false;
    ip = target;
  }
}

}  // namespace tev
