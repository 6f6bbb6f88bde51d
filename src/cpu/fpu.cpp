// x87 FPU state, register stack, control, status and tag words, and the
// eight escape dispatchers for opcodes D8h-DFh.
//
// The P6 register forms (FCMOVcc, FCOMI, FUCOMI) raise #UD in the decoders
// (FPU_UndefinedForm); the other reserved ones (the 8087/287 forms DBh E0h,
// E1h, E4h, E5h and the reserved E6h, E7h among them) complete with no
// effect; no form ends the emulation.
#include "cpu/fpu.h"

#include "cpu/cpu.h"
#include "cpu/fpu_inline.h"
#include "machine/mem.h"

// Holds the x87 state record and turns each escape opcode into operations on the register stack.
// Bits 3-5 of the ModRM byte pick an operation; in register forms bits 0-2 name ST(i) or select a
// sub-operation. Memory arithmetic first converts its operand and then goes through
// ArithWithOperand, while loads claim a stack slot before filling it and popping stores write
// before they pop. fpu.top is the working top of stack, so the TOP field of status_word must be
// refreshed before that word is stored.
FPU_rec fpu;

// Control word changes have to come through here, because the masked copy and the rounding mode
// are derived from the word. For example 0x0c7f gives rounding 3, truncation.
void FPU_SetCW(uint16_t word) {
  fpu.control_word = word;
  fpu.control_word_masked = word | 0x3f;
  fpu.rounding = (word >> 10) & 3;
}

void FPU_FINIT() {
  // 0x37f masks all six exceptions and selects round to nearest. The register values themselves
  // are left alone; the empty tags are what discard them.
  FPU_SetCW(0x37f);
  fpu.status_word = 0;
  fpu.top = 0;
  for (Bitu i = 0; i < 8; i++) fpu.tags[i] = tag_empty;
  // The scratch entry lies outside the loop's eight registers and stays marked as filled, since it
  // stands in for a memory operand.
  fpu.tags[FPU_SCRATCH] = tag_valid;
}

void FPU_Init(Section*) { FPU_FINIT(); }

bool FPU_PREP_PUSH() { return FpuPushSlot(); }
void FPU_FPOP() { FpuPop(); }

// Updates only the status word's field and leaves fpu.top alone. A top of 5 becomes 0x2800; the
// mask keeps larger values out of the neighbouring bits.
void FPU_SET_TOP(Bitu t) { fpu.status_word = uint16_t((fpu.status_word & ~FPU_SW_TOP) | ((t & 7) << 11)); }

// Packs by physical register, not by ST(i): R0 lands in bits 0-1 and R7 in bits 14-15. The mask
// keeps note bits from spilling into the next register's field, and eight empty registers give
// 0xffff.
uint16_t FPU_GetTag() {
  uint16_t tag = 0;
  for (Bitu i = 0; i < 8; i++) tag |= uint16_t((fpu.tags[i] & 3) << (2 * i));
  return tag;
}

void FPU_SetTag(uint16_t tag) {
  for (Bitu i = 0; i < 8; i++) fpu.tags[i] = (tag >> (2 * i)) & FPU_TAG_BITS;
}

void FPU_Raise(uint16_t flags) {
  uint16_t sw = fpu.status_word | flags;
  // The last mask drops SF and C1, which have no mask bit of their own and must not set ES by
  // themselves. With control word 0x36f a UE flag sets ES and B; with 0x37f it does not.
  if (flags & ~fpu.control_word & FPU_CW_EXCEPTION_MASKS) sw |= FPU_SW_ES | FPU_SW_B;
  fpu.status_word = sw;
}

void FPU_RaiseUnderflow(bool inexact) {
  if (inexact) FPU_Raise(FPU_SW_UE | FPU_SW_PE);
  else if (!(fpu.control_word & FPU_SW_UE)) FPU_Raise(FPU_SW_UE);  // the mask bit is the flag's own
}

void FPU_FLDCW(LinearAddr addr) { FPU_SetCW(mem_readw(addr)); }
void FPU_FNSTCW(LinearAddr addr) { mem_writew(addr, fpu.control_word); }
// Clears the exception flags, SF, ES and B, but keeps the condition codes and TOP.
void FPU_FCLEX() { fpu.status_word &= 0x7f00; }

void FPU_FNSTSW(LinearAddr addr) {
  FPU_SET_TOP(fpu.top);
  mem_writew(addr, fpu.status_word);
}

void FPU_FNSTSW_AX() {
  FPU_SET_TOP(fpu.top);
  reg_ax = fpu.status_word;
}

// ------------------------------------------------------------- dispatch

