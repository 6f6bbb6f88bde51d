// The x87 escapes D8h-DFh. The common forms (FLD, FST and FSTP of ST(i)
// and of 32- and 64-bit reals, FXCH, and FADD, FMUL, FSUB, FSUBR, FDIV,
// FDIVR with their pop forms on registers and 32- and 64-bit reals) run
// inline on host doubles when no flag can arise: no operand or value with
// notes (cpu/fpu.h), no denormal memory operand, no product or quotient
// below the normal range, no NaN result (whose payload the FPU's own code
// decides), no stack fault, memory reached through the TLB. Otherwise, and
// for every other encoding, they call the FPU routines the interpreter's
// dispatchers use, with the stack slots worked out from TOP by the
// generated code. Nothing ends the block. Encodings the FPU does not run
// are passed over (they still count as an instruction).
//
// Departures from the plain design, each to run as the interpreter does:
// the inline arithmetic above; the loads push through one call that loads
// nothing when the slot is in use (a push then only records the stack
// fault); DBh E6h and E7h, which the interpreter passes over, are passed
// over instead of stopping the emulation; the register forms the
// coprocessor refuses (FPU_UndefinedForm) go to the interpreter, which
// raises #UD.
#include <cstddef>

#include "cpu/fpu.h"
#include "cpu/fpu_inline.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/decoder.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"
#include "runtime/host.h"

namespace {

void call(const void* fn) { gen_call_function_raw(fn); }

// ------------------------------------------------------ inline fast paths
//
// Registers: x13 the FPU record, x15 its tags, w12 TOP, w14 the slot of
// ST(i), x11 a value in transit, d0-d2 the arithmetic; x9 and x10 the TLB
// lookup's and temporaries. w19 holds a memory operand's address, so the
// slow path can still pass it.

constexpr unsigned kRec = 13, kTags = 15, kTop = 12, kSlot = 14, kValue = 11;
constexpr uint32_t kTopOffset = offsetof(FPU_rec, top);
constexpr uint32_t kTagsOffset = offsetof(FPU_rec, tags);
static_assert(offsetof(FPU_rec, regs) == 0, "regs[i] is at the record + 8i");
constexpr uint32_t kFpuStateSlot = (offsetof(DynrecScratch, fpu_state) - offsetof(DynrecScratch, read_value)) / 8;

// The branches of a fast path into its slow path.
class SlowPath {
public:
  // A placeholder conditional branch to the slow path.
  void Branch(uint32_t word) {
    Add(dyn_code.pos);
    cache_addd(word);
  }
  void Add(uint8_t* branch) {
    // The fast paths take at most five; more is a fault of this file.
    if (count_ == kMax) E_Exit("DYNREC: too many branches into an x87 slow path");
    at_[count_++] = branch;
  }
  // Ends the fast path (a jump over the slow path) and starts the slow one.
  void Begin() {
    skip_ = dyn_code.pos;
    cache_addd(a64::b(0));
    for (unsigned i = 0; i < count_; i++) gen_branch_here(at_[i]);
  }
  void End() { gen_branch_here(skip_); }

private:
  static constexpr unsigned kMax = 8;
  uint8_t* at_[kMax] = {};
  unsigned count_ = 0;
  uint8_t* skip_ = nullptr;
};

// x13 = the record, x15 = its tags, w12 = TOP, w14 = the slot of ST(rm).
void load_record(bool with_slot) {
  cache_addd(a64::ldr_uoff(3, kRec, FC_SCRATCH, kFpuStateSlot));
  cache_addd(a64::ldr_uoff(2, kTop, kRec, kTopOffset / 4));
  cache_addd(a64::add_imm(true, kTags, kRec, kTagsOffset));
  if (with_slot) {
    cache_addd(a64::add_imm(false, kSlot, kTop, decode.rm));
    cache_addd(a64::and_imm(false, kSlot, kSlot, 3, 0));
  }
}

// Wd = (Wn + 1) & 7 or (Wn - 1) & 7.
void step_slot(unsigned d, unsigned n, bool up) {
  cache_addd(up ? a64::add_imm(false, d, n, 1) : a64::sub_imm(false, d, n, 1));
  cache_addd(a64::and_imm(false, d, d, 3, 0));
}

// FPU_FPOP on w12: the tag empty, TOP one up.
void inline_pop() {
  cache_addd(a64::movz(false, HOST_w9, tag_empty));
  cache_addd(a64::str_w_reg_lsl2(HOST_w9, kTags, kTop));
  step_slot(kTop, kTop, true);
  cache_addd(a64::str_uoff(2, kTop, kRec, kTopOffset / 4));
}

// The slow path for a value in x11 (64-bit real) or w11 (32-bit real) that
// has a zero exponent field: anything but a plain zero without notes (the
// tag of slot w12).
void slow_unless_plain(SlowPath& slow, bool wide) {
  cache_addd(a64::tst_imm(wide, kValue, wide ? 11 : 8, wide ? 12 : 9));
  uint8_t* const to_normal = dyn_code.pos;
  cache_addd(a64::b_cond(a64::NE, 0));
  cache_addd(a64::lsl_imm(wide, HOST_w9, kValue, 1));
  slow.Branch(wide ? a64::cbnz_x(HOST_w9, 0) : a64::cbnz(HOST_w9, 0));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w9, kTags, kTop));
  cache_addd(a64::tst_imm(false, HOST_w9, 2, 24));  // FPU_NOTES
  slow.Branch(a64::b_cond(a64::NE, 0));
  gen_branch_here(to_normal);
}

