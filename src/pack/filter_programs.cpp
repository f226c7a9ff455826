#include "pack/filter_programs.h"

#include <stdexcept>
#include <string>

#include "crypt/crc32.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace tev {

namespace {

struct Arg {
  enum Kind { kNone, kRegister, kImmediate, kMemory, kLabel } kind = kNone;
  uint32_t value = 0;  // register number, immediate, label
  uint32_t base = 0;
};

// A program as a string of bits, most significant first, with a small
// assembler: instructions are appended in order and jump targets name
// instruction indices through labels.
class ProgramBits {
 public:
  static Arg Reg(uint32_t r) { return {Arg::kRegister, r, 0}; }
  static Arg Imm(uint32_t v) { return {Arg::kImmediate, v, 0}; }
  static Arg Mem(uint32_t r, uint32_t base = 0) { return {Arg::kMemory, r, base}; }
  static Arg To(int label) { return {Arg::kLabel, uint32_t(label), 0}; }

  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bits_.push_back(uint8_t((value >> i) & 1));
  }
  size_t Size() const { return bits_.size(); }

  int NewLabel() {
    labels_.push_back(-1);
    return int(labels_.size()) - 1;
  }
  void Bind(int label) { labels_[size_t(label)] = int(instructions_.size()); }
  void Op(VmOpcode op, Arg a = {}, Arg b = {}, bool byteMode = false) { instructions_.push_back({op, byteMode, a, b}); }

  // Encodes the instructions after what was put so far.
  void Assemble() {
    for (size_t i = 0; i < instructions_.size(); i++) {
      const Instruction& in = instructions_[i];
      if (in.op < 8) {
        Put(in.op, 4);
      } else {
        Put(in.op + 24u, 6);
      }
      const VmOpcodeInfo& info = kVmOpcodes[in.op];
      if (info.byteMode) Put(in.byteMode ? 1 : 0, 1);
      if (info.operands > 0) Operand(in.a, in.byteMode, int(i));
      if (info.operands > 1) Operand(in.b, in.byteMode, int(i));
    }
  }

  // Padded with zero bits to whole bytes.
  std::vector<uint8_t> Bytes(size_t byteCount) const {
    std::vector<uint8_t> bytes(byteCount, 0);
    if (bits_.size() > byteCount * 8) throw std::logic_error("filter program too long: " + std::to_string(bits_.size()));
    for (size_t i = 0; i < bits_.size(); i++)
      if (bits_[i]) bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    return bytes;
  }

 private:
  struct Instruction {
    VmOpcode op;
    bool byteMode;
    Arg a, b;
  };

  void Operand(const Arg& arg, bool byteMode, int index) {
    auto put = [this](uint32_t v, int n) { Put(v, n); };
    switch (arg.kind) {
      case Arg::kRegister: Put(8 | arg.value, 4); break;
      case Arg::kImmediate:
        Put(0, 2);
        if (byteMode) {
          Put(arg.value, 8);
        } else {
          PutVarNumber(put, arg.value);
        }
        break;
      case Arg::kMemory:
        if (arg.base == 0) {
          Put(2, 3);
          Put(arg.value, 3);
        } else {
          Put(6, 4);
          Put(arg.value, 3);
          PutVarNumber(put, arg.base);
        }
        break;
      case Arg::kLabel: {
        // Short displacements from the jump, else the absolute index + 256.
        int target = labels_[arg.value];
        int d = target - index;
        uint32_t v = d >= 0 && d <= 7      ? uint32_t(d)
                     : d >= -8 && d < 0    ? uint32_t(d + 16)
                     : d >= 8 && d <= 127  ? uint32_t(d + 8)
                     : d >= -128 && d < -8 ? uint32_t(d + 264)
                                           : uint32_t(target + 256);
        Put(0, 2);
        PutVarNumber(put, v);
        break;
      }
      case Arg::kNone: break;
    }
  }

  std::vector<uint8_t> bits_;
  std::vector<int> labels_;
  std::vector<Instruction> instructions_;
};

