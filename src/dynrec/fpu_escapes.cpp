// The x87 escapes D8h-DFh: every encoding becomes calls of the FPU
// routines the interpreter's dispatchers use (cpu/fpu.h), with the stack
// slots worked out from TOP by the generated code. No floating-point
// arithmetic is inline and nothing ends the block. Encodings the FPU does
// not run are passed over (they still count as an instruction).
//
// Departures from the plain design, each to run as the interpreter does:
// the loads push through one call that loads nothing when the slot is in
// use (a push then only records the stack fault); DBh E6h and E7h, which
// the interpreter passes over, are passed over instead of stopping the
// emulation; the register forms the coprocessor refuses (FPU_UndefinedForm)
// go to the interpreter, which raises #UD.
#include "cpu/fpu.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/decoder.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"

namespace {

void call(const void* fn) { gen_call_function_raw(fn); }

// TOP into register top, the slot of ST(rm) into register slot.
void fpu_top_and_slot(unsigned top, unsigned slot) {
  gen_mov_word_to_reg(slot, &fpu.top, true);
  if (decode.rm) cache_addd(a64::add_imm(false, slot, slot, decode.rm));
  gen_mov_dword_to_reg_imm(HOST_w11, 7);
  cache_addd(a64::and_reg(false, slot, slot, HOST_w11));
  gen_mov_word_to_reg(top, &fpu.top, true);
}
// w0 = TOP, w1 = the slot of ST(rm).
void dyn_fpu_top() { fpu_top_and_slot(HOST_w0, HOST_w1); }
// w0 = the slot of ST(rm), w1 = TOP.
void dyn_fpu_top_swapped() { fpu_top_and_slot(HOST_w1, HOST_w0); }

// The arithmetic of ST(0) with the converted memory operand (TOP in w0).
void dyn_eatree() {
  static const void* const fns[8] = {
      dyn_fn<&FPU_FADD_EA>(), dyn_fn<&FPU_FMUL_EA>(), dyn_fn<&FPU_FCOM_EA>(), dyn_fn<&FPU_FCOM_EA>(),
      dyn_fn<&FPU_FSUB_EA>(), dyn_fn<&FPU_FSUBR_EA>(), dyn_fn<&FPU_FDIV_EA>(), dyn_fn<&FPU_FDIVR_EA>(),
  };
  call(fns[decode.reg]);
  if (decode.reg == 3) call(dyn_fn<&FPU_FPOP>());
}

// Memory operand: its address into w0, then the conversion into slot 8,
// then the arithmetic.
void arith_ea(const void* load) {
  dyn_fill_ea(HOST_w0);
  call(load);
  gen_mov_word_to_reg(HOST_w0, &fpu.top, true);
  dyn_eatree();
}

// A store or load through the address in w0, optionally popping after.
void with_address(const void* fn, bool pop = false) {
  dyn_fill_ea(HOST_w0);
  call(fn);
  if (pop) call(dyn_fn<&FPU_FPOP>());
}

void pop() { call(dyn_fn<&FPU_FPOP>()); }

// ST(0) op ST(i) (or the reverse) by the table's routine.
void two_slots(bool swapped, const void* fn, bool then_pop = false) {
  if (swapped) dyn_fpu_top_swapped();
  else dyn_fpu_top();
  call(fn);
  if (then_pop) pop();
}

void esc0() {
  if (decode.mod != 3) {
    arith_ea(dyn_fn<&FPU_FLD_F32_EA>());
    return;
  }
  static const void* const fns[8] = {
      dyn_fn<&FPU_FADD>(), dyn_fn<&FPU_FMUL>(), dyn_fn<&FPU_FCOM>(), dyn_fn<&FPU_FCOM>(),
      dyn_fn<&FPU_FSUB>(), dyn_fn<&FPU_FSUBR>(), dyn_fn<&FPU_FDIV>(), dyn_fn<&FPU_FDIVR>(),
  };
  two_slots(false, fns[decode.reg], decode.reg == 3);
}

void esc1() {
  if (decode.mod != 3) {
    switch (decode.reg) {
      case 0: with_address(dyn_fn<&dynrec_fpu_fld_f32>()); break;
      case 2: with_address(dyn_fn<&FPU_FST_F32>()); break;
      case 3: with_address(dyn_fn<&FPU_FST_F32>(), true); break;
      case 4: with_address(dyn_fn<&FPU_FLDENV>()); break;
      case 5: with_address(dyn_fn<&FPU_FLDCW>()); break;
      case 6: with_address(dyn_fn<&FPU_FSTENV>()); break;
      case 7: with_address(dyn_fn<&FPU_FNSTCW>()); break;
      default: dyn_fill_ea(HOST_w0); break;  // nothing, but the address bytes
    }
    return;
  }
  const unsigned rm = decode.rm;
  switch (decode.reg) {
    case 0:
      gen_mov_dword_to_reg_imm(HOST_w0, rm);
      call(dyn_fn<&dynrec_fpu_fld_sti>());
      break;
    case 1: two_slots(false, dyn_fn<&FPU_FXCH>()); break;
    case 2: call(dyn_fn<&FPU_FNOP>()); break;
    case 3: two_slots(false, dyn_fn<&FPU_FST>(), true); break;
    case 4: {
      static const void* const fns[8] = {dyn_fn<&FPU_FCHS>(), dyn_fn<&FPU_FABS>(), nullptr, nullptr,
                                         dyn_fn<&FPU_FTST>(), dyn_fn<&FPU_FXAM>(), nullptr, nullptr};
      if (fns[rm]) call(fns[rm]);
      break;
    }
    case 5: {
      static const void* const fns[8] = {dyn_fn<&FPU_FLD1>(),   dyn_fn<&FPU_FLDL2T>(), dyn_fn<&FPU_FLDL2E>(),
                                         dyn_fn<&FPU_FLDPI>(),  dyn_fn<&FPU_FLDLG2>(), dyn_fn<&FPU_FLDLN2>(),
                                         dyn_fn<&FPU_FLDZ>(),   nullptr};
      if (fns[rm]) call(fns[rm]);
      break;
    }
    case 6: {
      static const void* const fns[8] = {dyn_fn<&FPU_F2XM1>(),   dyn_fn<&FPU_FYL2X>(),   dyn_fn<&FPU_FPTAN>(),
                                         dyn_fn<&FPU_FPATAN>(),  dyn_fn<&FPU_FXTRACT>(), dyn_fn<&FPU_FPREM1>(),
                                         dyn_fn<&FPU_FDECSTP>(), dyn_fn<&FPU_FINCSTP>()};
      call(fns[rm]);
      break;
    }
    default: {
      static const void* const fns[8] = {dyn_fn<&FPU_FPREM>(),   dyn_fn<&FPU_FYL2XP1>(), dyn_fn<&FPU_FSQRT>(),
                                         dyn_fn<&FPU_FSINCOS>(), dyn_fn<&FPU_FRNDINT>(), dyn_fn<&FPU_FSCALE>(),
                                         dyn_fn<&FPU_FSIN>(),    dyn_fn<&FPU_FCOS>()};
      call(fns[rm]);
      break;
    }
  }
}

void esc2() {
  if (decode.mod != 3) {
    arith_ea(dyn_fn<&FPU_FLD_I32_EA>());
    return;
  }
  if (decode.reg == 5 && decode.rm == 1) {  // FUCOMPP
    two_slots(false, dyn_fn<&FPU_FUCOM>(), true);
    pop();
  }
}

void esc3() {
  if (decode.mod != 3) {
    switch (decode.reg) {
      case 0: with_address(dyn_fn<&dynrec_fpu_fld_i32>()); break;
      case 2: with_address(dyn_fn<&FPU_FST_I32>()); break;
      case 3: with_address(dyn_fn<&FPU_FST_I32>(), true); break;
      case 5: with_address(dyn_fn<&dynrec_fpu_fld_f80>()); break;
      case 7: with_address(dyn_fn<&FPU_FST_F80>(), true); break;
      default: dyn_fill_ea(HOST_w0); break;
    }
    return;
  }
  if (decode.reg != 4) return;
  if (decode.rm == 2) call(dyn_fn<&FPU_FCLEX>());
  else if (decode.rm == 3) call(dyn_fn<&FPU_FINIT>());
}

void esc4() {
  if (decode.mod != 3) {
    arith_ea(dyn_fn<&FPU_FLD_F64_EA>());
    return;
  }
  switch (decode.reg) {
    case 0: two_slots(true, dyn_fn<&FPU_FADD>()); break;
    case 1: two_slots(true, dyn_fn<&FPU_FMUL>()); break;
    case 2: two_slots(false, dyn_fn<&FPU_FCOM>()); break;
    case 3: two_slots(false, dyn_fn<&FPU_FCOM>(), true); break;
    case 4: two_slots(true, dyn_fn<&FPU_FSUBR>()); break;
    case 5: two_slots(true, dyn_fn<&FPU_FSUB>()); break;
    case 6: two_slots(true, dyn_fn<&FPU_FDIVR>()); break;
    default: two_slots(true, dyn_fn<&FPU_FDIV>()); break;
  }
}

void esc5() {
  if (decode.mod != 3) {
    switch (decode.reg) {
      case 0: with_address(dyn_fn<&dynrec_fpu_fld_f64>()); break;
      case 2: with_address(dyn_fn<&FPU_FST_F64>()); break;
      case 3: with_address(dyn_fn<&FPU_FST_F64>(), true); break;
      case 4: with_address(dyn_fn<&FPU_FRSTOR>()); break;
      case 6: with_address(dyn_fn<&FPU_FSAVE>()); break;
      case 7: with_address(dyn_fn<&FPU_FNSTSW>()); break;
      default: dyn_fill_ea(HOST_w0); break;
    }
    return;
  }
  switch (decode.reg) {
    case 0:
      dyn_fpu_top();
      gen_mov_regs(HOST_w0, HOST_w1);
      call(dyn_fn<&FPU_FFREE>());
      break;
    case 1: two_slots(false, dyn_fn<&FPU_FXCH>()); break;
    case 2: two_slots(false, dyn_fn<&FPU_FST>()); break;
    case 3: two_slots(false, dyn_fn<&FPU_FST>(), true); break;
    case 4: two_slots(false, dyn_fn<&FPU_FUCOM>()); break;
    case 5: two_slots(false, dyn_fn<&FPU_FUCOM>(), true); break;
    default: break;
  }
}

void esc6() {
  if (decode.mod != 3) {
    arith_ea(dyn_fn<&FPU_FLD_I16_EA>());
    return;
  }
  switch (decode.reg) {
    case 0: two_slots(true, dyn_fn<&FPU_FADD>(), true); break;
    case 1: two_slots(true, dyn_fn<&FPU_FMUL>(), true); break;
    case 2: two_slots(false, dyn_fn<&FPU_FCOM>(), true); break;
    case 3:
      if (decode.rm == 1) {  // FCOMPP
        two_slots(false, dyn_fn<&FPU_FCOM>(), true);
        pop();
      }
      break;
    case 4: two_slots(true, dyn_fn<&FPU_FSUBR>(), true); break;
    case 5: two_slots(true, dyn_fn<&FPU_FSUB>(), true); break;
    case 6: two_slots(true, dyn_fn<&FPU_FDIVR>(), true); break;
    default: two_slots(true, dyn_fn<&FPU_FDIV>(), true); break;
  }
}

void esc7() {
  if (decode.mod != 3) {
    switch (decode.reg) {
      case 0: with_address(dyn_fn<&dynrec_fpu_fld_i16>()); break;
      case 2: with_address(dyn_fn<&FPU_FST_I16>()); break;
      case 3: with_address(dyn_fn<&FPU_FST_I16>(), true); break;
      case 4: with_address(dyn_fn<&dynrec_fpu_fbld>()); break;
      case 5: with_address(dyn_fn<&dynrec_fpu_fld_i64>()); break;
      case 6: with_address(dyn_fn<&FPU_FBST>(), true); break;
      case 7: with_address(dyn_fn<&FPU_FST_I64>(), true); break;
      default: dyn_fill_ea(HOST_w0); break;
    }
    return;
  }
  switch (decode.reg) {
    case 0:
      dyn_fpu_top();
      gen_mov_regs(HOST_w0, HOST_w1);
      call(dyn_fn<&FPU_FFREE>());
      pop();
      break;
    case 1: two_slots(false, dyn_fn<&FPU_FXCH>()); break;
    case 2:
    case 3: two_slots(false, dyn_fn<&FPU_FST>(), true); break;
    case 4:
      if (decode.rm == 0) call(dyn_fn<&dynrec_fpu_fnstsw_ax>());
      break;
    default: break;
  }
}

}  // namespace

bool dyn_fpu_esc(unsigned group) {
  dyn_get_modrm();
  if (decode.mod == 3 && FPU_UndefinedForm(group & 7, 0xc0 | decode.reg << 3 | decode.rm)) {
    dyn_exit_interpreter();
    return true;
  }
  switch (group & 7) {
    case 0: esc0(); break;
    case 1: esc1(); break;
    case 2: esc2(); break;
    case 3: esc3(); break;
    case 4: esc4(); break;
    case 5: esc5(); break;
    case 6: esc6(); break;
    default: esc7(); break;
  }
  return false;
}