bool FPU_UndefinedForm(Bitu esc, Bitu rm) {
  // esc counts from D8h and rm must be a register form, so rm < 0xe0 means C0h-DFh. For DBh the
  // gap at E0h-E7h leaves FNCLEX and FNINIT usable.
  switch (esc) {
  case 2: return rm < 0xe0;                                     // FCMOVcc
  case 3: return rm < 0xe0 || (rm >= 0xe8 && rm < 0xf8);        // FCMOVNcc, FUCOMI, FCOMI
  case 7: return rm >= 0xe8 && rm < 0xf8;                       // FUCOMIP, FCOMIP
  default: return false;
  }
}

// The arithmetic and compare forms of ST(0) with the converted memory
// operand v (its operand notes in notes); the compares take it from the
// scratch entry.
DEC_INLINE void ArithWithOperand(Bitu rm, double v, uint32_t notes) {
  const Bitu st = fpu.top;
  switch ((rm >> 3) & 7) {
  case 0: FpuArithmetic<FpuArith::Add>(st, v, notes); break;
  case 1: FpuArithmetic<FpuArith::Mul>(st, v, notes); break;
  case 2:
  case 3:
    // FPU_FCOM_EA takes its second operand from the scratch entry, so the value must be there
    // before the call.
    fpu.regs[FPU_SCRATCH] = v;
    if (notes) FPU_Raise(FPU_SW_DE);
    FPU_FCOM_EA(st);
    // Bit 3 is what separates group 3, the popping compare, from group 2.
    if (rm & 8) FpuPop();
    break;
  case 4: FpuArithmetic<FpuArith::Sub>(st, v, notes); break;
  case 5: FpuArithmetic<FpuArith::SubR>(st, v, notes); break;
  case 6: FpuArithmetic<FpuArith::Div>(st, v, notes); break;
  case 7: FpuArithmetic<FpuArith::DivR>(st, v, notes); break;
  }
}

// DCh and DEh register forms: ST(i) is the destination, groups 2 and 3
// compare ST(0) with ST(i).
static void ArithToSTi(Bitu group, Bitu sub) {
  Bitu st = FPU_STV(sub);
  switch (group) {
  case 0: FPU_FADD(st, fpu.top); break;
  case 1: FPU_FMUL(st, fpu.top); break;
  case 2: FPU_FCOM(fpu.top, st); break;
  case 3: FPU_FCOM(fpu.top, st); FPU_FPOP(); break;
  // Subtract and divide are swapped here compared with FPU_ESC0_Normal, because the destination is
  // ST(i). With ST(0) = 5 and ST(i) = 2, group 4 leaves 5 - 2 = 3 in ST(i).
  case 4: FPU_FSUBR(st, fpu.top); break;
  case 5: FPU_FSUB(st, fpu.top); break;
  case 6: FPU_FDIVR(st, fpu.top); break;
  case 7: FPU_FDIV(st, fpu.top); break;
  }
}

// FSTP ST(i): copy ST(0) there, then pop.
static void StoreToSTiAndPop(Bitu sub) {
  // The copy comes first because ST(i) is counted from the old top. With sub 0 the register is
  // copied onto itself and the pop simply discards it.
  FPU_FST(fpu.top, FPU_STV(sub));
  FPU_FPOP();
}

void FPU_ESC0_EA(Bitu rm, LinearAddr addr) {
  const uint32_t bits = mem_readd(addr);
  // The notes come from the raw bits: a single-precision denormal becomes a normal double, so the
  // converted value no longer shows it.
  ArithWithOperand(rm, FpuF32(bits), FpuOperandNotesF32(bits));
}

void FPU_ESC0_Normal(Bitu rm) {
  Bitu other = FPU_STV(rm & 7);
  switch ((rm >> 3) & 7) {
  case 0: FPU_FADD(fpu.top, other); break;
  case 1: FPU_FMUL(fpu.top, other); break;
  case 2: FPU_FCOM(fpu.top, other); break;
  case 3: FPU_FCOM(fpu.top, other); FPU_FPOP(); break;
  case 4: FPU_FSUB(fpu.top, other); break;
  case 5: FPU_FSUBR(fpu.top, other); break;
  case 6: FPU_FDIV(fpu.top, other); break;
  case 7: FPU_FDIVR(fpu.top, other); break;
  }
}