// The slow path for a denormal operand in x11 (64-bit) or w11 (32-bit):
// (bits << 1) - 1 below the smallest normal's (bits << 1).
void slow_if_denormal(SlowPath& slow, bool wide) {
  cache_addd(a64::lsl_imm(wide, HOST_w9, kValue, 1));
  cache_addd(a64::sub_imm(wide, HOST_w9, HOST_w9, 1));
  if (wide) {
    cache_addd(a64::lsr_imm_x(HOST_w9, HOST_w9, 53));
    slow.Branch(a64::cbz_x(HOST_w9, 0));
  } else {
    cache_addd(a64::ubfm(false, HOST_w9, HOST_w9, 24, 31));
    slow.Branch(a64::cbz(HOST_w9, 0));
  }
}

// x11 (or w11) = the real at the address in w19, through the TLB.
void read_operand(SlowPath& slow, bool wide) {
  slow.Add(dyn_tlb_fast_path(false, wide ? 3 : 2, FC_ADDR));
  cache_addd(a64::ldr_reg_uxtw(wide ? 3 : 2, kValue, HOST_w9, FC_ADDR));
  slow_if_denormal(slow, wide);
}

// d1 = the real in x11 or w11.
void operand_to_d1(bool wide) {
  if (wide) {
    cache_addd(a64::fmov_d_from_x(1, kValue));
  } else {
    cache_addd(a64::fmov_s_from_w(1, kValue));
    cache_addd(a64::fcvt_d_from_s(1, 1));
  }
}

// Slot dst = slot dst op d1 (src_slot < 0) or op the value of slot
// src_slot, as FpuCompute and FpuArithmetic do when no flag can arise.
void inline_arith(SlowPath& slow, FpuArith op, unsigned dst, int src_slot) {
  cache_addd(a64::ldr_d_reg_lsl3(0, kRec, dst));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w10, kTags, dst));
  if (src_slot >= 0) {
    cache_addd(a64::ldr_d_reg_lsl3(1, kRec, unsigned(src_slot)));
    cache_addd(a64::ldr_w_reg_lsl2(HOST_w9, kTags, unsigned(src_slot)));
    cache_addd(a64::orr_reg(HOST_w10, HOST_w10, HOST_w9));
  }
  cache_addd(a64::tst_imm(false, HOST_w10, 2, 24));  // FPU_NOTES
  slow.Branch(a64::b_cond(a64::NE, 0));
  switch (op) {
    case FpuArith::Add: cache_addd(a64::fadd_d(2, 1, 0)); break;
    case FpuArith::Mul: cache_addd(a64::fmul_d(2, 1, 0)); break;
    case FpuArith::Sub: cache_addd(a64::fsub_d(2, 0, 1)); break;
    case FpuArith::SubR: cache_addd(a64::fsub_d(2, 1, 0)); break;
    case FpuArith::Div: cache_addd(a64::fdiv_d(2, 0, 1)); break;
    case FpuArith::DivR: cache_addd(a64::fdiv_d(2, 1, 0)); break;
  }
  if (op == FpuArith::Mul || op == FpuArith::Div || op == FpuArith::DivR) {
    cache_addd(a64::fmov_x_from_d(HOST_w9, 2));
    cache_addd(a64::tst_imm(true, HOST_w9, 11, 12));  // below the normal range
    slow.Branch(a64::b_cond(a64::EQ, 0));
  }
  cache_addd(a64::fcmp_d(2, 2));
  slow.Branch(a64::b_cond(a64::VS, 0));
  cache_addd(a64::str_d_reg_lsl3(2, kRec, dst));
}

// The operation of an arithmetic group (ModRM reg 0, 1, 4-7) with ST(0)
// as the destination; the DCh/DEh register forms, whose destination is
// ST(i), exchange the plain and reversed forms.
FpuArith group_op(unsigned group, bool to_sti) {
  switch (group) {
    case 0: return FpuArith::Add;
    case 1: return FpuArith::Mul;
    case 4: return to_sti ? FpuArith::SubR : FpuArith::Sub;
    case 5: return to_sti ? FpuArith::Sub : FpuArith::SubR;
    case 6: return to_sti ? FpuArith::DivR : FpuArith::Div;
    default: return to_sti ? FpuArith::Div : FpuArith::DivR;
  }
}
bool is_arith_group(unsigned group) { return group != 2 && group != 3; }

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