uint32_t Crc(const std::vector<uint8_t>& bytes) {
  BuildCrc32Table();
  return UpdateCrc32(0xFFFFFFFF, bytes.data(), uint32_t(bytes.size())) ^ 0xFFFFFFFF;
}

// The first byte is the XOR of all the others.
void SetChecksum(std::vector<uint8_t>& bytes) {
  uint8_t sum = 0;
  for (size_t i = 1; i < bytes.size(); i++) sum ^= bytes[i];
  bytes[0] = sum;
}

void SetBit(std::vector<uint8_t>& bytes, size_t bit, bool on) {
  uint8_t mask = uint8_t(0x80 >> (bit % 8));
  bytes[bit / 8] = on ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask;
}

// Chooses the free bits (up to 63 of them, at least 32) so that the
// program's CRC-32 is `target`. With the checksum byte kept right, the CRC-32
// is an affine function of those bits: one solve over GF(2) finds them.
void SteerCrc(std::vector<uint8_t>& bytes, const std::vector<size_t>& freeBits, uint32_t target) {
  const size_t n = freeBits.size();
  for (size_t bit : freeBits) SetBit(bytes, bit, false);
  SetChecksum(bytes);
  const uint32_t base = Crc(bytes);
  std::vector<uint32_t> columns(n);
  for (size_t j = 0; j < n; j++) {
    std::vector<uint8_t> probe = bytes;
    SetBit(probe, freeBits[j], true);
    SetChecksum(probe);
    columns[j] = Crc(probe) ^ base;
  }
  // One row per CRC bit: the coefficients of the free bits, the wanted value in bit 63.
  constexpr int kValueBit = 63;
  uint64_t rows[32];
  const uint32_t want = target ^ base;
  for (int r = 0; r < 32; r++) {
    uint64_t row = uint64_t((want >> r) & 1) << kValueBit;
    for (size_t j = 0; j < n; j++) row |= uint64_t((columns[j] >> r) & 1) << j;
    rows[r] = row;
  }
  std::vector<int> pivotRow(n, -1);
  int rank = 0;
  for (size_t col = 0; col < n && rank < 32; col++) {
    int pivot = rank;
    while (pivot < 32 && !((rows[pivot] >> col) & 1)) pivot++;
    if (pivot == 32) continue;
    std::swap(rows[rank], rows[pivot]);
    for (int r = 0; r < 32; r++)
      if (r != rank && ((rows[r] >> col) & 1)) rows[r] ^= rows[rank];
    pivotRow[col] = rank++;
  }
  if (rank < 32) throw std::logic_error("filter program CRC cannot be steered");
  // Free bits without a pivot stay 0.
  for (size_t j = 0; j < n; j++)
    SetBit(bytes, freeBits[j], pivotRow[j] >= 0 && ((rows[pivotRow[j]] >> kValueBit) & 1));
  SetChecksum(bytes);
}

std::vector<size_t> BitRange(size_t first, size_t count) {
  std::vector<size_t> bits(count);
  for (size_t i = 0; i < count; i++) bits[i] = first + i;
  return bits;
}

// Checksum byte, then four bytes of static data that steer the CRC-32; the
// code follows. Returns where the steering bits start.
size_t StartProgram(ProgramBits& p) {
  p.Put(0, 8);
  p.Put(1, 1);
  PutVarNumber([&p](uint32_t v, int n) { p.Put(v, n); }, 3);
  size_t steering = p.Size();
  p.Put(0, 32);
  return steering;
}

