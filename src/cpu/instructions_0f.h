// The two-byte (0Fh) instructions of the switch decoders.
#pragma once

#include <algorithm>

#include "cpu/alu.h"
#include "cpu/decode_state.h"
#include "cpu/instructions_move.h"
#include "cpu/opcode_table.h"
#include "machine/paging.h"
#include "machine/pic.h"

namespace decoder {

DEC_INLINE bool ProtectedAboveRing0() { return cpu.protected_mode && cpu.cpl > 0; }
DEC_INLINE bool NoProtectedMode() { return (reg_flags & FLAG_VM) || !cpu.protected_mode; }
// Whether the processor type knows the instruction at opcode index kIndex
// with reg field kReg (the opcode table's first generation).
template <unsigned kIndex, unsigned kReg = 0> DEC_INLINE bool Exists() {
  return CPU_ArchitectureType >= opcodes::FirstGeneration(kIndex, kReg);
}

// Group 6: SLDT, STR, LLDT, LTR, VERR, VERW. Member which (0-5) on the
// word operand e (Get, Set); 6 and 7 are reserved.
template <class E> DEC_INLINE Flow Group6Member(unsigned which, const E& e) {
  switch (which) {
    case 0: e.Set(uint16_t(CPU_SLDT())); return Flow::Next;
    case 1: e.Set(uint16_t(CPU_STR())); return Flow::Next;
    case 2:
    case 3: {
      const uint16_t sel = e.Get();
      if (cpu.cpl) return Fault(EXCEPTION_GP);
      const bool fault = which == 2 ? CPU_LLDT(sel) : CPU_LTR(sel);
      return fault ? PendingFault() : Flow::Next;
    }
    case 4: CPU_VERR(e.Get()); return Flow::Next;
    case 5: CPU_VERW(e.Get()); return Flow::Next;
    default: return Fault(EXCEPTION_UD);
  }
}
template <class D> DEC_INLINE Flow Group6(D& d) {
  if (NoProtectedMode()) return Fault(EXCEPTION_UD);
  const uint8_t rm = d.Fetchb();
  const unsigned which = (rm >> 3) & 7;
  if (which > 5) return Fault(EXCEPTION_UD);
  return Group6Member(which, EOperand<uint16_t, D>(d, rm));
}

// Group 7: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW, INVLPG (486 on); /5 is
// reserved. Member which with the register r (ModRM C0h and above): only
// SMSW and LMSW have a register form, the others raise #UD before any
// privilege test ...
template <class T> DEC_INLINE Flow Group7Register(unsigned which, T* r) {
  switch (which) {
    case 4: *r = T(CPU_SMSW()); return Flow::Next;
    case 6: return CPU_LMSW(*r) ? PendingFault() : Flow::Next;
    default: return Fault(EXCEPTION_UD);
  }
}
// ... or with a memory operand at linear address a.
template <class T, class D> DEC_INLINE Flow Group7Memory(unsigned which, uint32_t a) {
  switch (which) {
    case 0:
    case 1:
      D::template Write<uint16_t>(a, uint16_t(which == 0 ? CPU_SGDT_limit() : CPU_SIDT_limit()));
      D::template Write<uint32_t>(a + 2, uint32_t(which == 0 ? CPU_SGDT_base() : CPU_SIDT_base()));
      return Flow::Next;
    case 2:
    case 3: {
      if (ProtectedAboveRing0()) return Fault(EXCEPTION_GP);
      const Bitu limit = D::template Read<uint16_t>(a);
      Bitu base = D::template Read<uint32_t>(a + 2);
      if (sizeof(T) == 2) base &= 0xffffff;
      if (which == 2) CPU_LGDT(limit, base);
      else CPU_LIDT(limit, base);
      return Flow::Next;
    }
    case 4: D::template Write<uint16_t>(a, uint16_t(CPU_SMSW())); return Flow::Next;
    case 6: return CPU_LMSW(D::template Read<uint16_t>(a)) ? PendingFault() : Flow::Next;
    case 7:
      if (!Exists<0x101, 7>()) return Fault(EXCEPTION_UD);
      if (ProtectedAboveRing0()) return Fault(EXCEPTION_GP);
      PAGING_ClearTLB();
      return Flow::Next;
    default: return Fault(EXCEPTION_UD);
  }
}
template <class T, class D> DEC_INLINE Flow Group7(D& d) {
  const uint8_t rm = d.Fetchb();
  const unsigned which = (rm >> 3) & 7;
  if (rm >= 0xc0) return Group7Register<T>(which, ModRMEAReg<T>(rm));
  return Group7Memory<T, D>(which, d.EA(rm));
}

// LAR, LSL: a failing lookup leaves the register as it was.
template <class T, bool kLar, class D> DEC_INLINE Flow LarLsl(D& d) {
  if (NoProtectedMode()) return Fault(EXCEPTION_UD);
  const uint8_t rm = d.Fetchb();
  const uint16_t sel = rm >= 0xc0 ? *ModRMEAReg<uint16_t>(rm) : D::template Read<uint16_t>(d.EA(rm));
  T* dst = ModRMReg<T>(rm);
  Bitu value = *dst;
  if (kLar) CPU_LAR(sel, value);
  else CPU_LSL(sel, value);
  *dst = T(value);
  return Flow::Next;
}

DEC_INLINE Flow Clts() {
  if (ProtectedAboveRing0()) return Fault(EXCEPTION_GP);
  cpu.cr0 &= ~Bitu(8);
  return Flow::Next;
}
DEC_INLINE Flow CacheFlush() {  // INVD, WBINVD: there is no cache
  if (!Exists<0x108>()) return Fault(EXCEPTION_UD);
  if (ProtectedAboveRing0()) return Fault(EXCEPTION_GP);
  return Flow::Next;
}

// MOV to and from CRn, DRn, TRn through the CPU routines (true: a fault
// is pending).
enum class SpecialReg { CR, DR, TR };
DEC_INLINE bool WriteSpecial(SpecialReg kind, Bitu n, uint32_t v) {
  if (kind == SpecialReg::CR) return CPU_WRITE_CRX(n, v);
  if (kind == SpecialReg::DR) return CPU_WRITE_DRX(n, v);
  return CPU_WRITE_TRX(n, v);
}
DEC_INLINE bool ReadSpecial(SpecialReg kind, Bitu n, uint32_t& v) {
  if (kind == SpecialReg::CR) return CPU_READ_CRX(n, v);
  if (kind == SpecialReg::DR) return CPU_READ_DRX(n, v);
  return CPU_READ_TRX(n, v);
}
// The ModRM is a register form whatever its mod field.
template <SpecialReg kReg, bool kStore, class D> DEC_INLINE Flow MovSpecial(D& d) {
  const uint8_t rm = d.Fetchb();
  const Bitu n = (rm >> 3) & 7;
  uint32_t* gen = RegDword(rm & 7);
  if (kStore) return WriteSpecial(kReg, n, *gen) ? PendingFault() : Flow::Next;
  uint32_t v = 0;
  if (ReadSpecial(kReg, n, v)) return PendingFault();
  *gen = v;
  return Flow::Next;
}

// RDTSC: computed from emulated time, CPU_CycleMax (or 70000 under
// automatic adjustment) cycles per millisecond.
DEC_INLINE Flow Rdtsc() {
  if (!Exists<0x131>()) return Fault(EXCEPTION_UD);
  const float index = float(CPU_CycleMax - (CPU_CycleLeft + CPU_Cycles)) / float(CPU_CycleMax);
  const double ticks = double(PIC_Ticks) + double(index);
  const double rate = CPU_CycleAutoAdjust ? 70000.0 : double(CPU_CycleMax);
  double tsc = rate * ticks;
  // Clamp before the conversion: out of range is undefined in C++.
  tsc = std::max(-9.2e18, std::min(9.2e18, tsc));
  const uint64_t v = uint64_t(int64_t(tsc));
  reg_edx = uint32_t(v >> 32);
  reg_eax = uint32_t(v);
  return Flow::Next;
}

DEC_INLINE Flow Cpuid() {
  if (!Exists<0x1a2>()) return Fault(EXCEPTION_UD);
  return CPU_CPUID() ? Flow::Next : Fault(EXCEPTION_UD);
}

template <class D> DEC_INLINE Flow Setcc(D& d, unsigned cc) {
  const uint8_t rm = d.Fetchb();
  const EOperand<uint8_t, D> e(d, rm);
  e.Set(alu::condition(cc) ? 1 : 0);
  return Flow::Next;
}

// BT, BTS, BTR, BTC with a register index: a memory operand at a (ModRM
// rm) is displaced by the signed index; with 16-bit addressing the
// displaced offset wraps inside the segment.
template <class T, class D> DEC_INLINE uint32_t DisplacedBitAddress(const D& d, uint8_t rm, uint32_t a, T index) {
  const int32_t displacement = (int32_t(alu::Signed<T>(index)) >> (sizeof(T) == 2 ? 4 : 5)) * int32_t(sizeof(T));
  if (d.Addr32()) return a + uint32_t(displacement);
  const unsigned mod = rm >> 6, r = rm & 7;
  const bool bp_based = r == 2 || r == 3 || (r == 6 && mod != 0);
  const uint32_t base = bp_based ? d.StackBase() : d.DataBase();
  return base + uint16_t(a - base + uint32_t(displacement));
}
template <class T, class D> DEC_INLINE Flow BitTestReg(D& d, unsigned op) {
  const uint8_t rm = d.Fetchb();
  const T index = *ModRMReg<T>(rm);
  if (rm >= 0xc0) {
    T* r = ModRMEAReg<T>(rm);
    *r = alu::bit_op<T>(op, *r, index);
    return Flow::Next;
  }
  const uint32_t a = DisplacedBitAddress<T>(d, rm, d.EA(rm), index);
  const T v = D::template Read<T>(a);
  const T nv = alu::bit_op<T>(op, v, index);
  if (op) D::template Write<T>(a, nv);
  return Flow::Next;
}

// Group 8: BT/BTS/BTR/BTC Ev,Ib; reg 0-3 are invalid (#UD).
template <class T, class D> DEC_INLINE Flow Group8(D& d) {
  const uint8_t rm = d.Fetchb();
  const unsigned which = (rm >> 3) & 7;
  if (which < 4) return Fault(EXCEPTION_UD);
  const EOperand<T, D> e(d, rm);
  const T v = e.Get();
  const unsigned bit = d.Fetchb();
  const T nv = alu::bit_op<T>(which - 4, v, bit);
  if (which != 4) e.Set(nv);
  return Flow::Next;
}

// SHLD/SHRD Ev,Gv by an immediate or CL; count 0 changes nothing.
template <class T, bool kLeft, bool kCL, class D> DEC_INLINE Flow DoubleShift(D& d) {
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  const unsigned count = (kCL ? reg_cl : d.Fetchb()) & 0x1f;
  if (count == 0) return Flow::Next;
  const T src = *ModRMReg<T>(rm);
  const T dst = e.Get();
  if constexpr (sizeof(T) == 2) e.Set(kLeft ? alu::shld16(dst, src, count) : alu::shrd16(dst, src, count));
  else e.Set(kLeft ? alu::shld32(dst, src, count) : alu::shrd32(dst, src, count));
  return Flow::Next;
}

template <class T, class D> DEC_INLINE Flow ImulGE(D& d) {
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  T* dst = ModRMReg<T>(rm);
  *dst = alu::imul2<T>(*dst, e.Get());
  return Flow::Next;
}

// CMPXCHG of the operand e (Get, Set), read as dst: equal, the source
// goes to the destination; unequal, the destination to the accumulator,
// and a memory destination is written back unchanged (before the
// accumulator changes), once.
template <class T, class E> DEC_INLINE Flow CmpxchgStore(const E& e, T dst, const T& src) {
  T* acc = RegOf<T>(0);
  const bool equal = alu::cmpxchg_equal<T>(*acc, dst);
  e.Set(equal ? src : dst);
  if (!equal) *acc = dst;
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow Cmpxchg(D& d) {
  if (!Exists<sizeof(T) == 1 ? 0x1b0 : 0x1b1>()) return Fault(EXCEPTION_UD);
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  return CmpxchgStore<T>(e, e.Get(), *ModRMReg<T>(rm));
}

// XADD: the source takes the destination's value, the destination the
// sum; the flags are those of the ADD.
template <class T, class D> DEC_INLINE Flow Xadd(D& d) {
  if (!Exists<sizeof(T) == 1 ? 0x1c0 : 0x1c1>()) return Fault(EXCEPTION_UD);
  const uint8_t rm = d.Fetchb();
  const EOperand<T, D> e(d, rm);
  T* src = ModRMReg<T>(rm);
  const T old_src = *src;
  *src = e.Get();
  e.Set(alu::arith<alu::Op::ADD, T>(e.Get(), old_src));
  return Flow::Next;
}

template <class T, class S, bool kSigned, class D> DEC_INLINE Flow MovExtend(D& d) {
  const uint8_t rm = d.Fetchb();
  const S v = rm >= 0xc0 ? *ModRMEAReg<S>(rm) : D::template Read<S>(d.EA(rm));
  *ModRMReg<T>(rm) = kSigned ? T(alu::Signed<T>(alu::Signed<S>(v))) : T(v);
  return Flow::Next;
}

template <class T, bool kForward, class D> DEC_INLINE Flow BitScan(D& d) {
  const uint8_t rm = d.Fetchb();
  const T v = rm >= 0xc0 ? *ModRMEAReg<T>(rm) : D::template Read<T>(d.EA(rm));
  T* dst = ModRMReg<T>(rm);
  if (kForward) alu::bsf<T>(v, *dst);
  else alu::bsr<T>(v, *dst);
  return Flow::Next;
}

template <class T> DEC_INLINE Flow Bswap(unsigned n) {
  if (!Exists<0x1c8>()) return Fault(EXCEPTION_UD);
  if constexpr (sizeof(T) == 4) *RegDword(n) = __builtin_bswap32(*RegDword(n));
  else *RegWord(n) = 0;
  return Flow::Next;
}

}  // namespace decoder
