// The switch decoders' frame, written once over a fetch policy (see
// decode_state.h): the slice loop, the prefixes, the dispatch over the
// 1024-entry opcode index (bit 9 operand size, bit 8 the 0Fh map, low 8
// bits the opcode byte) and the single-step wrapper. Each decoder is one
// instance of this template in its own translation unit.
#pragma once

#include "cpu/decode_state.h"
#include "cpu/instructions_0f.h"
#include "cpu/instructions_alu.h"
#include "cpu/instructions_move.h"
#include "cpu/opcode_table.h"
#include "cpu/string_ops.h"

namespace decoder {

constexpr Bitu kOpcodeIndexCount = 1024;
static_assert(0x300 + 0xff < kOpcodeIndexCount, "the opcode index spans 10 bits");

// An instruction longer than the chip's 15-byte limit in prefixes alone
// raises #GP(0), so a page full of prefixes cannot hold the host.
constexpr unsigned kMaxPrefixBytes = 14;
// The most code bytes one instruction fetches: the prefixes and the opcode,
// then ModRM, SIB, a 32-bit displacement and a 32-bit immediate.
constexpr unsigned kMaxInstructionBytes = kMaxPrefixBytes + 1 + 10;

// What Run returns when the policy leaves the next instruction to another
// instance (a policy with Takes(next), see Run).
constexpr Bits kRunElsewhere = -1;

// Both operand sizes with one handler; or one per size with T bound.
#define OP_B(op) case 0x000 + (op): case 0x200 + (op):
#define OP_B0F(op) case 0x100 + (op): case 0x300 + (op):
#define OP_WD(op, ...) \
  case 0x000 + (op): { using T = uint16_t; return __VA_ARGS__; } \
  case 0x200 + (op): { using T = uint32_t; return __VA_ARGS__; }
#define OP_WD0F(op, ...) \
  case 0x100 + (op): { using T = uint16_t; return __VA_ARGS__; } \
  case 0x300 + (op): { using T = uint32_t; return __VA_ARGS__; }
// The six forms of an arithmetic operation at base opcode b.
#define OP_ALU(b, OP) \
  OP_B((b) + 0) return AluEG<uint8_t, alu::Op::OP>(d); \
  OP_WD((b) + 1, AluEG<T, alu::Op::OP>(d)) \
  OP_B((b) + 2) return AluGE<uint8_t, alu::Op::OP>(d); \
  OP_WD((b) + 3, AluGE<T, alu::Op::OP>(d)) \
  OP_B((b) + 4) return AluAI<uint8_t, alu::Op::OP>(d); \
  OP_WD((b) + 5, AluAI<T, alu::Op::OP>(d))
#define OP_8(b, ...) OP_B((b) + 0) OP_B((b) + 1) OP_B((b) + 2) OP_B((b) + 3) \
  OP_B((b) + 4) OP_B((b) + 5) OP_B((b) + 6) OP_B((b) + 7)

// LOCK at d's position, the rest of the instruction after it: true when the
// chip raises #UD for it (an instruction the opcode table does not let
// LOCK, or a register destination). Reads ahead without consuming: the
// prefixes after the LOCK, the opcode and the ModRM byte; past the prefix
// limit it leaves the #GP to the decoder.
template <class D> [[gnu::noinline]] bool LockFaults(const D& d) {
  using P = typename D::Policy;
  auto a = d.code_addr;
  auto next = [&a]() -> uint8_t {
    if constexpr (requires { P::Peekb(a); }) return P::Peekb(a);
    else return P::Fetchb(a);
  };
  Bitu op_index = d.op_index;
  for (unsigned n = 0; n <= kMaxPrefixBytes; n++) {
    const uint8_t b = next();
    if (!(op_index & 0x100)) {
      if (b == 0x0f) {
        op_index |= 0x100;
        continue;
      }
      if (b == 0x66) {
        op_index = cpu.code32 ? 0 : 0x200;
        continue;
      }
      const opcodes::Row* row = opcodes::Find(b);
      if (row && row->form == opcodes::Form::Prefix) continue;
    }
    const uint8_t lock_regs = opcodes::kRegMasks.lock[(op_index + b) & 0x1ff];
    if (!lock_regs) return true;
    const uint8_t rm = next();
    return rm >= 0xc0 || !((lock_regs >> ((rm >> 3) & 7)) & 1);
  }
  return false;
}

template <class P> DEC_INLINE Flow Execute(DecodeState<P>& d) {
  using D = DecodeState<P>;
  // An operand-size prefix or a 0Fh escape in front is folded in with a
  // plain test; any other prefix goes round the dispatch.
  uint8_t opcode = d.Fetchb();
  P::OpcodeFetched(opcode);
  unsigned prefixes = 0;
  if (opcode == 0x66) {
    d.op_index ^= 0x200;
    opcode = d.Fetchb();
    P::OpcodeFetched(opcode);
    prefixes++;
  }
  if (opcode == 0x0f) {
    d.op_index += 0x100;
    opcode = d.Fetchb();
    P::OpcodeFetched(opcode);
    prefixes++;
  }
  for (;; prefixes++, opcode = d.Fetchb(), P::OpcodeFetched(opcode)) {
    if (prefixes > kMaxPrefixBytes) return Fault(EXCEPTION_GP);
    const Bitu index = d.op_index + opcode;
    const bool use32 = index & 0x200;
    switch (index) {
      // ------------------------------------------------------- prefixes
      OP_B(0x0f) d.op_index += 0x100; continue;
      OP_B(0x26) d.Override(es); continue;
      OP_B(0x2e) d.Override(cs); continue;
      OP_B(0x36) d.Override(ss); continue;
      OP_B(0x3e) d.Override(ds); continue;
      OP_B(0x64) d.Override(fs); continue;
      OP_B(0x65) d.Override(gs); continue;
      OP_B(0x66) d.op_index = cpu.code32 ? 0 : 0x200; continue;
      OP_B(0x67) d.addr32 = !cpu.code32; continue;
      OP_B(0xf0) if (LockFaults(d)) return Fault(EXCEPTION_UD); continue;
      OP_B(0xf2) d.rep = true; D::rep_zf = false; continue;
      OP_B(0xf3) d.rep = true; D::rep_zf = true; continue;

      // ------------------------------------------------ one-byte map
      OP_ALU(0x00, ADD)
      OP_ALU(0x08, OR)
      OP_ALU(0x10, ADC)
      OP_ALU(0x18, SBB)
      OP_ALU(0x20, AND)
      OP_ALU(0x28, SUB)
      OP_ALU(0x30, XOR)
      OP_ALU(0x38, CMP)
      OP_WD(0x06, (PushSeg<T, D>(es)))
      OP_B(0x07) return PopSeg(es, use32);
      OP_WD(0x0e, (PushSeg<T, D>(cs)))
      OP_WD(0x16, (PushSeg<T, D>(ss)))
      OP_B(0x17) return PopSeg(ss, use32);
      OP_WD(0x1e, (PushSeg<T, D>(ds)))
      OP_B(0x1f) return PopSeg(ds, use32);
      OP_B(0x27) alu::daa(); return Flow::Next;
      OP_B(0x2f) alu::das(); return Flow::Next;
      OP_B(0x37) alu::aaa(); return Flow::Next;
      OP_B(0x3f) alu::aas(); return Flow::Next;
      OP_WD(0x40, IncReg<T>(d, 0)) OP_WD(0x41, IncReg<T>(d, 1)) OP_WD(0x42, IncReg<T>(d, 2)) OP_WD(0x43, IncReg<T>(d, 3))
      OP_WD(0x44, IncReg<T>(d, 4)) OP_WD(0x45, IncReg<T>(d, 5)) OP_WD(0x46, IncReg<T>(d, 6)) OP_WD(0x47, IncReg<T>(d, 7))
      OP_WD(0x48, DecReg<T>(d, 0)) OP_WD(0x49, DecReg<T>(d, 1)) OP_WD(0x4a, DecReg<T>(d, 2)) OP_WD(0x4b, DecReg<T>(d, 3))
      OP_WD(0x4c, DecReg<T>(d, 4)) OP_WD(0x4d, DecReg<T>(d, 5)) OP_WD(0x4e, DecReg<T>(d, 6)) OP_WD(0x4f, DecReg<T>(d, 7))
      OP_WD(0x50, (PushReg<T, D>(0))) OP_WD(0x51, (PushReg<T, D>(1))) OP_WD(0x52, (PushReg<T, D>(2))) OP_WD(0x53, (PushReg<T, D>(3)))
      OP_WD(0x54, (PushReg<T, D>(4))) OP_WD(0x55, (PushReg<T, D>(5))) OP_WD(0x56, (PushReg<T, D>(6))) OP_WD(0x57, (PushReg<T, D>(7)))
      OP_WD(0x58, (PopReg<T, D>(0))) OP_WD(0x59, (PopReg<T, D>(1))) OP_WD(0x5a, (PopReg<T, D>(2))) OP_WD(0x5b, (PopReg<T, D>(3)))
      OP_WD(0x5c, (PopReg<T, D>(4))) OP_WD(0x5d, (PopReg<T, D>(5))) OP_WD(0x5e, (PopReg<T, D>(6))) OP_WD(0x5f, (PopReg<T, D>(7)))
      OP_WD(0x60, (Pusha<T, D>()))
      OP_WD(0x61, (Popa<T, D>()))
      OP_WD(0x62, Bound<T>(d))
      OP_B(0x63) return Arpl(d);
      OP_WD(0x68, PushImm<T>(d, false))
      OP_WD(0x69, (ImulGEI<T, false>(d)))
      OP_WD(0x6a, PushImm<T>(d, true))
      OP_WD(0x6b, (ImulGEI<T, true>(d)))
      OP_B(0x6c) return DoPortString<uint8_t, R_INSB>(d);
      case 0x06d: return DoPortString<uint16_t, R_INSW>(d);
      case 0x26d: return DoPortString<uint32_t, R_INSD>(d);
      OP_B(0x6e) return DoPortString<uint8_t, R_OUTSB>(d);
      case 0x06f: return DoPortString<uint16_t, R_OUTSW>(d);
      case 0x26f: return DoPortString<uint32_t, R_OUTSD>(d);
      OP_WD(0x70, JumpShortIf<T>(d, get_OF())) OP_WD(0x71, JumpShortIf<T>(d, !get_OF()))
      OP_WD(0x72, JumpShortIf<T>(d, lazy_cf())) OP_WD(0x73, JumpShortIf<T>(d, !lazy_cf()))
      OP_WD(0x74, JumpShortIf<T>(d, lazy_zf())) OP_WD(0x75, JumpShortIf<T>(d, !lazy_zf()))
      OP_WD(0x76, JumpShortIf<T>(d, alu::condition(6))) OP_WD(0x77, JumpShortIf<T>(d, alu::condition(7)))
      OP_WD(0x78, JumpShortIf<T>(d, lazy_sf())) OP_WD(0x79, JumpShortIf<T>(d, !lazy_sf()))
      OP_WD(0x7a, JumpShortIf<T>(d, get_PF())) OP_WD(0x7b, JumpShortIf<T>(d, !get_PF()))
      OP_WD(0x7c, JumpShortIf<T>(d, alu::condition(12))) OP_WD(0x7d, JumpShortIf<T>(d, alu::condition(13)))
      OP_WD(0x7e, JumpShortIf<T>(d, alu::condition(14))) OP_WD(0x7f, JumpShortIf<T>(d, alu::condition(15)))
      OP_B(0x80) OP_B(0x82) return Group1<uint8_t, false>(d);
      OP_WD(0x81, (Group1<T, false>(d)))
      OP_WD(0x83, (Group1<T, true>(d)))
      OP_B(0x84) return TestEG<uint8_t>(d);
      OP_WD(0x85, TestEG<T>(d))
      OP_B(0x86) return XchgEG<uint8_t>(d);
      OP_WD(0x87, XchgEG<T>(d))
      OP_B(0x88) return MovEbGb(d);
      OP_WD(0x89, MovEG<T>(d))
      OP_B(0x8a) return MovGE<uint8_t>(d);
      OP_WD(0x8b, MovGE<T>(d))
      OP_WD(0x8c, MovEwSw<T>(d))
      OP_WD(0x8d, Lea<T>(d))
      OP_B(0x8e) return MovSwEw(d);
      OP_WD(0x8f, PopEv<T>(d))
      OP_B(0x90) OP_B(0x9b) return Flow::Next;  // NOP, WAIT
      OP_WD(0x91, XchgAcc<T>(1)) OP_WD(0x92, XchgAcc<T>(2)) OP_WD(0x93, XchgAcc<T>(3)) OP_WD(0x94, XchgAcc<T>(4))
      OP_WD(0x95, XchgAcc<T>(5)) OP_WD(0x96, XchgAcc<T>(6)) OP_WD(0x97, XchgAcc<T>(7))
      OP_WD(0x98, ConvertAcc<T>())
      OP_WD(0x99, ConvertDouble<T>())
      OP_WD(0x9a, CallFarImm<T>(d, true))
      OP_B(0x9c) return Pushf(use32);
      OP_B(0x9d) return Popf<P>(use32);
      OP_B(0x9e) return Sahf();
      OP_B(0x9f) return Lahf();
      OP_B(0xa0) return MovMoffs<uint8_t, false>(d);
      OP_WD(0xa1, (MovMoffs<T, false>(d)))
      OP_B(0xa2) return MovMoffs<uint8_t, true>(d);
      OP_WD(0xa3, (MovMoffs<T, true>(d)))
      OP_B(0xa4) return DoString<uint8_t, R_MOVSB>(d);
      case 0x0a5: return DoString<uint16_t, R_MOVSW>(d);
      case 0x2a5: return DoString<uint32_t, R_MOVSD>(d);
      OP_B(0xa6) return DoString<uint8_t, R_CMPSB>(d);
      case 0x0a7: return DoString<uint16_t, R_CMPSW>(d);
      case 0x2a7: return DoString<uint32_t, R_CMPSD>(d);
      OP_B(0xa8) return TestAI<uint8_t>(d);
      OP_WD(0xa9, TestAI<T>(d))
      OP_B(0xaa) return DoString<uint8_t, R_STOSB>(d);
      case 0x0ab: return DoString<uint16_t, R_STOSW>(d);
      case 0x2ab: return DoString<uint32_t, R_STOSD>(d);
      OP_B(0xac) return DoString<uint8_t, R_LODSB>(d);
      case 0x0ad: return DoString<uint16_t, R_LODSW>(d);
      case 0x2ad: return DoString<uint32_t, R_LODSD>(d);
      OP_B(0xae) return DoString<uint8_t, R_SCASB>(d);
      case 0x0af: return DoString<uint16_t, R_SCASW>(d);
      case 0x2af: return DoString<uint32_t, R_SCASD>(d);
      OP_B(0xb0) OP_B(0xb1) OP_B(0xb2) OP_B(0xb3) OP_B(0xb4) OP_B(0xb5) OP_B(0xb6) OP_B(0xb7)
        return MovRI<uint8_t>(d, opcode & 7);
      OP_WD(0xb8, MovRI<T>(d, 0)) OP_WD(0xb9, MovRI<T>(d, 1)) OP_WD(0xba, MovRI<T>(d, 2)) OP_WD(0xbb, MovRI<T>(d, 3))
      OP_WD(0xbc, MovRI<T>(d, 4)) OP_WD(0xbd, MovRI<T>(d, 5)) OP_WD(0xbe, MovRI<T>(d, 6)) OP_WD(0xbf, MovRI<T>(d, 7))
      OP_B(0xc0) return Group2<uint8_t, CountFrom::Imm>(d);
      OP_WD(0xc1, (Group2<T, CountFrom::Imm>(d)))
      OP_WD(0xc2, RetNear<T>(d, true))
      OP_WD(0xc3, RetNear<T>(d, false))
      OP_WD(0xc4, LoadFarPointer<T>(d, es))
      OP_WD(0xc5, LoadFarPointer<T>(d, ds))
      OP_B(0xc6) return MovEI<uint8_t>(d);
      OP_WD(0xc7, MovEI<T>(d))
      OP_WD(0xc8, Enter<T>(d))
      OP_WD(0xc9, (Leave<T, D>()))
      OP_WD(0xca, RetFar<T>(d, true))
      OP_WD(0xcb, RetFar<T>(d, false))
      OP_B(0xcc) return SoftInt(d, 3, CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK);
      OP_B(0xcd) return SoftInt(d, d.Fetchb(), CPU_INT_SOFTWARE);
      OP_B(0xce) return get_OF() ? SoftInt(d, 4, CPU_INT_SOFTWARE) : Flow::Next;
      OP_WD(0xcf, Iret<T>(d))
      OP_B(0xd0) return Group2<uint8_t, CountFrom::One>(d);
      OP_WD(0xd1, (Group2<T, CountFrom::One>(d)))
      OP_B(0xd2) return Group2<uint8_t, CountFrom::CL>(d);
      OP_WD(0xd3, (Group2<T, CountFrom::CL>(d)))
      OP_B(0xd4) return Aam(d);
      OP_B(0xd5) return Aad(d);
      OP_B(0xd6) reg_al = get_CF() ? 0xff : 0; return Flow::Next;  // SALC
      OP_B(0xd7) return Xlat(d);
      OP_8(0xd8) return FpuEscape(d, opcode & 7);
      OP_WD(0xe0, Loop<T>(d, kLoopNE)) OP_WD(0xe1, Loop<T>(d, kLoopE))
      OP_WD(0xe2, Loop<T>(d, kLoop)) OP_WD(0xe3, Loop<T>(d, kJcxz))
      OP_B(0xe4) return InOut<uint8_t, false>(d, true);
      OP_WD(0xe5, (InOut<T, false>(d, true)))
      OP_B(0xe6) return InOut<uint8_t, true>(d, true);
      OP_WD(0xe7, (InOut<T, true>(d, true)))
      OP_WD(0xe8, CallRel<T>(d))
      OP_WD(0xe9, JmpRel<T>(d, false))
      OP_WD(0xea, CallFarImm<T>(d, false))
      OP_WD(0xeb, JmpRel<T>(d, true))
      OP_B(0xec) return InOut<uint8_t, false>(d, false);
      OP_WD(0xed, (InOut<T, false>(d, false)))
      OP_B(0xee) return InOut<uint8_t, true>(d, false);
      OP_WD(0xef, (InOut<T, true>(d, false)))
      OP_B(0xf1) return SoftInt(d, 1, CPU_INT_SOFTWARE | CPU_INT_NOIOPLCHECK);  // ICEBP
      OP_B(0xf4) return Hlt(d);
      OP_B(0xf5) return SetCarry(-1);
      OP_B(0xf6) return Group3<uint8_t>(d);
      OP_WD(0xf7, Group3<T>(d))
      OP_B(0xf8) return SetCarry(0);
      OP_B(0xf9) return SetCarry(1);
      OP_B(0xfa) return Cli();
      OP_B(0xfb) return Sti();
      OP_B(0xfc) return SetDirection(false);
      OP_B(0xfd) return SetDirection(true);
      OP_B(0xfe) return Group4(d);
      OP_WD(0xff, Group5<T>(d))

      // ------------------------------------------------------ 0Fh map
      OP_B0F(0x00) return Group6(d);
      OP_WD0F(0x01, Group7<T>(d))
      OP_WD0F(0x02, (LarLsl<T, true>(d)))
      OP_WD0F(0x03, (LarLsl<T, false>(d)))
      OP_B0F(0x06) return Clts();
      OP_B0F(0x08) OP_B0F(0x09) return CacheFlush();
      OP_B0F(0x20) return MovSpecial<SpecialReg::CR, false>(d);
      OP_B0F(0x21) return MovSpecial<SpecialReg::DR, false>(d);
      OP_B0F(0x22) return MovSpecial<SpecialReg::CR, true>(d);
      OP_B0F(0x23) return MovSpecial<SpecialReg::DR, true>(d);
      OP_B0F(0x24) return MovSpecial<SpecialReg::TR, false>(d);
      OP_B0F(0x26) return MovSpecial<SpecialReg::TR, true>(d);
      OP_B0F(0x31) return Rdtsc();
      OP_WD0F(0x80, JumpNearIf<T>(d, get_OF())) OP_WD0F(0x81, JumpNearIf<T>(d, !get_OF()))
      OP_WD0F(0x82, JumpNearIf<T>(d, lazy_cf())) OP_WD0F(0x83, JumpNearIf<T>(d, !lazy_cf()))
      OP_WD0F(0x84, JumpNearIf<T>(d, lazy_zf())) OP_WD0F(0x85, JumpNearIf<T>(d, !lazy_zf()))
      OP_WD0F(0x86, JumpNearIf<T>(d, alu::condition(6))) OP_WD0F(0x87, JumpNearIf<T>(d, alu::condition(7)))
      OP_WD0F(0x88, JumpNearIf<T>(d, lazy_sf())) OP_WD0F(0x89, JumpNearIf<T>(d, !lazy_sf()))
      OP_WD0F(0x8a, JumpNearIf<T>(d, get_PF())) OP_WD0F(0x8b, JumpNearIf<T>(d, !get_PF()))
      OP_WD0F(0x8c, JumpNearIf<T>(d, alu::condition(12))) OP_WD0F(0x8d, JumpNearIf<T>(d, alu::condition(13)))
      OP_WD0F(0x8e, JumpNearIf<T>(d, alu::condition(14))) OP_WD0F(0x8f, JumpNearIf<T>(d, alu::condition(15)))
      OP_8(0x190) OP_8(0x198) return Setcc(d, opcode & 15);
      OP_WD0F(0xa0, (PushSeg<T, D>(fs)))
      OP_B0F(0xa1) return PopSeg(fs, use32);
      OP_B0F(0xa2) return Cpuid();
      OP_WD0F(0xa3, BitTestReg<T>(d, 0))
      OP_WD0F(0xa4, (DoubleShift<T, true, false>(d)))
      OP_WD0F(0xa5, (DoubleShift<T, true, true>(d)))
      OP_WD0F(0xa8, (PushSeg<T, D>(gs)))
      OP_B0F(0xa9) return PopSeg(gs, use32);
      OP_WD0F(0xab, BitTestReg<T>(d, 1))
      OP_WD0F(0xac, (DoubleShift<T, false, false>(d)))
      OP_WD0F(0xad, (DoubleShift<T, false, true>(d)))
      OP_WD0F(0xaf, ImulGE<T>(d))
      OP_B0F(0xb0) return Cmpxchg<uint8_t>(d);
      OP_WD0F(0xb1, Cmpxchg<T>(d))
      OP_WD0F(0xb2, LoadFarPointer<T>(d, ss))
      OP_WD0F(0xb3, BitTestReg<T>(d, 2))
      OP_WD0F(0xb4, LoadFarPointer<T>(d, fs))
      OP_WD0F(0xb5, LoadFarPointer<T>(d, gs))
      OP_WD0F(0xb6, (MovExtend<T, uint8_t, false>(d)))
      OP_WD0F(0xb7, (MovExtend<T, uint16_t, false>(d)))
      OP_WD0F(0xba, Group8<T>(d))
      OP_WD0F(0xbb, BitTestReg<T>(d, 3))
      OP_WD0F(0xbc, (BitScan<T, true>(d)))
      OP_WD0F(0xbd, (BitScan<T, false>(d)))
      OP_WD0F(0xbe, (MovExtend<T, uint8_t, true>(d)))
      OP_WD0F(0xbf, (MovExtend<T, uint16_t, true>(d)))
      OP_B0F(0xc0) return Xadd<uint8_t>(d);
      OP_WD0F(0xc1, Xadd<T>(d))
      OP_WD0F(0xc8, Bswap<T>(0)) OP_WD0F(0xc9, Bswap<T>(1)) OP_WD0F(0xca, Bswap<T>(2)) OP_WD0F(0xcb, Bswap<T>(3))
      OP_WD0F(0xcc, Bswap<T>(4)) OP_WD0F(0xcd, Bswap<T>(5)) OP_WD0F(0xce, Bswap<T>(6)) OP_WD0F(0xcf, Bswap<T>(7))

      // Every other index of the 1024, the 0Fh map above CFh included.
      default: return Fault(EXCEPTION_UD);
    }
  }
}

#undef OP_B
#undef OP_B0F
#undef OP_WD
#undef OP_WD0F
#undef OP_ALU
#undef OP_8

// The slice loop: one count per instruction (post-decrement test). After
// a normal end the next instruction starts where this one ended, which is
// CS base + the committed EIP without reading them back. A policy with
// Takes(next) may refuse an instruction before it starts: its count goes
// back, EIP is committed, the flags stay lazy, and Run returns
// kRunElsewhere.
template <class P> inline Bits Run() {
  ForgetGivenBackUnit();
  typename P::CodeAddr next = P::Begin();
  while (CPU_Cycles-- > 0) {
    if constexpr (requires { P::Takes(next); }) {
      if (!P::Takes(next)) [[unlikely]] {
        CPU_Cycles++;
        return kRunElsewhere;
      }
    }
    DecodeState<P> d;
    d.Begin(next);
    switch (Execute<P>(d)) {
      case Flow::Next:
        d.Commit();
        next = d.code_addr;
        break;
      case Flow::Jump: next = P::Begin(); break;
      case Flow::End:
        d.Commit();
        FillFlags();
        return 0;
      case Flow::EndJumped: FillFlags(); return 0;
      case Flow::Callback: return Bits(d.callback);
    }
  }
  FillFlags();
  return 0;
}

// Single-step: one instruction, then the debug exception unless a software
// interrupt asked to skip it; then the decoder itself again. A decoder the
// stepped instruction installed (the halt decoder, or another core) stays;
// the halt decoder then resumes this decoder, not the wrapper.
template <class P> inline Bits TrapRun() {
  const int32_t old_cycles = CPU_Cycles;
  CPU_Cycles = 1;
  cpu.skip_trap = false;
  const Bits ret = P::Run();
  if (!cpu.skip_trap) CPU_DebugException(0x4000, reg_eip);
  CPU_Cycles = old_cycles - 1;
  if (cpudecoder == P::TrapRun) cpudecoder = P::Run;
  else if (cpudecoder == &HLT_Decode && cpu.halt.old_decoder == P::TrapRun) cpu.halt.old_decoder = P::Run;
  return ret;
}

}  // namespace decoder
