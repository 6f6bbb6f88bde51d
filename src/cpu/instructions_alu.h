// One-byte arithmetic, logic and flag instructions of the switch
// decoders: handlers templated on the operand type T and the decode state D.
#pragma once

#include "cpu/alu.h"
#include "cpu/decode_state.h"
#include "machine/pic.h"

namespace decoder {

// ------------------------------------------ ADD OR ADC SBB AND SUB XOR CMP
// Eb,Gb / Ev,Gv
template <class T, alu::Op op, class D> DEC_INLINE Flow AluEG(D& d) {
  const uint8_t rm = d.Fetchb();
  const T src = *ModRMReg<T>(rm);
  if (rm >= 0xc0) {
    T* dst = ModRMEAReg<T>(rm);
    const T r = alu::arith<op, T>(*dst, src);
    if constexpr (alu::kWritesBack<op>) *dst = r;
  } else {
    const uint32_t a = d.EA(rm);
    const T r = alu::arith<op, T>(D::template Read<T>(a), src);
    if constexpr (alu::kWritesBack<op>) D::template Write<T>(a, r);
  }
  return Flow::Next;
}
// Gb,Eb / Gv,Ev
template <class T, alu::Op op, class D> DEC_INLINE Flow AluGE(D& d) {
  const uint8_t rm = d.Fetchb();
  T* dst = ModRMReg<T>(rm);
  const T src = rm >= 0xc0 ? *ModRMEAReg<T>(rm) : D::template Read<T>(d.EA(rm));
  const T r = alu::arith<op, T>(*dst, src);
  if constexpr (alu::kWritesBack<op>) *dst = r;
  return Flow::Next;
}
// AL,Ib / eAX,Iv
template <class T, alu::Op op, class D> DEC_INLINE Flow AluAI(D& d) {
  T* dst = RegOf<T>(0);
  const T r = alu::arith<op, T>(*dst, d.template Fetch<T>());
  if constexpr (alu::kWritesBack<op>) *dst = r;
  return Flow::Next;
}

template <class T, alu::Op op> DEC_INLINE void AluApply(const auto& e, T src) {
  const T r = alu::arith<op, T>(e.Get(), src);
  if constexpr (alu::kWritesBack<op>) e.Set(r);
}

// Group 1: 80h/82h Eb,Ib; 81h Ev,Iv; 83h Ev,Ib sign-extended. The
// immediate follows the effective address.
template <class T, bool kSignedByte, class D> DEC_INLINE Flow Group1(D& d) {
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  const T src = kSignedByte ? T(int32_t(d.Fetchbs())) : d.template Fetch<T>();
  switch ((rm >> 3) & 7) {
    case 0: AluApply<T, alu::Op::ADD>(e, src); break;
    case 1: AluApply<T, alu::Op::OR>(e, src); break;
    case 2: AluApply<T, alu::Op::ADC>(e, src); break;
    case 3: AluApply<T, alu::Op::SBB>(e, src); break;
    case 4: AluApply<T, alu::Op::AND>(e, src); break;
    case 5: AluApply<T, alu::Op::SUB>(e, src); break;
    case 6: AluApply<T, alu::Op::XOR>(e, src); break;
    default: AluApply<T, alu::Op::CMP>(e, src); break;
  }
  return Flow::Next;
}

// ------------------------------------------------------- INC DEC TEST
template <class T, class D> DEC_INLINE Flow IncReg(D&, unsigned n) {
  T* r = RegOf<T>(n);
  *r = alu::inc<T>(*r);
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow DecReg(D&, unsigned n) {
  T* r = RegOf<T>(n);
  *r = alu::dec<T>(*r);
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow TestEG(D& d) {
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  alu::test<T>(e.Get(), *ModRMReg<T>(rm));
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow TestAI(D& d) {
  alu::test<T>(*RegOf<T>(0), d.template Fetch<T>());
  return Flow::Next;
}

// ------------------------------------------------------------ group 3
// MUL, IMUL, DIV, IDIV (which 0-3, group 3's /4-/7) of the accumulator by
// src: AX = AL * src, DX:AX = AX * src, EDX:EAX = EAX * src, and the
// division of the same double-width dividend.
template <class T> DEC_INLINE Flow MulDivAcc(unsigned which, T src) {
  constexpr unsigned bits = alu::kBits<T>;
  if (which < 2) {
    const auto p = which == 0 ? alu::mul<T>(*RegOf<T>(0), src) : alu::imul1<T>(*RegOf<T>(0), src);
    if constexpr (sizeof(T) == 1) reg_ax = p;
    else {
      *RegOf<T>(0) = T(p);
      *RegOf<T>(2) = T(p >> bits);
    }
    return Flow::Next;
  }
  alu::Wide<T> dividend;
  if constexpr (sizeof(T) == 1) dividend = reg_ax;
  else dividend = alu::Wide<T>((alu::Wide<T>(*RegOf<T>(2)) << bits) | *RegOf<T>(0));
  T q, r;
  const bool ok = which == 2 ? alu::div<T>(dividend, src, q, r) : alu::idiv<T>(dividend, src, q, r);
  if (!ok) return Fault(EXCEPTION_DE);
  if constexpr (sizeof(T) == 1) {
    reg_al = q;
    reg_ah = r;
  } else {
    *RegOf<T>(0) = q;
    *RegOf<T>(2) = r;
  }
  return Flow::Next;
}

// F6h Eb, F7h Ev: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV.
template <class T, class D> DEC_INLINE Flow Group3(D& d) {
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  const unsigned which = (rm >> 3) & 7;
  switch (which) {
    case 0:
    case 1: {
      const T v = e.Get();
      alu::test<T>(v, d.template Fetch<T>());
      return Flow::Next;
    }
    case 2: e.Set(T(~e.Get())); return Flow::Next;
    case 3: e.Set(alu::neg<T>(e.Get())); return Flow::Next;
    default: return MulDivAcc<T>(which - 4, e.Get());
  }
}

// 69h Gv,Ev,Iv; 6Bh Gv,Ev,Ib (sign-extended).
template <class T, bool kSignedByte, class D> DEC_INLINE Flow ImulGEI(D& d) {
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  const T src = e.Get();
  const T imm = kSignedByte ? T(int32_t(d.Fetchbs())) : d.template Fetch<T>();
  *ModRMReg<T>(rm) = alu::imul2<T>(src, imm);
  return Flow::Next;
}

// --------------------------------------------------------------- group 2
// C0h/C1h Ev,Ib; D0h/D1h Ev,1; D2h/D3h Ev,CL. Count masked to 5 bits; 0
// changes nothing and leaves a memory operand untouched.
enum class CountFrom { Imm, One, CL };
template <class T, CountFrom kFrom, class D> DEC_INLINE Flow Group2(D& d) {
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  unsigned count;
  if constexpr (kFrom == CountFrom::Imm) count = d.Fetchb() & 0x1f;
  else if constexpr (kFrom == CountFrom::One) count = 1;
  else count = reg_cl & 0x1f;
  if (count == 0) return Flow::Next;
  const auto kind = alu::Shift((rm >> 3) & 7);
  if (alu::shift_changes_nothing<T>(kind, count)) return Flow::Next;
  e.Set(alu::shift<T>(kind, e.Get(), count));
  return Flow::Next;
}

// ------------------------------------------------- decimal, flags, misc
template <class D> DEC_INLINE Flow Aam(D& d) {
  if (!alu::aam(d.Fetchb())) return Fault(EXCEPTION_DE);
  return Flow::Next;
}
template <class D> DEC_INLINE Flow Aad(D& d) {
  alu::aad(d.Fetchb());
  return Flow::Next;
}

// SAHF writes SF ZF AF PF CF from AH; the other bits of EFLAGS (AC and ID
// among them) stay.
DEC_INLINE Flow Sahf() {
  alu::set_flag(FLAG_OF, get_OF() != 0);
  lflags.kind = t_NONE;
  reg_flags = (reg_flags & ~Bitu(0xd5)) | (reg_ah & 0xd5) | 2;
  return Flow::Next;
}
DEC_INLINE Flow Lahf() {
  FillFlags();
  reg_ah = uint8_t(reg_flags);
  return Flow::Next;
}
DEC_INLINE Flow SetCarry(int how) {  // 0 clear, 1 set, -1 complement
  FillFlags();
  if (how < 0) reg_flags ^= FLAG_CF;
  else alu::set_flag(FLAG_CF, how != 0);
  return Flow::Next;
}
DEC_INLINE Flow SetDirection(bool down) {
  alu::set_flag(FLAG_DF, down);
  cpu.string_step = down ? -1 : 1;
  return Flow::Next;
}

// CLI, STI, PUSHF, POPF go through the CPU routines, which make the
// privilege tests. STI and POPF end the slice for a deliverable interrupt.
DEC_INLINE Flow Cli() { return CPU_CLI() ? PendingFault() : Flow::Next; }
DEC_INLINE Flow Sti() {
  if (CPU_STI()) return PendingFault();
  return GETFLAG_IF() && PIC_IRQCheck ? Flow::End : Flow::Next;
}
DEC_INLINE Flow Pushf(bool use32) { return CPU_PUSHF(use32) ? PendingFault() : Flow::Next; }
template <class P> DEC_INLINE Flow Popf(bool use32) {
  if (CPU_POPF(use32)) return PendingFault();
  if (reg_flags & FLAG_TF) {
    cpudecoder = P::TrapRun;
    return Flow::End;
  }
  return GETFLAG_IF() && PIC_IRQCheck ? Flow::End : Flow::Next;
}

}  // namespace decoder