// The call transform, of E8 operands alone or of E8 and E9 ones.
std::vector<uint8_t> CallProgram(bool withE9) {
  using P = ProgramBits;
  P p;
  size_t steering = StartProgram(p);
  // R0 position, R1 zero, R2 scratch, R3 the global area, R4 block length,
  // R5 the 32-bit operand, R6 the block's file position. Our records leave
  // R0 and R1 at 0; there is no room to clear them.
  int end = p.NewLabel(), loop = p.NewLabel(), negative = p.NewLabel(), next = p.NewLabel();
  // Blocks from the global area's start on are left alone. The E8 program
  // has no room for the test: our regions are far shorter.
  if (withE9) {
    p.Op(kVmCmp, P::Reg(4), P::Reg(3));
    p.Op(kVmJae, P::To(end));
  }
  p.Op(kVmSub, P::Reg(4), P::Imm(4));  // the last four bytes start no operand
  p.Op(kVmJbe, P::To(end));
  p.Bind(loop);
  p.Op(kVmCmp, P::Reg(0), P::Reg(4));
  p.Op(kVmJae, P::To(end));
  p.Op(kVmMov, P::Reg(2), P::Mem(0), true);
  p.Op(kVmInc, P::Reg(0));
  if (withE9) {
    p.Op(kVmSub, P::Reg(2), P::Imm(0xE8), true);  // 0xE8 and 0xE9 become 0 and 1
    p.Op(kVmCmp, P::Reg(2), P::Imm(1), true);
    p.Op(kVmJa, P::To(loop));
  } else {
    p.Op(kVmCmp, P::Reg(2), P::Imm(0xE8), true);
    p.Op(kVmJnz, P::To(loop));
  }
  p.Op(kVmMov, P::Reg(5), P::Mem(0));
  p.Op(kVmMov, P::Reg(2), P::Reg(0));
  p.Op(kVmAdd, P::Reg(2), P::Reg(6));  // the operand's file offset
  p.Op(kVmCmp, P::Reg(5), P::Reg(1));
  p.Op(kVmJs, P::To(negative));
  p.Op(kVmCmp, P::Mem(0, 3), P::Reg(1), true);  // at least 0x1000000: left alone
  p.Op(kVmJnz, P::To(next));
  p.Op(kVmSub, P::Reg(5), P::Reg(2));
  p.Op(kVmMov, P::Mem(0), P::Reg(5));
  p.Op(kVmJmp, P::To(next));
  p.Bind(negative);
  p.Op(kVmAdd, P::Reg(2), P::Reg(5));  // before the file's start: left alone
  p.Op(kVmJs, P::To(next));
  p.Op(kVmInc, P::Mem(0, 3), {}, true);  // + 0x1000000
  p.Bind(next);
  p.Op(kVmAdd, P::Reg(0), P::Imm(4));
  p.Op(kVmJmp, P::To(loop));
  p.Bind(end);
  p.Op(kVmRet);
  p.Assemble();
  // The bits after the final RET are never run: they steer too.
  const size_t length = withE9 ? 57 : 53;
  std::vector<size_t> freeBits = BitRange(steering, 32);
  for (size_t bit = p.Size(); bit < length * 8; bit++) freeBits.push_back(bit);
  std::vector<uint8_t> bytes = p.Bytes(length);
  SteerCrc(bytes, freeBits, withE9 ? 0x3CD7E57E : 0xAD576887);
  return bytes;
}

// Static data only: the whole program is skipped as data when interpreted.
std::vector<uint8_t> DeltaProgram() {
  ProgramBits p;
  p.Put(0, 8);
  p.Put(1, 1);
  PutVarNumber([&p](uint32_t v, int n) { p.Put(v, n); }, 255);
  size_t steering = p.Size();
  std::vector<uint8_t> bytes = p.Bytes(29);
  SteerCrc(bytes, BitRange(steering, 48), 0x0E06077D);
  return bytes;
}

}  // namespace

const std::vector<uint8_t>& StandardProgramBytes(uint32_t filter) {
  static const std::vector<uint8_t> e8 = CallProgram(false);
  static const std::vector<uint8_t> e8e9 = CallProgram(true);
  static const std::vector<uint8_t> delta = DeltaProgram();
  if (filter == kFilterE8) return e8;
  if (filter == kFilterE8E9) return e8e9;
  if (filter == kFilterDelta) return delta;
  throw std::invalid_argument("no program for this filter");
}

}  // namespace tev