// ------------------------------------------------- the inline forms

// FLD m32real or m64real (wide): the operand pushed.
void fld_real(bool wide) {
  dyn_fill_ea(FC_ADDR);
  SlowPath slow;
  read_operand(slow, wide);
  load_record(false);
  step_slot(HOST_w10, kTop, false);
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w9, kTags, HOST_w10));
  cache_addd(a64::cmp_imm(HOST_w9, tag_empty));
  slow.Branch(a64::b_cond(a64::NE, 0));
  if (wide) {
    cache_addd(a64::str_x_reg_lsl3(kValue, kRec, HOST_w10));
  } else {
    operand_to_d1(false);
    cache_addd(a64::str_d_reg_lsl3(1, kRec, HOST_w10));
  }
  cache_addd(a64::str_w_reg_lsl2(a64::kZr, kTags, HOST_w10));  // tag_valid
  cache_addd(a64::str_uoff(2, HOST_w10, kRec, kTopOffset / 4));
  slow.Begin();
  gen_mov_regs(HOST_w0, FC_ADDR);
  call(wide ? dyn_fn<&dynrec_fpu_fld_f64>() : dyn_fn<&dynrec_fpu_fld_f32>());
  slow.End();
}

// FST or FSTP m32real or m64real (wide).
void fst_real(bool wide, bool then_pop) {
  dyn_fill_ea(FC_ADDR);
  SlowPath slow;
  load_record(false);
  if (wide) {
    cache_addd(a64::ldr_x_reg_lsl3(kValue, kRec, kTop));
  } else {
    // Narrowed exactly, or the slow path.
    cache_addd(a64::ldr_d_reg_lsl3(0, kRec, kTop));
    cache_addd(a64::fcvt_s_from_d(1, 0));
    cache_addd(a64::fcvt_d_from_s(2, 1));
    cache_addd(a64::fcmp_d(2, 0));
    slow.Branch(a64::b_cond(a64::NE, 0));
    cache_addd(a64::fmov_w_from_s(kValue, 1));
  }
  slow_unless_plain(slow, wide);
  slow.Add(dyn_tlb_fast_path(true, wide ? 3 : 2, FC_ADDR));
  cache_addd(a64::str_reg_uxtw(wide ? 3 : 2, kValue, HOST_w9, FC_ADDR));
  if (then_pop) inline_pop();
  slow.Begin();
  gen_mov_regs(HOST_w0, FC_ADDR);
  call(wide ? dyn_fn<&FPU_FST_F64>() : dyn_fn<&FPU_FST_F32>());
  if (then_pop) pop();
  slow.End();
}

// ST(0) op m32real or m64real (wide), for the arithmetic groups.
void arith_real(bool wide) {
  dyn_fill_ea(FC_ADDR);
  SlowPath slow;
  read_operand(slow, wide);
  operand_to_d1(wide);
  load_record(false);
  inline_arith(slow, group_op(decode.reg, false), kTop, -1);
  slow.Begin();
  gen_mov_regs(HOST_w0, FC_ADDR);
  call(wide ? dyn_fn<&FPU_FLD_F64_EA>() : dyn_fn<&FPU_FLD_F32_EA>());
  gen_mov_word_to_reg(HOST_w0, &fpu.top, true);
  dyn_eatree();
  slow.End();
}

// The arithmetic register forms: ST(0) op ST(i), or (to_sti) ST(i) op
// ST(0); fn is the routine the slow path calls.
void arith_regs(bool to_sti, const void* fn, bool then_pop) {
  SlowPath slow;
  load_record(true);
  const FpuArith op = group_op(decode.reg, to_sti);
  if (to_sti) inline_arith(slow, op, kSlot, int(kTop));
  else inline_arith(slow, op, kTop, int(kSlot));
  if (then_pop) inline_pop();
  slow.Begin();
  two_slots(to_sti, fn, then_pop);
  slow.End();
}

// FLD ST(i): the register as counted before the push, with its tag.
void fld_sti() {
  SlowPath slow;
  load_record(true);
  step_slot(HOST_w10, kTop, false);
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w9, kTags, HOST_w10));
  cache_addd(a64::cmp_imm(HOST_w9, tag_empty));
  slow.Branch(a64::b_cond(a64::NE, 0));
  cache_addd(a64::ldr_x_reg_lsl3(kValue, kRec, kSlot));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w9, kTags, kSlot));
  cache_addd(a64::str_x_reg_lsl3(kValue, kRec, HOST_w10));
  cache_addd(a64::str_w_reg_lsl2(HOST_w9, kTags, HOST_w10));
  cache_addd(a64::str_uoff(2, HOST_w10, kRec, kTopOffset / 4));
  slow.Begin();
  gen_mov_dword_to_reg_imm(HOST_w0, decode.rm);
  call(dyn_fn<&dynrec_fpu_fld_sti>());
  slow.End();
}

