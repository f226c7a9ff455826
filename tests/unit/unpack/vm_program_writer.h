// Filter programs assembled bit by bit for the tests, straight from the
// instruction encoding, apart from the builder's assembler.
#pragma once
#include <cstdint>
#include <vector>

#include "unpack/lz_stream_writer.h"

namespace tev::testing::vm {

// One operand of an instruction. The kind picks the bit pattern Program writes. reg is the
// register number for kReg and kMem. value holds the immediate, the base added to the register for
// kMem, or the address for kAbs.
struct Operand {
  enum Kind { kReg, kImm, kMem, kAbs } kind;
  uint32_t reg;
  uint32_t value;  // immediate, base or address
};
inline Operand R(uint32_t n) { return {Operand::kReg, n, 0}; }
inline Operand I(uint32_t v) { return {Operand::kImm, 0, v}; }
// M with the default base of 0 writes the shorter memory form, with no number after the register.
inline Operand M(uint32_t n, uint32_t base = 0) { return {Operand::kMem, n, base}; }
inline Operand A(uint32_t address) { return {Operand::kAbs, 0, address}; }

struct Instr {
  int op;
  bool byteMode;
  std::vector<Operand> operands;
};

// A linear search of the opcodes that carry one byte-mode bit after the opcode. Other opcodes get
// no such bit, even when Instr.byteMode is set.
inline bool HasByteMode(int op) {
  static const int kOps[] = {0, 1, 2, 3, 6, 7, 9, 10, 11, 12, 23, 24, 25, 26, 27, 34, 35, 36, 37, 38};
  for (int o : kOps)
    if (o == op) return true;
  return false;
}

// A 2-bit tag picks how many value bits follow: 4, 8, 16 or 32. For example, 300 is written as tag
// 2 then 16 bits, and 0x12345 as tag 3, then 0x0001, then 0x2345.
inline void PutNumber(testing::BitWriter& w, uint32_t v) {
  if (v < 16) {
    w.Put(0, 2), w.Put(v, 4);
  } else if (v < 256) {
    w.Put(1, 2), w.Put(v, 8);
  } else if (v < 0x10000) {
    w.Put(2, 2), w.Put(v, 16);
  } else {
    w.Put(3, 2), w.Put(v >> 16, 16), w.Put(v & 0xFFFF, 16);
  }
}

inline std::vector<uint8_t> Program(const std::vector<Instr>& code) {
  testing::BitWriter w;
  w.Put(0, 8);  // checksum, set below
  w.Put(0, 1);  // no static data
  for (const Instr& in : code) {
    // Opcodes below 8 take 4 bits; the rest take 6 bits with 24 added, so JMP (8) goes out as 32.
    if (in.op < 8) {
      w.Put(in.op, 4);
    } else {
      w.Put(in.op + 24, 6);
    }
    if (HasByteMode(in.op)) w.Put(in.byteMode, 1);
    for (const Operand& o : in.operands) {
      switch (o.kind) {
        // Register operands take 4 bits with the top bit set, which leaves 3 bits for the register
        // number (0 to 7).
        case Operand::kReg: w.Put(8 | o.reg, 4); break;
        case Operand::kImm:
          w.Put(0, 2);
          // Byte mode writes the immediate as 8 raw bits instead of a tagged number. Any higher
          // bits of the value are left to BitWriter::Put.
          if (in.byteMode) {
            w.Put(o.value, 8);
          } else {
            PutNumber(w, o.value);
          }
          break;
        case Operand::kMem:
          if (o.value == 0) {
            w.Put(2, 3), w.Put(o.reg, 3);
          } else {
            w.Put(6, 4), w.Put(o.reg, 3), PutNumber(w, o.value);
          }
          break;
        case Operand::kAbs: w.Put(7, 4), PutNumber(w, o.value); break;
      }
    }
  }
  std::vector<uint8_t> bytes = w.Bytes();
  // Byte 0 was written as zero, so after this loop it holds the XOR of every byte that follows it.
  for (size_t i = 1; i < bytes.size(); i++) bytes[0] ^= bytes[i];
  return bytes;
}

// Opcode numbers follow the order of declaration: MOV is 0, JMP 8, SBB 38.
enum { MOV, CMP, ADD, SUB, JZ, JNZ, INC, DEC, JMP, XOR, AND, OR, TEST, JS, JNS, JB, JBE, JA, JAE, PUSH, POP,
       CALL, RET, NOT, SHL, SHR, SAR, NEG, PUSHA, POPA, PUSHF, POPF, MOVZX, MOVSX, XCHG, MUL, DIV, ADC, SBB };

// Adds 1 to every byte of the block, in place (R0 starts at 0, R4 is the length).
inline std::vector<uint8_t> IncrementProgram() {
  // A loop that stops once R0 is at least R4, otherwise increments the byte at [R0] and R0, then
  // jumps back. The jump targets are written as plain immediates.
  return Program({{CMP, false, {R(0), R(4)}},
                  {JAE, false, {I(4)}},
                  {INC, true, {M(0)}},
                  {INC, false, {R(0)}},
                  {JMP, false, {I(12)}}});
}

}  // namespace tev::testing::vm
