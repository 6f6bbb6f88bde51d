// Random instructions from the opcode table: see instruction_stream.h.
#include "support/instruction_stream.h"

#include <iterator>

using opcodes::Form;
using opcodes::Row;

// The state moves by a fixed step and the mixing works on a copy, so a seed always gives the same
// sequence. The result is bits 16 to 47 of the mixed word.
uint32_t Rng::U32() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return uint32_t((z ^ (z >> 31)) >> 16);
}

uint32_t Rng::Value(uint32_t ram_bytes) {
  static const uint32_t kEdges[] = {0, 1, 2, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x10000,
                                    0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};
  // Cases 3 to 5 share the default, so half of the values fall inside RAM and a sixth goes to each
  // other kind. ram_bytes must not be 0, as Below divides by it.
  switch (Below(6)) {
    case 0: return U32();
    case 1: return kEdges[Below(std::size(kEdges))];
    case 2: return Below(0x100);
    default: return Below(ram_bytes);
  }
}

// Bytes go out in the order the processor reads them: prefixes, opcode, ModRM, immediates. Each
// choice draws from g_ in turn, so adding or moving a draw changes all that follows for the same
// seed.
Instruction InstructionEncoder::Make(const Row& row) {
  static constexpr uint8_t kSegPrefix[6] = {0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65};
  Instruction in;
  in.row = &row;
  in.index = row.index;
  // The emitters append through this pointer into the result being built; it is good only during
  // this call.
  out_ = &in.bytes;
  in.op32 = code32_;
  in.addr32 = code32_;
  if (g_.OneIn(4)) B(kSegPrefix[g_.Below(6)]);
  if (g_.OneIn(4)) {
    B(0x66);
    // The prefix toggles the default size, so in 32-bit code it selects 16-bit operands.
    in.op32 = !code32_;
  }
  if (g_.OneIn(8)) {
    B(0x67);
    in.addr32 = !code32_;
  }
  if (row.Has(opcodes::kString) && g_.OneIn(2)) {
    B(g_.OneIn(2) ? 0xf3 : 0xf2);
    in.rep = true;
  }
  const bool modrm = opcodes::HasModRM(row.form);
  // A third of the draws picks a register operand; the rest spread over the three memory modes.
  unsigned mod = g_.OneIn(3) ? 3 : g_.Below(3);
  if (row.form == Form::Mem) mod = g_.Below(3);
  // The moves to and from CRn, DRn and TRn take the rm field as a
  // register whatever the mod field says: no displacement follows.
  if (row.index >= 0x120 && row.index <= 0x126) mod = 3;
  in.memory = modrm && mod != 3;
  // The processor refuses LOCK on a register operand, so it needs a memory form.
  if (row.Has(opcodes::kLock) && in.memory && row.index != 0x82 && g_.OneIn(3)) {
    B(0xf0);
    in.lock = true;
  }
  // Bit 8 of the index marks the two-byte opcodes: index 0x1af goes out as 0F AF, the cast below
  // dropping the bit.
  if (row.index & 0x100) B(0x0f);
  B(uint8_t(row.index));
  if (modrm) {
    in.reg = row.reg == opcodes::kAnyReg ? g_.Below(8) : unsigned(row.reg);
    ModRM(mod, in.reg, in.addr32);
  }
  switch (row.form) {
    case Form::Ib:
    case Form::Jb: B(uint8_t(g_.Value(ram_bytes_))); break;
    case Form::MIb:
      // Taken before the byte is appended, so it is that byte's index. Half of the counts are 0 to
      // 33, which reaches just past the operand widths.
      in.count_at = int(in.bytes.size());
      B(uint8_t(g_.OneIn(2) ? g_.Below(34) : g_.Value(ram_bytes_)));
      break;
    case Form::Iw: W(uint16_t(g_.Value(ram_bytes_))); break;
    case Form::Iv:
    case Form::MIv: V(in.op32); break;
    case Form::IwIb:
      W(uint16_t(g_.Below(64)));
      B(uint8_t(g_.OneIn(2) ? g_.Below(4) : g_.Value(ram_bytes_)));
      break;
    case Form::Jv: V(in.op32); break;
    case Form::Ap:
      V(in.op32);
      W(uint16_t(g_.Value(ram_bytes_)));
      break;
    // The width of a direct address follows the address size, not the operand size.
    case Form::Ov: V(in.addr32); break;
    default: break;
  }
  return in;
}

void InstructionEncoder::W(uint16_t w) {
  B(uint8_t(w));
  B(uint8_t(w >> 8));
}

void InstructionEncoder::D(uint32_t d) {
  W(uint16_t(d));
  W(uint16_t(d >> 16));
}

void InstructionEncoder::V(bool wide) { wide ? D(g_.Value(ram_bytes_)) : W(uint16_t(g_.Value(ram_bytes_))); }

void InstructionEncoder::ModRM(unsigned mod, unsigned reg, bool addr32) {
  const unsigned rm = g_.Below(8);
  // For example mod 1, reg 2 and rm 6 give 0x56.
  B(uint8_t(mod << 6 | reg << 3 | rm));
  if (mod == 3) return;
  if (addr32) {
    if (rm == 4) B(uint8_t(g_.U32()));
    if (mod == 1) B(uint8_t(g_.U32()));
    // Mod 0 with rm 5 means a bare 32-bit address without a base register; in 16-bit addressing rm
    // 6 plays that part.
    if (mod == 2 || (mod == 0 && rm == 5)) D(g_.Value(ram_bytes_));
  } else {
    if (mod == 1) B(uint8_t(g_.U32()));
    if (mod == 2 || (mod == 0 && rm == 6)) W(uint16_t(g_.Value(ram_bytes_)));
  }
}
