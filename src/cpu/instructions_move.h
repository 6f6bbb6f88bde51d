// One-byte moves, stack, control transfers, interrupts, I/O and the FEh
// and FFh groups of the switch decoders.
#pragma once

#include "cpu/alu.h"
#include "cpu/decode_state.h"
#include "cpu/fpu.h"
#include "machine/inout.h"
#include "machine/pic.h"

namespace decoder {

// ----------------------------------------------------------------- moves
template <class T, class D> DEC_INLINE Flow MovEG(D& d) {
  const uint8_t rm = d.Fetchb();
  const T v = *ModRMReg<T>(rm);
  if (rm >= 0xc0) *ModRMEAReg<T>(rm) = v;
  else D::template Write<T>(d.EA(rm), v);
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow MovGE(D& d) {
  const uint8_t rm = d.Fetchb();
  *ModRMReg<T>(rm) = rm >= 0xc0 ? *ModRMEAReg<T>(rm) : D::template Read<T>(d.EA(rm));
  return Flow::Next;
}

// 88h with ModRM 05h in 16-bit protected-mode code: a store through a
// readable, non-conforming code segment raises #GP (true: raised).
template <class D> DEC_INLINE bool CodeSegmentStoreFaults(const D& d, uint8_t rm) {
  if (rm != 0x05 || !cpu.protected_mode || cpu.code32) return false;
  Descriptor desc;
  const Bitu sel = Segs.selector[d.DataSeg()];
  if (!cpu.gdt.GetDescriptor(sel, desc) || (desc.Type() & 0x1e) != DESC_CODE_R_NC) return false;
  Fault(EXCEPTION_GP, sel & 0xfffc);
  return true;
}
template <class D> DEC_INLINE Flow MovEbGb(D& d) {
  const uint8_t rm = d.Fetchb();
  const uint8_t v = *ModRMReg<uint8_t>(rm);
  if (rm >= 0xc0) {
    *ModRMEAReg<uint8_t>(rm) = v;
    return Flow::Next;
  }
  if (CodeSegmentStoreFaults(d, rm)) return Flow::Jump;
  D::template Write<uint8_t>(d.EA(rm), v);
  return Flow::Next;
}

// C6h, C7h: only /0 exists.
template <class T, class D> DEC_INLINE Flow MovEI(D& d) {
  const uint8_t rm = d.Fetchb();
  if (rm & 0x38) return Fault(EXCEPTION_UD);
  const EOperand<T, D> e(d, rm);
  e.Set(d.template Fetch<T>());
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow MovRI(D& d, unsigned n) {
  *RegOf<T>(n) = d.template Fetch<T>();
  return Flow::Next;
}
// A0h-A3h: accumulator and a direct offset (by address size) in the data
// segment.
template <class T, bool kStore, class D> DEC_INLINE Flow MovMoffs(D& d) {
  const uint32_t off = d.addr32 ? d.Fetchd() : d.Fetchw();
  const uint32_t a = d.DataBase() + off;
  if (kStore) D::template Write<T>(a, *RegOf<T>(0));
  else *RegOf<T>(0) = D::template Read<T>(a);
  return Flow::Next;
}

template <class T, class D> DEC_INLINE Flow XchgEG(D& d) {
  const uint8_t rm = d.Fetchb();
  T* g = ModRMReg<T>(rm);
  const EOperand<T, D> e(d, rm);
  const T old = e.Get();
  e.Set(*g);
  *g = old;
  return Flow::Next;
}
template <class T> DEC_INLINE Flow XchgAcc(unsigned n) {
  T* r = RegOf<T>(n);
  const T t = *r;
  *r = *RegOf<T>(0);
  *RegOf<T>(0) = t;
  return Flow::Next;
}

template <class T, class D> DEC_INLINE Flow Lea(D& d) {
  const uint8_t rm = d.Fetchb();
  if (rm >= 0xc0) return Fault(EXCEPTION_UD);
  *ModRMReg<T>(rm) = T(d.EAOffset(rm));
  return Flow::Next;
}

// 8Ch: segment register to Ew; a 32-bit register gets it zero-extended.
template <class T, class D> DEC_INLINE Flow MovEwSw(D& d) {
  const uint8_t rm = d.Fetchb();
  const unsigned sreg = (rm >> 3) & 7;
  if (sreg > 5) return Fault(EXCEPTION_UD);
  const uint16_t sel = Segs.selector[sreg];
  if (rm >= 0xc0) *ModRMEAReg<T>(rm) = sel;
  else D::template Write<uint16_t>(d.EA(rm), sel);
  return Flow::Next;
}
// 8Eh: Ew to ES, SS, DS, FS, GS; loading SS keeps the next instruction in
// this slice.
DEC_INLINE Flow MovToSegment(unsigned sreg, uint16_t v) {
  if (sreg == cs || sreg > 5) return Fault(EXCEPTION_UD);
  if (sreg == ss) GiveBackUnit();
  return CPU_SetSegGeneral(SegNames(sreg), v) ? PendingFault() : Flow::Next;
}
template <class D> DEC_INLINE Flow MovSwEw(D& d) {
  const uint8_t rm = d.Fetchb();
  const uint16_t v = rm >= 0xc0 ? *ModRMEAReg<uint16_t>(rm) : D::template Read<uint16_t>(d.EA(rm));
  return MovToSegment((rm >> 3) & 7, v);
}

// LES, LDS, LSS, LFS, LGS: the selector first, the offset only if it loads.
template <class T, class D> DEC_INLINE Flow LoadFarPointer(D& d, SegNames seg) {
  const uint8_t rm = d.Fetchb();
  if (rm >= 0xc0) return Fault(EXCEPTION_UD);
  const uint32_t a = d.EA(rm);
  if (CPU_SetSegGeneral(seg, D::template Read<uint16_t>(d.OperandPart(rm, a, sizeof(T))))) return PendingFault();
  *ModRMReg<T>(rm) = D::template Read<T>(a);
  return Flow::Next;
}

template <class D> DEC_INLINE Flow Xlat(D& d) {
  const uint32_t off = d.addr32 ? reg_ebx + reg_al : uint16_t(reg_bx + reg_al);
  reg_al = D::template Read<uint8_t>(d.DataBase() + off);
  return Flow::Next;
}

template <class T> DEC_INLINE Flow ConvertAcc() {  // CBW, CWDE
  if constexpr (sizeof(T) == 2) reg_ax = uint16_t(int16_t(int8_t(reg_al)));
  else reg_eax = uint32_t(int32_t(int16_t(reg_ax)));
  return Flow::Next;
}
template <class T> DEC_INLINE Flow ConvertDouble() {  // CWD, CDQ
  if constexpr (sizeof(T) == 2) reg_dx = (reg_ax & 0x8000) ? 0xffff : 0;
  else reg_edx = (reg_eax & 0x80000000u) ? 0xffffffffu : 0;
  return Flow::Next;
}

// ----------------------------------------------------------------- stack
template <class T, class D> DEC_INLINE Flow PushReg(unsigned n) {
  D::template Push<T>(*RegOf<T>(n));  // PUSH SP pushes the value before
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow PopReg(unsigned n) {
  const T v = D::template Pop<T>();
  *RegOf<T>(n) = v;  // POP SP keeps the popped value
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow PushSeg(SegNames seg) {
  D::template Push<T>(T(Segs.selector[seg]));
  return Flow::Next;
}
DEC_INLINE Flow PopSeg(SegNames seg, bool use32) {
  if (CPU_PopSeg(seg, use32)) return PendingFault();
  if (seg == ss) GiveBackUnit();
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow PushImm(D& d, bool byte) {
  D::template Push<T>(byte ? T(int32_t(d.Fetchbs())) : d.template Fetch<T>());
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow Pusha() {
  const T sp = *RegOf<T>(4);
  for (unsigned n = 0; n < 8; n++) D::template Push<T>(n == 4 ? sp : *RegOf<T>(n));
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow Popa() {
  for (int n = 7; n >= 0; n--) {
    const T v = D::template Pop<T>();
    if (n != 4) *RegOf<T>(unsigned(n)) = v;
  }
  return Flow::Next;
}
// 8Fh (only /0 exists): pop first, then decode the destination (an
// ESP-based address sees the incremented ESP).
template <class T, class D> DEC_INLINE Flow PopEv(D& d) {
  const uint8_t rm = d.Fetchb();
  if (rm & 0x38) return Fault(EXCEPTION_UD);
  const T v = D::template Pop<T>();
  const EOperand<T, D> e(d, rm);
  e.Set(v);
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow Enter(D& d) {
  const Bitu bytes = d.Fetchw();
  const Bitu level = d.Fetchb();
  return CPU_ENTER(sizeof(T) == 4, bytes, level) ? PendingFault() : Flow::Next;
}
template <class T, class D> DEC_INLINE Flow Leave() {
  const uint32_t mask = uint32_t(cpu.stack_mask);
  reg_esp = (reg_esp & ~mask) | (reg_ebp & mask);
  *RegOf<T>(5) = D::template Pop<T>();
  return Flow::Next;
}

// BOUND: v against the signed lower and upper bound of the operand rm
// named at a.
template <class T, class D> DEC_INLINE Flow BoundCheck(const D& d, uint8_t rm, uint32_t a, const T& v) {
  using S = alu::Signed<T>;
  const S lo = S(D::template Read<T>(a)), hi = S(D::template Read<T>(d.OperandPart(rm, a, sizeof(T))));
  if (S(v) < lo || S(v) > hi) return Fault(EXCEPTION_BR);
  return Flow::Next;
}
template <class T, class D> DEC_INLINE Flow Bound(D& d) {
  const uint8_t rm = d.Fetchb();
  if (rm >= 0xc0) return Fault(EXCEPTION_UD);
  const uint32_t a = d.EA(rm);
  return BoundCheck<T, D>(d, rm, a, *ModRMReg<T>(rm));
}

// 63h: the 16-bit destination adjusted by CPU_ARPL; whatever the operand
// size, only those 16 bits are written (a register keeps its upper half).
template <class D> DEC_INLINE Flow Arpl(D& d) {
  if ((reg_flags & FLAG_VM) || !cpu.protected_mode) return Fault(EXCEPTION_UD);
  const uint8_t rm = d.Fetchb();
  const EOperand<uint16_t, D> e(d, rm);
  Bitu sel = e.Get();
  CPU_ARPL(sel, *ModRMReg<uint16_t>(rm));
  e.Set(uint16_t(sel));
  return Flow::Next;
}

// ------------------------------------------------------ control transfer
// Near targets wrap at the operand width: with 16-bit operand size EIP's
// upper half is cleared.
template <class T> DEC_INLINE uint32_t NearTarget(uint32_t target) { return sizeof(T) == 2 ? uint16_t(target) : target; }

// Short Jcc, LOOPcc, JCXZ: EIP committed; the displacement is read only
// when the jump is taken.
template <class T, class D> DEC_INLINE Flow JumpShortIf(D& d, bool taken) {
  d.Commit();
  if (!taken) return d.JumpTo(d.Eip() + 1);
  const int32_t disp = d.Fetchbs();
  return d.JumpTo(NearTarget<T>(d.Eip() + disp));
}
template <class T, class D> DEC_INLINE Flow JumpNearIf(D& d, bool taken) {
  d.Commit();
  if (!taken) return d.JumpTo(d.Eip() + sizeof(T));
  const int32_t disp = sizeof(T) == 2 ? int32_t(d.Fetchws()) : d.Fetchds();
  return d.JumpTo(NearTarget<T>(d.Eip() + disp));
}

// E0h-E3h: LOOPNE, LOOPE, LOOP count eCX down by address size; JCXZ
// tests it.
enum LoopKind : unsigned { kLoopNE, kLoopE, kLoop, kJcxz };
template <class D> DEC_INLINE bool LoopTaken(const D& d, unsigned kind) {
  if (kind == kJcxz) return (reg_ecx & d.AddrMask()) == 0;
  bool taken;
  if (d.addr32) taken = --reg_ecx != 0;
  else taken = --reg_cx != 0;
  if (kind == kLoopNE) taken = taken && !lazy_zf();
  else if (kind == kLoopE) taken = taken && lazy_zf();
  return taken;
}
template <class T, class D> DEC_INLINE Flow Loop(D& d, unsigned kind) { return JumpShortIf<T>(d, LoopTaken(d, kind)); }

template <class T, class D> DEC_INLINE Flow JmpRel(D& d, bool byte) {
  const int32_t disp = byte ? d.Fetchbs() : (sizeof(T) == 2 ? int32_t(d.Fetchws()) : d.Fetchds());
  return d.JumpTo(NearTarget<T>(d.Eip() + disp));
}
template <class T, class D> DEC_INLINE Flow CallRel(D& d) {
  const int32_t disp = sizeof(T) == 2 ? int32_t(d.Fetchws()) : d.Fetchds();
  d.Commit();
  const uint32_t ret = d.Eip();
  D::template Push<T>(T(ret));
  return d.JumpTo(NearTarget<T>(ret + disp));
}
template <class T, class D> DEC_INLINE Flow RetNear(D& d, bool imm) {
  const uint16_t bytes = imm ? d.Fetchw() : 0;
  const uint32_t target = D::template Pop<T>();
  if (imm) D::Release(bytes);
  return d.JumpTo(target);
}

// Far CALL or JMP to sel:off, the flags folded first; next is the offset
// after the instruction.
template <class T> DEC_INLINE void FarTransfer(bool call, Bitu sel, Bitu off, uint32_t next) {
  FillFlags();
  if (call) CPU_CALL(sizeof(T) == 4, sel, off, next);
  else CPU_JMP(sizeof(T) == 4, sel, off, next);
}
// After a far transfer a TF left set hands over to the single-step
// wrapper.
template <class P> DEC_INLINE Flow AfterFarTransfer() {
  if (reg_flags & FLAG_TF) {
    cpudecoder = P::TrapRun;
    return Flow::EndJumped;
  }
  return Flow::Jump;
}
template <class T, class D> DEC_INLINE Flow CallFarImm(D& d, bool call) {
  const uint32_t off = d.template Fetch<T>();
  const uint16_t sel = d.Fetchw();
  FarTransfer<T>(call, sel, off, d.Eip());
  return AfterFarTransfer<typename D::Policy>();
}
template <class T, class D> DEC_INLINE Flow RetFar(D& d, bool imm) {
  const Bitu bytes = imm ? d.Fetchw() : 0;
  FillFlags();
  CPU_RET(sizeof(T) == 4, bytes, d.Eip());
  return Flow::Jump;
}
template <class T, class D> DEC_INLINE Flow Iret(D& d) {
  CPU_IRET(sizeof(T) == 4, d.Eip());
  if (reg_flags & FLAG_TF) {
    cpudecoder = D::Policy::TrapRun;
    return Flow::EndJumped;
  }
  return GETFLAG_IF() && PIC_IRQCheck ? Flow::EndJumped : Flow::Jump;
}
template <class D> DEC_INLINE Flow SoftInt(D& d, Bitu vector, Bitu type) {
  CPU_Interrupt(vector, type, d.Eip());
  cpu.skip_trap = true;
  return Flow::Jump;
}
template <class D> DEC_INLINE Flow Hlt(D& d) {
  if (cpu.protected_mode && cpu.cpl) return Fault(EXCEPTION_GP);
  FillFlags();
  CPU_HLT(d.Eip());
  return Flow::EndJumped;
}

// ------------------------------------------------------------ FEh, FFh
// The callback instruction: EIP past it, the flags folded, and the decoder
// returns the callback number.
template <class D> DEC_INLINE Flow CallbackExit(D& d, Bitu number) {
  d.callback = number;
  d.Commit();
  FillFlags();
  return Flow::Callback;
}

// Group 4: INC/DEC Eb, /7 the callback instruction; /2-/6 raise #UD.
template <class D> DEC_INLINE Flow Group4(D& d) {
  const uint8_t rm = d.Fetchb();
  switch ((rm >> 3) & 7) {
    case 0:
    case 1: {
      const EOperand<uint8_t, D> e(d, rm);
      const uint8_t v = e.Get();
      e.Set(rm & 0x08 ? alu::dec<uint8_t>(v) : alu::inc<uint8_t>(v));
      return Flow::Next;
    }
    case 7: return CallbackExit(d, d.Fetchw());
    default: return Fault(EXCEPTION_UD);
  }
}

template <class T, class D> DEC_INLINE Flow Group5(D& d) {
  const uint8_t rm = d.Fetchb();
  const unsigned which = (rm >> 3) & 7;
  if (which == 7) return Fault(EXCEPTION_UD);
  if ((which == 3 || which == 5) && rm >= 0xc0) return Fault(EXCEPTION_UD);
  const EOperand<T, D> e(d, rm);
  switch (which) {
    case 0: e.Set(alu::inc<T>(e.Get())); return Flow::Next;
    case 1: e.Set(alu::dec<T>(e.Get())); return Flow::Next;
    case 2: {
      const T target = e.Get();
      const uint32_t ret = d.Eip();
      reg_eip = target;  // the target first, then the return address
      D::template Push<T>(T(ret));
      return d.JumpTo(target);
    }
    case 4: return d.JumpTo(e.Get());
    case 6: D::template Push<T>(e.Get()); return Flow::Next;
    default: {
      const uint32_t off = D::template Read<T>(e.addr);
      const uint16_t sel = D::template Read<uint16_t>(d.OperandPart(rm, e.addr, sizeof(T)));
      FarTransfer<T>(which == 3, sel, off, d.Eip());
      return AfterFarTransfer<typename D::Policy>();
    }
  }
}

// ---------------------------------------------------------------- ports
// After the instruction's permission test, which the port layer does not
// make again.
template <class T> DEC_INLINE T PortRead(Bitu port) {
  if constexpr (sizeof(T) == 1) return IO_PermittedReadB(port);
  else if constexpr (sizeof(T) == 2) return IO_PermittedReadW(port);
  else return IO_PermittedReadD(port);
}
template <class T> DEC_INLINE void PortWrite(Bitu port, T v) {
  if constexpr (sizeof(T) == 1) IO_PermittedWriteB(port, v);
  else if constexpr (sizeof(T) == 2) IO_PermittedWriteW(port, v);
  else IO_PermittedWriteD(port, v);
}
// IN and OUT of the accumulator, after the I/O permission test.
template <class T, bool kOut> DEC_INLINE Flow PortAccess(Bitu port) {
  if (CPU_IO_Exception(port, sizeof(T))) return PendingFault();
  if (kOut) PortWrite<T>(port, *RegOf<T>(0));
  else *RegOf<T>(0) = PortRead<T>(port);
  return Flow::Next;
}
template <class T, bool kOut, class D> DEC_INLINE Flow InOut(D& d, bool imm_port) {
  return PortAccess<T, kOut>(imm_port ? d.Fetchb() : reg_dx);
}

// ------------------------------------------------------------ FPU escape
// Escape n (D8h + n) with its ModRM byte rm: a register form, or a memory
// operand at linear address ea. True: a form the coprocessor refuses, for
// #UD.
DEC_INLINE bool FpuDispatch(unsigned n, uint8_t rm, uint32_t ea) {
  using EA = void (*)(Bitu, LinearAddr);
  using Normal = void (*)(Bitu);
  static constexpr EA kEA[8] = {FPU_ESC0_EA, FPU_ESC1_EA, FPU_ESC2_EA, FPU_ESC3_EA,
                                FPU_ESC4_EA, FPU_ESC5_EA, FPU_ESC6_EA, FPU_ESC7_EA};
  static constexpr Normal kNormal[8] = {FPU_ESC0_Normal, FPU_ESC1_Normal, FPU_ESC2_Normal, FPU_ESC3_Normal,
                                        FPU_ESC4_Normal, FPU_ESC5_Normal, FPU_ESC6_Normal, FPU_ESC7_Normal};
  if (rm < 0xc0) kEA[n](rm, ea);
  else if (FPU_UndefinedForm(n, rm)) return true;
  else kNormal[n](rm);
  return false;
}
template <class D> DEC_INLINE Flow FpuEscape(D& d, unsigned n) {
  const uint8_t rm = d.Fetchb();
  return FpuDispatch(n, rm, rm >= 0xc0 ? 0 : d.EA(rm)) ? Fault(EXCEPTION_UD) : Flow::Next;
}

}  // namespace decoder