void FPU_ESC1_EA(Bitu rm, LinearAddr addr) {
  switch ((rm >> 3) & 7) {
  case 0:  // FLD m32real
    // The slot is claimed before memory is read; on a stack fault the operand is skipped and the
    // indefinite stays in place.
    if (FpuPushSlot()) {
      const uint32_t bits = mem_readd(addr);
      fpu.regs[fpu.top] = FpuF32(bits);
      if (FpuOperandNotesF32(bits)) [[unlikely]] FPU_Raise(FPU_SW_DE);
    }
    break;
  case 2: FPU_FST_F32(addr); break;
  case 3: FPU_FST_F32(addr); FPU_FPOP(); break;
  case 4: FPU_FLDENV(addr); break;
  case 5: FPU_FLDCW(addr); break;
  case 6: FPU_FSTENV(addr); break;
  case 7: FPU_FNSTCW(addr); break;
  default: break;
  }
}

void FPU_ESC1_Normal(Bitu rm) {
  Bitu sub = rm & 7;
  switch ((rm >> 3) & 7) {
  case 0: {  // FLD ST(i): the register as counted before the push
    Bitu from = FPU_STV(sub);
    // Value and tag are saved because the push can claim the source itself: with top 3 and sub 7,
    // from is 2, which is also the new top.
    double value = fpu.regs[from];
    uint32_t tag = fpu.tags[from];
    if (FPU_PREP_PUSH()) {
      fpu.regs[fpu.top] = value;
      fpu.tags[fpu.top] = tag;
    }
    break;
  }
  case 1: FPU_FXCH(fpu.top, FPU_STV(sub)); break;
  case 2: FPU_FNOP(); break;
  case 3: StoreToSTiAndPop(sub); break;
  case 4:
    switch (sub) {
    case 0: FPU_FCHS(); break;
    case 1: FPU_FABS(); break;
    case 4: FPU_FTST(); break;
    case 5: FPU_FXAM(); break;
    default: break;
    }
    break;
  case 5:
    switch (sub) {
    case 0: FPU_FLD1(); break;
    case 1: FPU_FLDL2T(); break;
    case 2: FPU_FLDL2E(); break;
    case 3: FPU_FLDPI(); break;
    case 4: FPU_FLDLG2(); break;
    case 5: FPU_FLDLN2(); break;
    case 6: FPU_FLDZ(); break;
    default: break;
    }
    break;
  case 6:
    switch (sub) {
    case 0: FPU_F2XM1(); break;
    case 1: FPU_FYL2X(); break;
    case 2: FPU_FPTAN(); break;
    case 3: FPU_FPATAN(); break;
    case 4: FPU_FXTRACT(); break;
    case 5: FPU_FPREM1(); break;
    case 6: FPU_FDECSTP(); break;
    case 7: FPU_FINCSTP(); break;
    }
    break;
  case 7:
    switch (sub) {
    case 0: FPU_FPREM(); break;
    case 1: FPU_FYL2XP1(); break;
    case 2: FPU_FSQRT(); break;
    case 3: FPU_FSINCOS(); break;
    case 4: FPU_FRNDINT(); break;
    case 5: FPU_FSCALE(); break;
    case 6: FPU_FSIN(); break;
    case 7: FPU_FCOS(); break;
    }
    break;
  }
}

void FPU_ESC2_EA(Bitu rm, LinearAddr addr) {
  FPU_FLD_I32_EA(addr);
  // The notes are 0 because an integer operand cannot be a denormal.
  ArithWithOperand(rm, fpu.regs[FPU_SCRATCH], 0);
}

void FPU_ESC2_Normal(Bitu rm) {
  // 0x29 is group 5, sub 1, the byte E9h. Both operands are compared before either is popped;
  // other encodings reaching this point do nothing.
  if ((rm & 0x3f) == 0x29) {  // FUCOMPP
    FPU_FUCOM(fpu.top, FPU_STV(1));
    FPU_FPOP();
    FPU_FPOP();
  }
}

void FPU_ESC3_EA(Bitu rm, LinearAddr addr) {
  switch ((rm >> 3) & 7) {
  case 0:  // FILD m32int
    // The push must come first so that fpu.top, passed as the destination, already names the new
    // slot.
    if (FPU_PREP_PUSH()) FPU_FLD_I32(addr, fpu.top);
    break;
  case 2: FPU_FST_I32(addr); break;
  case 3: FPU_FST_I32(addr); FPU_FPOP(); break;
  case 5:  // FLD m80real
    if (FPU_PREP_PUSH()) FPU_FLD_F80(addr);
    break;
  case 7: FPU_FST_F80(addr); FPU_FPOP(); break;
  default: break;
  }
}

void FPU_ESC3_Normal(Bitu rm) {
  if (((rm >> 3) & 7) != 4) return;
  switch (rm & 7) {
  case 2: FPU_FCLEX(); break;
  case 3: FPU_FINIT(); break;
  default: break;  // FNENI, FNDISI, FNSETPM and the reserved E5h-E7h
  }
}

