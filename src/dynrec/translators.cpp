// The out-of-line translators: see translators.h. Operand moves, address
// arithmetic and the EIP, ESP and cycle updates are inline; everything
// else is a call of a support function (support.h), which the pending
// flag-call list may later turn into inline code.
//
// Departures from the plain design, each to run as the interpreter does:
// a shift or double shift whose immediate count is 0 reads no memory
// operand, and one by CL skips its memory operand when CL masks to 0;
// LES and its kin read and load the selector before the offset; RET imm16
// releases the bytes within the stack's size; the register forms of
// group 7 other than SMSW and LMSW, its /5, and group 6's /6 and /7 go to
// the interpreter (#UD), and the privilege tests of LLDT, LTR, LGDT,
// LIDT and INVLPG are made when the code runs; a string instruction keeps
// the flag calls before it computing, since a REP that breaks off leaves
// the block there with their flags live.
#include "dynrec/translators.h"

#include "cpu/cpu.h"
#include "cpu/lazyflags.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/decoder.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"
#include "runtime/host.h"

namespace {

// A flag-computing function at three widths with its flagless form.
struct FlagFn {
  // Indexed by width: 0 for byte, 1 for word, 2 for dword, the numbering width_of follows. The
  // double shifts leave slot 0 null because they have no byte form.
  const void* full[3];
  // Same indexing as full. Null for RCL and RCR, so their calls must not be appended to the
  // pending list, which takes an entry from here as the replacement; shift_gencall sees to that
  // with FlagUse::Clears.
  const void* simple[3];
  LazyFamily family;
};

// Pastes the name into six support function names, so an operation can use it only if all six
// exist; RCL and RCR are written out by hand for that reason.
#define DYN_FLAGFN(name, family)                                                                              \
  FlagFn{{dyn_fn<&dynrec_##name##_byte>(), dyn_fn<&dynrec_##name##_word>(), dyn_fn<&dynrec_##name##_dword>()},  \
         {dyn_fn<&dynrec_##name##_byte_simple>(), dyn_fn<&dynrec_##name##_word_simple>(),                      \
          dyn_fn<&dynrec_##name##_dword_simple>()},                                                            \
         family}

// The table is in DualOps order and indexed unchecked, so an op above DOP_TEST would read past its
// nine entries. The two gencall functions test for that first.
const FlagFn& dual_fn(DualOps op) {
  static const FlagFn fns[9] = {
      DYN_FLAGFN(add, LF_ADD), DYN_FLAGFN(adc, LF_ADC), DYN_FLAGFN(sub, LF_SUB),
      DYN_FLAGFN(sbb, LF_SBB), DYN_FLAGFN(cmp, LF_CMP), DYN_FLAGFN(xor, LF_XOR),
      DYN_FLAGFN(and, LF_AND), DYN_FLAGFN(or, LF_OR),   DYN_FLAGFN(test, LF_TEST),
  };
  return fns[op];
}

const FlagFn& single_fn(SingleOps op) {
  static const FlagFn fns[3] = {DYN_FLAGFN(inc, LF_INC), DYN_FLAGFN(dec, LF_DEC), DYN_FLAGFN(neg, LF_NEG)};
  // SOP_NOT sits between DEC and NEG in the enum but has no entry here, as NOT changes no flags.
  // NEG, value 3, therefore maps to slot 2, while INC and DEC use their own values.
  return fns[op == SOP_NEG ? 2u : unsigned(op)];
}

// By ShiftOps; RCL and RCR have no flagless form.
const FlagFn& shift_fn(ShiftOps op) {
  static const FlagFn fns[8] = {
      DYN_FLAGFN(rol, LF_ROL), DYN_FLAGFN(ror, LF_ROR),
      {{dyn_fn<&dynrec_rcl_byte>(), dyn_fn<&dynrec_rcl_word>(), dyn_fn<&dynrec_rcl_dword>()}, {}, LF_RCL},
      {{dyn_fn<&dynrec_rcr_byte>(), dyn_fn<&dynrec_rcr_word>(), dyn_fn<&dynrec_rcr_dword>()}, {}, LF_RCR},
      DYN_FLAGFN(shl, LF_SHL), DYN_FLAGFN(shr, LF_SHR), DYN_FLAGFN(shl, LF_SHL), DYN_FLAGFN(sar, LF_SAR),
  };
  // The index is the 3-bit reg field of the ModRM byte. Slot 6, SAL, repeats SHL because the two
  // are the same operation.
  return fns[op & 7];
}
#undef DYN_FLAGFN

// How a call site joins the pending flag-call list.
enum class FlagUse { Overwrites, ReadsCarry, Adds, Clears };

// count_nonzero: a shift whose count is known to be 1-31.
void flag_call(const FlagFn& f, unsigned width, FlagUse use, bool count_nonzero = false) {
  // The kind names both operation and width, and decides whether the flags are recorded inline or
  // computed by a call. Site, flagless form, kind and record length then go to the pending list
  // together.
  const Bitu kind = LazyKindOf(f.family, width);
  unsigned record = 0;
  uint8_t* site;
  // The range test needs the INC and DEC kinds to be contiguous from t_INCb to t_DECd. These two
  // leave CF as it was, which is why the carry-folding function is passed along.
  if (kind >= t_INCb && kind <= t_DECd) {
    site = gen_inc_dec_record(kind, dyn_fn<&dynrec_fold_carry>(), record);
  } else if (gen_has_flag_record(kind) && (count_nonzero || !gen_flag_record_is_shift(kind))) {
    // A shift by 0 leaves all flags unchanged, so a shift gets an inline record only when its
    // count is known not to be 0. Otherwise the full function is called and decides at run time.
    site = gen_flag_record(kind);
    record = kFlagRecordWords;
  } else {
    site = gen_call_function_raw(f.full[width]);
  }
  // Overwrites: no earlier flag result is needed any more, so the pending calls are rewritten
  // before this one is appended; the other order would strip this call too. ReadsCarry: the
  // earlier calls must keep computing, so they leave the list first. Adds: earlier flags may still
  // show through, so both stay pending for a later overwrite. Clears: the earlier calls stay full
  // and this one is not listed.
  switch (use) {
    case FlagUse::Overwrites:
      dyn_flag_calls_rewrite();
      dyn_flag_calls_append(site, f.simple[width], kind, record);
      break;
    case FlagUse::ReadsCarry:
      dyn_flag_calls_clear();
      dyn_flag_calls_append(site, f.simple[width], kind, record);
      break;
    case FlagUse::Adds: dyn_flag_calls_append(site, f.simple[width], kind, record); break;
    case FlagUse::Clears: dyn_flag_calls_clear(); break;
  }
}

// Gives 2 or 1, never 0: byte callers pass width 0 themselves.
unsigned width_of(bool dword) { return dword ? 2 : 1; }
// CMP and TEST exist for their flags alone. Writing w0 back for them would add a memory write the
// instruction does not make, and that write could fault.
bool stores_result(DualOps op) { return op != DOP_CMP && op != DOP_TEST; }

// The rm operand of a word/dword instruction into w0 (a memory operand's
// address stays in w19).
void load_ev(bool dword) {
  if (decode.mod == 3) {
    dyn_load_reg(HOST_w0, decode.rm, dword);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_word(HOST_w0, dword);
  }
}
// Like load_ev, this consumes the address bytes and emits the read in one go. An instruction with
// an immediate after its address bytes cannot use either: it must fetch the immediate between the
// two steps, as groups 1 to 3 do.
void load_eb() {
  if (decode.mod == 3) {
    dyn_load_reg_byte(HOST_w0, decode.rm);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_byte_canuseword(HOST_w0);
  }
}
// w0 back to the rm operand.
void store_ev(bool dword) {
  // The memory form writes through the address that the load left in w19, so nothing emitted
  // between load and store may change that register.
  if (decode.mod == 3) dyn_store_reg(HOST_w0, decode.rm, dword);
  else dyn_write_word(dword);
}
void store_eb() {
  if (decode.mod == 3) dyn_store_reg_byte(HOST_w0, decode.rm);
  else dyn_write_byte();
}

}  // namespace

// ------------------------------------------------------------- ALU calls

void dyn_dop_byte_gencall(DualOps op) {
  if (op > DOP_TEST) E_Exit("DynrecCore: illegal option in %s", "dyn_dop_byte_gencall");
  // ADC and SBB take CF from an earlier instruction, so the calls before them must go on computing
  // flags. The other operations replace the arithmetic flags without reading them.
  flag_call(dual_fn(op), 0, op == DOP_ADC || op == DOP_SBB ? FlagUse::ReadsCarry : FlagUse::Overwrites);
}

void dyn_dop_word_gencall(DualOps op, bool dword) {
  if (op > DOP_TEST) E_Exit("DynrecCore: illegal option in %s", dword ? "dyn_dop_dword_gencall" : "dyn_dop_word_gencall");
  flag_call(dual_fn(op), width_of(dword), op == DOP_ADC || op == DOP_SBB ? FlagUse::ReadsCarry : FlagUse::Overwrites);
}

namespace {
void sop_gencall(SingleOps op, unsigned width) {
  switch (op) {
    // INC and DEC keep CF, so an earlier ADD may still supply it. They join the list without
    // making the earlier calls flagless, whereas NEG sets all the arithmetic flags and does.
    case SOP_INC:
    case SOP_DEC: flag_call(single_fn(op), width, FlagUse::Adds); break;
    case SOP_NEG: flag_call(single_fn(op), width, FlagUse::Overwrites); break;
    // NOT touches no flags, so it is a plain call that neither joins nor alters the pending list.
    case SOP_NOT: {
      static const void* const nots[3] = {dyn_fn<&dynrec_not_byte>(), dyn_fn<&dynrec_not_word>(),
                                          dyn_fn<&dynrec_not_dword>()};
      gen_call_function_raw(nots[width]);
      break;
    }
  }
}
}  // namespace

void dyn_sop_byte_gencall(SingleOps op) {
  if (op > SOP_NEG) E_Exit("DynrecCore: illegal option in %s", "dyn_sop_byte_gencall");
  sop_gencall(op, 0);
}

void dyn_sop_word_gencall(SingleOps op, bool dword) {
  if (op > SOP_NEG) E_Exit("DynrecCore: illegal option in %s", dword ? "dyn_sop_dword_gencall" : "dyn_sop_word_gencall");
  sop_gencall(op, width_of(dword));
}

namespace {
void shift_gencall(ShiftOps op, unsigned width, bool count_nonzero) {
  // RCL and RCR shift CF into the operand, so the flags before them are an input. The other shifts
  // only add to the list, since a count of 0 would leave the earlier flags in force.
  const bool through_carry = op == SHIFT_RCL || op == SHIFT_RCR;
  flag_call(shift_fn(op), width, through_carry ? FlagUse::Clears : FlagUse::Adds, count_nonzero);
}
}  // namespace

void dyn_shift_byte_gencall(ShiftOps op, bool count_nonzero) {
  if (op > SHIFT_SAR) E_Exit("DynrecCore: illegal option in %s", "dyn_shift_byte_gencall");
  shift_gencall(op, 0, count_nonzero);
}

void dyn_shift_word_gencall(ShiftOps op, bool dword, bool count_nonzero) {
  if (op > SHIFT_SAR) E_Exit("DynrecCore: illegal option in %s", dword ? "dyn_shift_dword_gencall" : "dyn_shift_word_gencall");
  shift_gencall(op, width_of(dword), count_nonzero);
}

// ------------------------------------------------------------ ALU forms

void dyn_dop_ebgb(DualOps op) {
  // The rm operand is the destination and goes into w0, the reg operand into w1. In the memory
  // form w1 is loaded after the read, so it need not survive the read.
  dyn_get_modrm();
  if (decode.mod == 3) {
    dyn_load_reg_byte(HOST_w0, decode.rm);
    dyn_load_reg_byte(HOST_w1, decode.reg);
    dyn_dop_byte_gencall(op);
    if (stores_result(op)) dyn_store_reg_byte(HOST_w0, decode.rm);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_byte_canuseword(HOST_w0);
    dyn_load_reg_byte(HOST_w1, decode.reg);
    dyn_dop_byte_gencall(op);
    if (stores_result(op)) dyn_write_byte();
  }
}

void dyn_dop_evgv(DualOps op) {
  dyn_get_modrm();
  const bool dword = decode.big_op;
  load_ev(dword);
  dyn_load_reg(HOST_w1, decode.reg, dword);
  dyn_dop_word_gencall(op, dword);
  if (stores_result(op)) store_ev(dword);
}

void dyn_dop_gbeb(DualOps op) {
  // The reverse direction: reg is the destination. It still has to be in w0, because SUB, SBB and
  // CMP depend on the operand order, so the rm operand goes straight into w1.
  dyn_get_modrm();
  if (decode.mod == 3) {
    dyn_load_reg_byte(HOST_w1, decode.rm);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_byte_canuseword(HOST_w1);
  }
  dyn_load_reg_byte(HOST_w0, decode.reg);
  dyn_dop_byte_gencall(op);
  if (stores_result(op)) dyn_store_reg_byte(HOST_w0, decode.reg);
}

void dyn_dop_gvev(DualOps op) {
  dyn_get_modrm();
  const bool dword = decode.big_op;
  if (decode.mod == 3) {
    dyn_load_reg(HOST_w1, decode.rm, dword);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_word(HOST_w1, dword);
  }
  // Loaded last, after a possible memory read, so that w0 is not in use while the read runs.
  dyn_load_reg(HOST_w0, decode.reg, dword);
  dyn_dop_word_gencall(op, dword);
  if (stores_result(op)) dyn_store_reg(HOST_w0, decode.reg, dword);
}

void dyn_dop_byte_imm(DualOps op) {
  // Register 0 is AL here, the implied operand of the accumulator forms; they have no ModRM byte,
  // and the immediate is the next byte.
  dyn_load_reg_byte(HOST_w0, 0);
  gen_mov_dword_to_reg_imm(HOST_w1, decode_fetchb());
  dyn_dop_byte_gencall(op);
  if (stores_result(op)) dyn_store_reg_byte(HOST_w0, 0);
}

void dyn_dop_word_imm_old(DualOps op, unsigned reg, uint32_t imm) {
  const bool dword = decode.big_op;
  dyn_load_reg(HOST_w0, reg, dword);
  // A word operation gets a 16-bit immediate even when the caller sign-extended it to 32 bits: FFh
  // arrives as FFFFFFFFh and goes into w1 as FFFFh.
  gen_mov_dword_to_reg_imm(HOST_w1, dword ? imm : imm & 0xffff);
  dyn_dop_word_gencall(op, dword);
  if (stores_result(op)) dyn_store_reg(HOST_w0, reg, dword);
}

// 80h, 82h: the immediate may be read at run time.
void dyn_grp1_eb_ib() {
  dyn_get_modrm();
  const DualOps op = grp1_table[decode.reg];
  // The displacement precedes the immediate in the instruction, so the address must be decoded
  // before the immediate is fetched.
  if (decode.mod != 3) dyn_fill_ea(FC_ADDR);
  Bitu imm;
  // The result tells how to read imm: when true it is the host address of the immediate byte, to
  // be loaded each time the code runs; when false it is the value itself.
  const bool at_run_time = decode_fetchb_imm(imm);
  if (decode.mod == 3) dyn_load_reg_byte(HOST_w0, decode.rm);
  else dyn_read_byte_canuseword(HOST_w0);
  if (at_run_time) gen_mov_byte_to_reg_low(HOST_w1, reinterpret_cast<const void*>(imm));
  else gen_mov_dword_to_reg_imm(HOST_w1, uint32_t(imm));
  dyn_dop_byte_gencall(op);
  // Testing for CMP is enough, since grp1_table holds no TEST.
  if (op != DOP_CMP) store_eb();
}

void dyn_grp1_ev_iv(bool imm8_signed) {
  dyn_get_modrm();
  const DualOps op = grp1_table[decode.reg];
  const bool dword = decode.big_op;
  if (decode.mod == 3) {
    if (imm8_signed) {
      // The byte is sign-extended to the operand size, so FEh becomes FFFFFFFEh and an ADD with it
      // subtracts 2.
      const uint32_t imm = uint32_t(int32_t(int8_t(decode_fetchb())));
      dyn_dop_word_imm_old(op, decode.rm, imm);
      return;
    }
    dyn_load_reg(HOST_w0, decode.rm, dword);
    dyn_prep_word_imm();
    dyn_dop_word_gencall(op, dword);
    if (op != DOP_CMP) dyn_store_reg(HOST_w0, decode.rm, dword);
    return;
  }
  dyn_fill_ea(FC_ADDR);
  // The immediate follows the address bytes; it goes into w1 after the read.
  uint32_t imm8 = 0;
  Bitu imm = 0;
  bool at_run_time = false;
  // Just one of the two is filled: imm8 for the short form, imm for the full-size one. Both are
  // fetched before the read is emitted, which keeps the instruction bytes in order and w1 free
  // during the read.
  if (imm8_signed) imm8 = uint32_t(int32_t(int8_t(decode_fetchb())));
  else at_run_time = dword ? decode_fetchd_imm(imm) : decode_fetchw_imm(imm);
  dyn_read_word(HOST_w0, dword);
  if (imm8_signed) gen_mov_dword_to_reg_imm(HOST_w1, dword ? imm8 : imm8 & 0xffff);
  else if (at_run_time) gen_mov_word_to_reg(HOST_w1, reinterpret_cast<const void*>(imm), dword);
  else gen_mov_dword_to_reg_imm(HOST_w1, uint32_t(imm));
  dyn_dop_word_gencall(op, dword);
  if (op != DOP_CMP) dyn_write_word(dword);
}

// --------------------------------------------------------------- group 2

namespace {

// The count into w1 for a shift of the operand in w0; false when an
// immediate count of 0 leaves nothing to do. For a memory operand with
// count CL, skip_if_zero receives the position of a branch over the
// instruction, taken when CL masks to 0 (patched by the caller).
struct ShiftCount {
  // Set for a constant count that masks to 0. Such a shift changes neither operand nor flags, so
  // grp2 returns without emitting the access.
  bool nothing = false;
  // When set, imm is the host address of the count byte and not the count, so it cannot be masked
  // or tested during translation.
  bool at_run_time = false;
  Bitu imm = 0;
};

ShiftCount fetch_count(grp2_types type, bool byte_form) {
  ShiftCount c;
  // Shifts by 1 and by CL carry no count byte. Fetching one here would swallow the first byte of
  // the next instruction.
  if (type != grp2_imm) return c;
  if (byte_form) c.imm = decode_fetchb();
  else c.at_run_time = decode_fetchb_imm(c.imm);
  // The processor uses five bits of the count, so an immediate of 20h is a shift by 0. A count
  // read at run time may also turn out to be 0, but that cannot be known here.
  if (!c.at_run_time && (c.imm & 31) == 0) c.nothing = true;
  return c;
}

// Leaves a count of 0 to 31 in w1. CL and run-time counts are masked by emitted code using w11 as
// scratch, so CL = 21h shifts by 1; constants are masked during translation.
void count_into_w1(grp2_types type, const ShiftCount& c) {
  switch (type) {
    case grp2_cl:
      dyn_load_reg_byte(HOST_w1, REGI_CX);
      gen_mov_dword_to_reg_imm(HOST_w11, 31);
      cache_addd(a64::and_reg(false, HOST_w1, HOST_w1, HOST_w11));
      break;
    case grp2_1: gen_mov_dword_to_reg_imm(HOST_w1, 1); break;
    case grp2_imm:
      if (c.at_run_time) {
        gen_mov_byte_to_reg_low(HOST_w1, reinterpret_cast<const void*>(c.imm));
        gen_mov_dword_to_reg_imm(HOST_w11, 31);
        cache_addd(a64::and_reg(false, HOST_w1, HOST_w1, HOST_w11));
      } else {
        gen_mov_dword_to_reg_imm(HOST_w1, uint32_t(c.imm & 31));
      }
      break;
  }
}

// CBZ over the rest of the instruction when CL masks to 0; returns the
// branch to patch, or null when there is none.
uint8_t* skip_if_cl_zero() {
  dyn_load_reg_byte(HOST_w9, REGI_CX);
  gen_mov_dword_to_reg_imm(HOST_w11, 31);
  cache_addd(a64::and_reg(false, HOST_w9, HOST_w9, HOST_w11));
  // The position is taken before the CBZ is emitted, so it points at the branch itself. Its offset
  // of 0 is a placeholder, and running the code unpatched would loop on the spot.
  uint8_t* const branch = dyn_code.pos;
  cache_addd(a64::cbz(HOST_w9, 0));
  return branch;
}

void patch_to_here(uint8_t* branch) {
  // The offset is in bytes from the branch to the next free position: a branch at P patched when
  // the code has reached P+24 gets 24. Null is accepted so that callers can patch without testing
  // whether they emitted a branch.
  if (branch) cache_patch(branch, a64::retarget_imm19(cache_word_at(branch), int32_t(dyn_code.pos - branch)));
}

void grp2(grp2_types type, bool byte_form) {
  dyn_get_modrm();
  const bool dword = decode.big_op;
  const ShiftOps op = ShiftOps(decode.reg);
  uint8_t* skip = nullptr;
  ShiftCount c;
  if (decode.mod == 3) {
    // The register form needs no branch for CL = 0, since there is no memory access to avoid: the
    // shift runs with count 0 and its result is stored back.
    c = fetch_count(type, byte_form);
    if (c.nothing) return;
    if (byte_form) dyn_load_reg_byte(HOST_w0, decode.rm);
    else dyn_load_reg(HOST_w0, decode.rm, dword);
  } else {
    // The address bytes come before the count byte, so this must precede fetch_count. When the
    // count is 0 the address code stays in the block, but no access follows.
    dyn_fill_ea(FC_ADDR);
    c = fetch_count(type, byte_form);
    if (c.nothing) return;
    if (type == grp2_cl) skip = skip_if_cl_zero();
    if (byte_form) dyn_read_byte_canuseword(HOST_w0);
    else dyn_read_word(HOST_w0, dword);
  }
  count_into_w1(type, c);
  // A constant count of 0 has already returned above, so the remaining constants are 1 to 31. CL
  // and run-time counts stay unproven and take the call that handles a count of 0.
  const bool count_nonzero = type == grp2_1 || (type == grp2_imm && !c.at_run_time);
  if (byte_form) {
    dyn_shift_byte_gencall(op, count_nonzero);
    store_eb();
  } else {
    dyn_shift_word_gencall(op, dword, count_nonzero);
    store_ev(dword);
  }
  // The branch lands after the store, so a CL count of 0 skips the read, the flag update and the
  // write together.
  patch_to_here(skip);
}

}  // namespace

void dyn_grp2_eb(grp2_types type) { grp2(type, true); }
void dyn_grp2_ev(grp2_types type) { grp2(type, false); }

// --------------------------------------------------------------- group 3

namespace {

void grp3(bool byte_form) {
  dyn_get_modrm();
  const bool dword = decode.big_op;
  const unsigned which = decode.reg;
  if (decode.mod != 3) dyn_fill_ea(FC_ADDR);
  // TEST's immediate follows the address bytes.
  uint32_t imm = 0;
  // Only /0 and /1 have an immediate. Fetching for the others would misplace the decoder, as would
  // the wrong size: F7 /0 takes 2 bytes with a 16-bit operand and 4 with a 32-bit one.
  if (which < 2) imm = byte_form ? decode_fetchb() : dword ? decode_fetchd() : decode_fetchw();
  if (decode.mod == 3) {
    if (byte_form) dyn_load_reg_byte(HOST_w0, decode.rm);
    else dyn_load_reg(HOST_w0, decode.rm, dword);
  } else {
    if (byte_form) dyn_read_byte_canuseword(HOST_w0);
    else dyn_read_word(HOST_w0, dword);
  }
  auto store = [&] {
    if (byte_form) store_eb();
    else store_ev(dword);
  };
  switch (which) {
    case 0:
    case 1:  // /1 runs as TEST on the chips
      gen_mov_dword_to_reg_imm(HOST_w1, imm);
      if (byte_form) dyn_dop_byte_gencall(DOP_TEST);
      else dyn_dop_word_gencall(DOP_TEST, dword);
      break;
    case 2:
      if (byte_form) dyn_sop_byte_gencall(SOP_NOT);
      else dyn_sop_word_gencall(SOP_NOT, dword);
      store();
      break;
    case 3:
      if (byte_form) dyn_sop_byte_gencall(SOP_NEG);
      else dyn_sop_word_gencall(SOP_NEG, dword);
      store();
      break;
    // MUL, IMUL, DIV and IDIV take the rm operand in w0 and work on the accumulator registers, so
    // nothing is stored back to rm.
    default: {
      static const void* const fns[4][3] = {
          {dyn_fn<&dynrec_mul_byte>(), dyn_fn<&dynrec_mul_word>(), dyn_fn<&dynrec_mul_dword>()},
          {dyn_fn<&dynrec_imul_byte>(), dyn_fn<&dynrec_imul_word>(), dyn_fn<&dynrec_imul_dword>()},
          {dyn_fn<&dynrec_div_byte>(), dyn_fn<&dynrec_div_word>(), dyn_fn<&dynrec_div_dword>()},
          {dyn_fn<&dynrec_idiv_byte>(), dyn_fn<&dynrec_idiv_word>(), dyn_fn<&dynrec_idiv_dword>()},
      };
      // Rows follow the reg field from /4 on, so /4 picks MUL in row 0 and /7 picks IDIV in row 3.
      gen_call_function_raw(fns[which - 4][byte_form ? 0 : width_of(dword)]);
      // Only DIV and IDIV, /6 and /7, can raise a divide error; the multiplications cannot fail.
      if (which >= 6) dyn_check_exception();
      break;
    }
  }
}

}  // namespace

void dyn_grp3_eb() { grp3(true); }
void dyn_grp3_ev() { grp3(false); }

// ---------------------------------------------------------- double shifts

void dyn_dshift_ev_gv(bool left, bool immediate) {
  dyn_get_modrm();
  const bool dword = decode.big_op;
  uint8_t* skip = nullptr;
  if (decode.mod != 3) dyn_fill_ea(FC_ADDR);
  uint32_t count = 0;
  if (immediate) {
    count = decode_fetchb() & 31;
    // By now ModRM, displacement and count byte are all consumed, so returning leaves the decoder
    // at the next instruction. A count of 32 also masks to 0 and ends here.
    if (!count) return;
  } else if (decode.mod != 3) {
    skip = skip_if_cl_zero();
  }
  if (decode.mod == 3) dyn_load_reg(HOST_w0, decode.rm, dword);
  else dyn_read_word(HOST_w0, dword);
  dyn_load_reg(HOST_w1, decode.reg, dword);
  if (immediate) gen_mov_dword_to_reg_imm(HOST_w2, count);
  else dyn_load_reg_byte(HOST_w2, REGI_CX);
  // Not shared with shift_fn: the functions take a third operand in w2, and the kinds are chosen
  // below from the SHLD and SHRD ones rather than derived from the family.
  const FlagFn f = left ? FlagFn{{nullptr, dyn_fn<&dynrec_dshl_word>(), dyn_fn<&dynrec_dshl_dword>()},
                                 {nullptr, dyn_fn<&dynrec_dshl_word_simple>(), dyn_fn<&dynrec_dshl_dword_simple>()},
                                 LF_SHL}
                        : FlagFn{{nullptr, dyn_fn<&dynrec_dshr_word>(), dyn_fn<&dynrec_dshr_dword>()},
                                 {nullptr, dyn_fn<&dynrec_dshr_word_simple>(), dyn_fn<&dynrec_dshr_dword_simple>()},
                                 LF_SHR};
  uint8_t* const site = gen_call_function_raw(f.full[width_of(dword)]);
  const Bitu kind = left ? (dword ? t_SHLDd : t_SHLDw) : (dword ? t_SHRDd : t_SHRDw);
  // Appended without rewriting the earlier calls: a count of 0 in CL leaves their flags as the
  // current ones.
  dyn_flag_calls_append(site, f.simple[width_of(dword)], kind);
  store_ev(dword);
  patch_to_here(skip);
}

// ------------------------------------------------- IMUL, MOVZX, MOVSX

void dyn_imul_gvev(unsigned imm_size) {
  dyn_get_modrm();
  const bool dword = decode.big_op;
  if (decode.mod != 3) dyn_fill_ea(FC_ADDR);
  uint32_t imm = 0;
  // imm_size is the immediate's length in bytes. With 1, 2 or 4 the product is rm times the
  // immediate; with 0 there is none and the reg operand is the second factor. The result goes to
  // reg in each case.
  if (imm_size == 1) imm = uint32_t(int32_t(int8_t(decode_fetchb())));
  else if (imm_size == 2) imm = uint32_t(int32_t(int16_t(decode_fetchw())));
  else if (imm_size == 4) imm = decode_fetchd();
  if (decode.mod == 3) dyn_load_reg(HOST_w0, decode.rm, dword);
  else dyn_read_word(HOST_w0, dword);
  if (imm_size) gen_mov_dword_to_reg_imm(HOST_w1, dword ? imm : imm & 0xffff);
  else dyn_load_reg(HOST_w1, decode.reg, dword);
  gen_call_function_raw(dword ? dyn_fn<&dynrec_dimul_dword>() : dyn_fn<&dynrec_dimul_word>());
  dyn_store_reg(HOST_w0, decode.reg, dword);
}

void dyn_movx_ev_gb(bool sign) {
  dyn_get_modrm();
  load_eb();
  // Extends to 32 bits, and the store then keeps as much as the operand size needs: 80h
  // sign-extends to FFFFFF80h, of which a 16-bit destination takes FF80h.
  cache_addd(sign ? a64::sxtb(HOST_w0, HOST_w0) : a64::uxtb(HOST_w0, HOST_w0));
  dyn_store_reg(HOST_w0, decode.reg, decode.big_op);
}

void dyn_movx_ev_gw(bool sign) {
  dyn_get_modrm();
  // The source is a word whatever the operand size; decode.big_op matters only for the
  // destination.
  load_ev(false);
  cache_addd(sign ? a64::sxth(HOST_w0, HOST_w0) : a64::uxth(HOST_w0, HOST_w0));
  dyn_store_reg(HOST_w0, decode.reg, decode.big_op);
}

// ---------------------------------------------------------- segments

void dyn_load_seg_off_ea(unsigned seg) {
  // A far pointer can only come from memory, so the caller must have sorted out the register form
  // before this point.
  if (decode.mod == 3) E_Exit("DynrecCore: illegal option in %s", "dyn_load_seg_off_ea");
  const bool dword = decode.big_op;
  dyn_fill_ea(FC_ADDR);
  // The selector first: a selector that does not load leaves the register.
  gen_mov_memval_from_reg(FC_ADDR, &dyn_scratch.temp12, 4);
  // The selector lies behind the offset: 4 bytes in for a 32-bit offset, 2 bytes in for a 16-bit
  // one.
  dyn_far_pointer_part(dword ? 4 : 2);
  dyn_read_word(HOST_w1, false);
  gen_mov_dword_to_reg_imm(HOST_w0, seg);
  gen_call_function_raw(dyn_fn<&dynrec_set_seg>());
  dyn_check_exception();
  // FC_ADDR was moved on to the selector and a call has run since, so the start of the pointer is
  // taken back from temp12 to read the offset.
  gen_mov_word_to_reg(FC_ADDR, &dyn_scratch.temp12, true);
  dyn_read_word(HOST_w0, dword);
  dyn_store_reg(HOST_w0, decode.reg, dword);
}

void dyn_pop_seg(unsigned seg) {
  gen_mov_dword_to_reg_imm(HOST_w1, decode.big_op);
  gen_mov_dword_to_reg_imm(HOST_w0, seg);
  gen_call_function_raw(dyn_fn<&dynrec_pop_seg>());
  dyn_check_exception();
}

// ------------------------------------------------------ groups 6 and 7

bool dyn_grp6() {
  // Only in protected mode outside virtual-8086 mode, whenever it runs.
  gen_call_function_raw(dyn_fn<&dynrec_check_protected>());
  dyn_check_exception();
  dyn_get_modrm();
  const unsigned which = decode.reg;
  if (which > 5) {
    dyn_exit_interpreter();
    return true;
  }
  if (which <= 1) {
    // The address is worked out before the call and must stay in w19 across it, because the write
    // of the returned word uses it.
    if (decode.mod != 3) dyn_fill_ea(FC_ADDR);
    gen_call_function_raw(which == 0 ? dyn_fn<&dynrec_sldt>() : dyn_fn<&dynrec_str>());
    if (decode.mod == 3) dyn_store_reg(HOST_w0, decode.rm, false);
    else dyn_write_word(false);
    return false;
  }
  load_ev(false);
  // The load may leave other bits above the low 16, and the functions below are to get the bare
  // selector.
  cache_addd(a64::uxth(HOST_w0, HOST_w0));
  static const void* const fns[4] = {dyn_fn<&dynrec_lldt>(), dyn_fn<&dynrec_ltr>(), dyn_fn<&dynrec_verr>(),
                                     dyn_fn<&dynrec_verw>()};
  gen_call_function_raw(fns[which - 2]);
  // LLDT and LTR, /2 and /3, can fault on a bad selector. VERR and VERW report a failure through
  // ZF instead and raise nothing for it.
  if (which <= 3) dyn_check_exception();
  return false;
}

bool dyn_grp7() {
  dyn_get_modrm();
  const unsigned which = decode.reg;
  const bool dword = decode.big_op;
  if (decode.mod == 3) {
    if (which == 4) {
      gen_call_function_raw(dyn_fn<&dynrec_smsw>());
      // The register form stores at the operand size, while the memory form further down writes 16
      // bits whatever the operand size.
      dyn_store_reg(HOST_w0, decode.rm, dword);
      return false;
    }
    if (which == 6) {
      dyn_load_reg(HOST_w0, decode.rm, false);
      gen_call_function_raw(dyn_fn<&dynrec_lmsw>());
      dyn_check_exception();
      // LMSW can switch the processor into protected mode, so the instructions after it must not
      // run as part of a block translated under the old mode.
      dyn_end_after_instruction(BlockContinue);
      return true;
    }
    dyn_exit_interpreter();
    return true;
  }
  switch (which) {
    case 0:
    case 1:
      dyn_fill_ea(FC_ADDR);
      gen_call_function_raw(which == 0 ? dyn_fn<&dynrec_sgdt_limit>() : dyn_fn<&dynrec_sidt_limit>());
      dyn_write_word(false);
      gen_call_function_raw(which == 0 ? dyn_fn<&dynrec_sgdt_base>() : dyn_fn<&dynrec_sidt_base>());
      // The 6-byte image has the limit at +0 and the 32-bit base at +2. The address moves on only
      // after the limit is written, and the base is written in full for both operand sizes.
      cache_addd(a64::add_imm(false, FC_ADDR, FC_ADDR, 2));
      dyn_write_word(true);
      return false;
    case 2:
    case 3:
      dyn_fill_ea(FC_ADDR);
      // The privilege test comes before the operand is read, so code outside ring 0 gets its
      // exception without the memory being touched.
      gen_call_function_raw(dyn_fn<&dynrec_check_ring0>());
      dyn_check_exception();
      dyn_read_word(HOST_w0, false);
      // The limit waits in temp8 because w0 need not survive the second read; it returns to w0
      // just before the call.
      gen_mov_memval_from_reg(HOST_w0, &dyn_scratch.temp8, 4);
      cache_addd(a64::add_imm(false, FC_ADDR, FC_ADDR, 2));
      dyn_read_word(HOST_w1, true);
      // With a 16-bit operand size only 24 bits of the base count, so the top byte is cleared:
      // 12345678h becomes 00345678h.
      if (!dword) {
        gen_mov_dword_to_reg_imm(HOST_w11, 0xff000000u);
        cache_addd(a64::bic_reg(HOST_w1, HOST_w1, HOST_w11));
      }
      gen_mov_word_to_reg(HOST_w0, &dyn_scratch.temp8, true);
      gen_call_function_raw(which == 2 ? dyn_fn<&dynrec_lgdt>() : dyn_fn<&dynrec_lidt>());
      return false;
    case 4:
      dyn_fill_ea(FC_ADDR);
      gen_call_function_raw(dyn_fn<&dynrec_smsw>());
      dyn_write_word(false);
      return false;
    case 6:
      dyn_fill_ea(FC_ADDR);
      dyn_read_word(HOST_w0, false);
      gen_call_function_raw(dyn_fn<&dynrec_lmsw>());
      dyn_check_exception();
      dyn_end_after_instruction(BlockContinue);
      return true;
    case 7:
      dyn_fill_ea(FC_ADDR);  // consumes the address bytes; the whole TLB goes
      gen_call_function_raw(dyn_fn<&dynrec_invlpg>());
      dyn_check_exception();
      return false;
    default:
      dyn_exit_interpreter();
      return true;
  }
}

void dyn_mov_from_crx() {
  dyn_get_modrm();
  gen_mov_dword_to_reg_imm(HOST_w0, decode.reg);
  gen_call_function_raw(dyn_fn<&dynrec_read_crx>());
  dyn_check_exception();
  // The value comes back through read_value, and is fetched only after the exception check so that
  // a refused read leaves the destination register unchanged.
  gen_mov_word_to_reg(HOST_w1, &dyn_scratch.read_value, true);
  // mod is not looked at: for moves to and from control registers rm names a register, and the
  // transfer is 32 bits wide whatever the operand size.
  dyn_store_reg(HOST_w1, decode.rm, true);
}

void dyn_mov_to_crx() {
  dyn_get_modrm();
  dyn_load_reg(HOST_w1, decode.rm, true);
  gen_mov_dword_to_reg_imm(HOST_w0, decode.reg);
  gen_call_function_raw(dyn_fn<&dynrec_write_crx>());
  dyn_check_exception();
  // A new control register value can change mode or paging, so the block must end here and the
  // next instruction be looked up afresh.
  dyn_end_after_instruction(BlockContinue);
}

// --------------------------------------------------------------- strings

void dyn_string(StringOps op) {
  // A REP that breaks off leaves the block here with the flags of the
  // instructions before it live: their calls keep computing them.
  dyn_flag_calls_clear();
  const bool addr32 = decode.big_addr;
  // w0 is the number of elements to do. Without REP it is 1 and CX is left alone; with REP it is
  // CX or ECX by address size, and 0 is passed on as it stands.
  if (decode.rep) dyn_load_reg(HOST_w0, REGI_CX, addr32);
  else gen_mov_dword_to_reg_imm(HOST_w0, 1);
  gen_mov_word_to_reg(HOST_w1, &cpu.string_step, true);
  // A segment prefix replaces DS for the source only. The destination of MOVS and STOS stays in
  // ES, as the loads of w2 and w3 below show.
  const unsigned source = decode.seg_prefix_used ? decode.seg_prefix : unsigned(ds);
  const void* fn;
#define DYN_STRING_FN(name) (addr32 ? dyn_fn<&dynrec_##name##_dword>() : dyn_fn<&dynrec_##name##_word>())
  switch (op) {
    case STR_MOVSB: fn = DYN_STRING_FN(movsb); break;
    case STR_MOVSW: fn = DYN_STRING_FN(movsw); break;
    case STR_MOVSD: fn = DYN_STRING_FN(movsd); break;
    case STR_LODSB: fn = DYN_STRING_FN(lodsb); break;
    case STR_LODSW: fn = DYN_STRING_FN(lodsw); break;
    case STR_LODSD: fn = DYN_STRING_FN(lodsd); break;
    case STR_STOSB: fn = DYN_STRING_FN(stosb); break;
    case STR_STOSW: fn = DYN_STRING_FN(stosw); break;
    case STR_STOSD: fn = DYN_STRING_FN(stosd); break;
    default: E_Exit("DynrecCore: illegal option in %s", "dyn_string");
  }
#undef DYN_STRING_FN
  // Relies on the STOS values being the highest in StringOps. STOS has just a destination, so its
  // ES base takes the place in w2 where MOVS and LODS have the source base.
  const bool stos = op >= STR_STOSB;
  gen_mov_word_to_reg(HOST_w2, &Segs.base[stos ? unsigned(es) : source], true);
  if (op <= STR_MOVSD) gen_mov_word_to_reg(HOST_w3, &Segs.base[es], true);
  gen_call_function_raw(fn);
  // The function returns the elements still to do, so a REP that stopped early leaves the right
  // count in CX for the next try.
  if (decode.rep) dyn_store_reg(HOST_w0, REGI_CX, addr32);
  // With 16-bit addressing only the low half is the count, and the CBZ tests all 32 bits.
  if (!addr32) cache_addd(a64::uxth(HOST_w0, HOST_w0));
  // Skips 8 bytes, this CBZ and one more instruction, so dyn_record_exit must emit exactly one
  // instruction. The exit carries the offset of this instruction, not of the next, so that
  // execution comes back to finish the count.
  cache_addd(a64::cbz(HOST_w0, 8));
  dyn_record_exit(kExitStringBreak, decode.op_start - decode.code_start);
}

// ----------------------------------------------------------- transfers

void dyn_loop(LoopTypes type) {
  dyn_reduce_cycles();
  const uint32_t disp = uint32_t(int32_t(int8_t(decode_fetchb())));
  // Counts from the start of the block to the end of this instruction, so it has to be taken after
  // the displacement byte is fetched.
  const uint32_t length = decode.code - decode.code_start;
  const bool addr32 = decode.big_addr;
  uint8_t* fails = nullptr;
  uint8_t* to_next = nullptr;
  if (type == LOOP_NZ || type == LOOP_Z) {
    // The function called is the one that is nonzero when the loop must stop: ZF for LOOPNZ, its
    // inverse for LOOPZ. CBNZ then leaves for the failing path.
    gen_call_function_raw(type == LOOP_NZ ? dyn_fn<&dynrec_get_zf>() : dyn_fn<&dynrec_get_nzf>());
    fails = dyn_code.pos;
    cache_addd(a64::cbnz(HOST_w0, 0));
  }
  // Emitted on both paths, since LOOPNZ and LOOPZ lower the count even when ZF ends the loop. The
  // host subtraction does not touch the guest flags, which LOOP must keep.
  auto decrement = [&] {
    dyn_load_reg(HOST_w0, REGI_CX, addr32);
    cache_addd(a64::sub_imm(false, HOST_w0, HOST_w0, 1));
    dyn_store_reg(HOST_w0, REGI_CX, addr32);
  };
  if (type != LOOP_JCXZ) decrement();
  else dyn_load_reg(HOST_w0, REGI_CX, addr32);
  unsigned test = HOST_w0;
  if (!addr32) {
    // The 16-bit count must be tested without the bits above it. CX = 0 wraps to FFFFh, which is
    // not 0, so the loop goes on for 65536 rounds in all.
    cache_addd(a64::uxth(HOST_w10, HOST_w0));
    test = HOST_w10;
  }
  to_next = dyn_code.pos;
  // Branches to the path that is not taken, so the sense is reversed: JCXZ leaves when the count
  // is not 0, the loops when it has reached 0.
  cache_addd(type == LOOP_JCXZ ? a64::cbnz(test, 0) : a64::cbz(test, 0));
  // Taken.
  dyn_eip_jump(length + disp, decode.big_op);
  dyn_exit_link(0);
  // The ZF exit was taken before the count was lowered, so it does that here and then falls into
  // the common path that is not taken.
  if (fails) {
    patch_to_here(fails);
    decrement();
  }
  patch_to_here(to_next);
  dyn_eip_add(length);
  dyn_exit_link(1);
  dyn_closeblock();
}

void dyn_ret_near(uint32_t bytes) {
  dyn_reduce_cycles();
  dyn_pop_value(decode.big_op);
  // Released after the return address is popped: RET 4 with a 16-bit operand size moves the stack
  // pointer by 2 + 4 = 6. The popped address waits in w0 meanwhile.
  if (bytes) dyn_release_stack(bytes);
  gen_mov_word_from_reg(HOST_w0, &reg_eip, true);
  dyn_continue_at_eip();
  dyn_closeblock();
}

void dyn_ret_far(uint32_t bytes) {
  dyn_reduce_cycles();
  // The address after the instruction is formed before reg_eip moves. For a 3-byte RET at offset
  // 10 in the block, w0 gets EIP + 13, and reg_eip then advances by 10 to the RET itself, where a
  // fault has to point.
  gen_mov_word_to_reg(HOST_w0, &reg_eip, true);
  gen_add_imm(HOST_w0, decode.code - decode.code_start);
  dyn_eip_add(decode.op_start - decode.code_start);
  gen_mov_regs(HOST_w2, HOST_w0);
  gen_mov_dword_to_reg_imm(HOST_w1, bytes);
  // Loaded last because w0 holds the next address until it has been copied into w2.
  gen_mov_dword_to_reg_imm(HOST_w0, decode.big_op);
  gen_call_function_raw(dyn_fn<&dynrec_far_ret>());
  dyn_return(BlockContinue);
  dyn_closeblock();
}

void dyn_branchflag_to_reg(unsigned type) {
  // In the order of the x86 condition codes: each even entry is a condition and the odd one after
  // it the opposite, so the low bit means negation.
  static const void* const fns[16] = {
      dyn_fn<&dynrec_get_of>(),          dyn_fn<&dynrec_get_nof>(),
      dyn_fn<&dynrec_get_cf>(),          dyn_fn<&dynrec_get_ncf>(),
      dyn_fn<&dynrec_get_zf>(),          dyn_fn<&dynrec_get_nzf>(),
      dyn_fn<&dynrec_get_cf_or_zf>(),    dyn_fn<&dynrec_get_ncf_and_nzf>(),
      dyn_fn<&dynrec_get_sf>(),          dyn_fn<&dynrec_get_nsf>(),
      dyn_fn<&dynrec_get_pf>(),          dyn_fn<&dynrec_get_npf>(),
      dyn_fn<&dynrec_get_sf_neq_of>(),   dyn_fn<&dynrec_get_sf_eq_of>(),
      dyn_fn<&dynrec_get_zf_or_sf_neq_of>(), dyn_fn<&dynrec_get_nzf_and_sf_eq_of>(),
  };
  // Emits nothing for a type that is no condition code, so w0 then holds no condition.
  if (type > 15) return;
  // Types 4 and 5 test ZF, 8 and 9 test SF. These go through the lazy-flag helper, told by type >=
  // 8 which flag is meant and by the low bit whether to invert it.
  if (type == 4 || type == 5 || type == 8 || type == 9) {
    gen_lazy_zf_sf(type >= 8, type & 1, fns[type]);
    return;
  }
  gen_call_function_raw(fns[type]);
}

void dyn_branch(unsigned type, bool short_disp) {
  uint32_t disp;
  if (short_disp) disp = uint32_t(int32_t(int8_t(decode_fetchb())));
  else disp = decode.big_op ? decode_fetchd() : uint32_t(int32_t(int16_t(decode_fetchw())));
  // Taken after the displacement is fetched, since a jump counts from the end of its instruction.
  // A 2-byte jump at offset 5 with displacement FEh has length 7, and 7 - 2 = 5 is the jump
  // itself.
  const uint32_t length = decode.code - decode.code_start;
  dyn_reduce_cycles();
  dyn_branchflag_to_reg(type);
  uint8_t* const taken = dyn_code.pos;
  cache_addd(a64::cbnz(HOST_w0, 0));
  dyn_eip_add(length);
  // Link 0 is the fall-through and link 1 the taken path, the other way round from dyn_loop.
  dyn_exit_link(0);
  patch_to_here(taken);
  dyn_eip_jump(length + disp, decode.big_op);
  dyn_exit_link(1);
  dyn_closeblock();
}