// FXCH ST(i): values and tags exchanged.
void fxch() {
  load_record(true);
  cache_addd(a64::ldr_x_reg_lsl3(HOST_w9, kRec, kTop));
  cache_addd(a64::ldr_x_reg_lsl3(HOST_w10, kRec, kSlot));
  cache_addd(a64::str_x_reg_lsl3(HOST_w10, kRec, kTop));
  cache_addd(a64::str_x_reg_lsl3(HOST_w9, kRec, kSlot));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w9, kTags, kTop));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w10, kTags, kSlot));
  cache_addd(a64::str_w_reg_lsl2(HOST_w10, kTags, kTop));
  cache_addd(a64::str_w_reg_lsl2(HOST_w9, kTags, kSlot));
}

// FST or FSTP ST(i): ST(0)'s value and tag copied there.
void fst_sti(bool then_pop) {
  load_record(true);
  cache_addd(a64::ldr_x_reg_lsl3(HOST_w9, kRec, kTop));
  cache_addd(a64::str_x_reg_lsl3(HOST_w9, kRec, kSlot));
  cache_addd(a64::ldr_w_reg_lsl2(HOST_w9, kTags, kTop));
  cache_addd(a64::str_w_reg_lsl2(HOST_w9, kTags, kSlot));
  if (then_pop) inline_pop();
}

// ------------------------------------------------------------ by escape

void esc0() {
  if (decode.mod != 3) {
    if (is_arith_group(decode.reg)) arith_real(false);
    else arith_ea(dyn_fn<&FPU_FLD_F32_EA>());
    return;
  }
  static const void* const fns[8] = {
      dyn_fn<&FPU_FADD>(), dyn_fn<&FPU_FMUL>(), dyn_fn<&FPU_FCOM>(), dyn_fn<&FPU_FCOM>(),
      dyn_fn<&FPU_FSUB>(), dyn_fn<&FPU_FSUBR>(), dyn_fn<&FPU_FDIV>(), dyn_fn<&FPU_FDIVR>(),
  };
  if (is_arith_group(decode.reg)) arith_regs(false, fns[decode.reg], false);
  else two_slots(false, fns[decode.reg], decode.reg == 3);
}

void esc1() {
  if (decode.mod != 3) {
    switch (decode.reg) {
      case 0: fld_real(false); break;
      case 2: fst_real(false, false); break;
      case 3: fst_real(false, true); break;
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
    case 0: fld_sti(); break;
    case 1: fxch(); break;
    case 2: break;  // FNOP
    case 3: fst_sti(true); break;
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

// The routines of the DCh and DEh register forms, whose destination is
// ST(i) (groups 2 and 3 compare ST(0) with it).
const void* const kToStiFns[8] = {
    dyn_fn<&FPU_FADD>(), dyn_fn<&FPU_FMUL>(), dyn_fn<&FPU_FCOM>(), dyn_fn<&FPU_FCOM>(),
    dyn_fn<&FPU_FSUBR>(), dyn_fn<&FPU_FSUB>(), dyn_fn<&FPU_FDIVR>(), dyn_fn<&FPU_FDIV>(),
};

void esc4() {
  if (decode.mod != 3) {
    if (is_arith_group(decode.reg)) arith_real(true);
    else arith_ea(dyn_fn<&FPU_FLD_F64_EA>());
    return;
  }
  if (is_arith_group(decode.reg)) arith_regs(true, kToStiFns[decode.reg], false);
  else two_slots(false, kToStiFns[decode.reg], decode.reg == 3);
}

void esc5() {
  if (decode.mod != 3) {
    switch (decode.reg) {
      case 0: fld_real(true); break;
      case 2: fst_real(true, false); break;
      case 3: fst_real(true, true); break;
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
    case 1: fxch(); break;
    case 2: fst_sti(false); break;
    case 3: fst_sti(true); break;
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
    case 2: two_slots(false, dyn_fn<&FPU_FCOM>(), true); break;
    case 3:
      if (decode.rm == 1) {  // FCOMPP
        two_slots(false, dyn_fn<&FPU_FCOM>(), true);
        pop();
      }
      break;
    default: arith_regs(true, kToStiFns[decode.reg], true); break;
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
    case 1: fxch(); break;
    case 2:
    case 3: fst_sti(true); break;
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