void FPU_ESC4_EA(Bitu rm, LinearAddr addr) {
  const uint64_t bits = FpuReadQword(addr);
  // The operand already has the register format, so its bits are taken over unchanged and only the
  // denormal check is needed.
  ArithWithOperand(rm, std::bit_cast<double>(bits), FpuOperandNotesF64(bits));
}

void FPU_ESC4_Normal(Bitu rm) { ArithToSTi((rm >> 3) & 7, rm & 7); }

void FPU_ESC5_EA(Bitu rm, LinearAddr addr) {
  switch ((rm >> 3) & 7) {
  case 0:  // FLD m64real
    if (FpuPushSlot()) {
      const uint64_t bits = FpuReadQword(addr);
      fpu.regs[fpu.top] = std::bit_cast<double>(bits);
      if (FpuOperandNotesF64(bits)) [[unlikely]] FPU_Raise(FPU_SW_DE);
    }
    break;
  case 2: FpuStoreF64(addr, false); break;
  // The flag asks the store to pop as well, so no FPU_FPOP follows here.
  case 3: FpuStoreF64(addr, true); break;
  case 4: FPU_FRSTOR(addr); break;
  case 6: FPU_FSAVE(addr); break;
  case 7: FPU_FNSTSW(addr); break;
  default: break;
  }
}

void FPU_ESC5_Normal(Bitu rm) {
  Bitu sub = rm & 7;
  switch ((rm >> 3) & 7) {
  case 0: FPU_FFREE(FPU_STV(sub)); break;
  case 1: FPU_FXCH(fpu.top, FPU_STV(sub)); break;
  case 2: FPU_FST(fpu.top, FPU_STV(sub)); break;
  case 3: StoreToSTiAndPop(sub); break;
  case 4: FPU_FUCOM(fpu.top, FPU_STV(sub)); break;
  case 5: FPU_FUCOM(fpu.top, FPU_STV(sub)); FPU_FPOP(); break;
  default: break;
  }
}

void FPU_ESC6_EA(Bitu rm, LinearAddr addr) {
  FPU_FLD_I16_EA(addr);
  ArithWithOperand(rm, fpu.regs[FPU_SCRATCH], 0);
}

void FPU_ESC6_Normal(Bitu rm) {
  Bitu group = (rm >> 3) & 7;
  // Group 3 is kept away from ArithToSTi, which would pop once itself and be followed by a second
  // pop for any sub. Only D9h compares and pops twice; the rest of the group has no effect.
  if (group == 3) {
    if ((rm & 7) == 1) {  // FCOMPP
      FPU_FCOM(fpu.top, FPU_STV(1));
      FPU_FPOP();
      FPU_FPOP();
    }
    return;
  }
  ArithToSTi(group, rm & 7);
  // Popping last keeps the result: for ST(0) = 5 and ST(1) = 2, an add into ST(1) leaves 7 as the
  // new ST(0).
  FPU_FPOP();
}

void FPU_ESC7_EA(Bitu rm, LinearAddr addr) {
  switch ((rm >> 3) & 7) {
  case 0:  // FILD m16int
    if (FPU_PREP_PUSH()) FPU_FLD_I16(addr, fpu.top);
    break;
  case 2: FPU_FST_I16(addr); break;
  case 3: FPU_FST_I16(addr); FPU_FPOP(); break;
  case 4:  // FBLD
    if (FPU_PREP_PUSH()) FPU_FBLD(addr, fpu.top);
    break;
  case 5:  // FILD m64int
    if (FPU_PREP_PUSH()) FPU_FLD_I64(addr, fpu.top);
    break;
  // The packed decimal and 64-bit integer stores exist only in popping form, so groups 6 and 7
  // both pop after writing.
  case 6: FPU_FBST(addr); FPU_FPOP(); break;
  case 7: FPU_FST_I64(addr); FPU_FPOP(); break;
  default: break;
  }
}

void FPU_ESC7_Normal(Bitu rm) {
  Bitu sub = rm & 7;
  switch ((rm >> 3) & 7) {
  case 0:  // FFREEP
    // ST(i) is freed while the index still counts from the old top; the pop then removes ST(0) as
    // well.
    FPU_FFREE(FPU_STV(sub));
    FPU_FPOP();
    break;
  case 1: FPU_FXCH(fpu.top, FPU_STV(sub)); break;
  case 2:
  case 3: StoreToSTiAndPop(sub); break;
  case 4:
    if (sub == 0) FPU_FNSTSW_AX();
    break;
  default: break;
  }
}
