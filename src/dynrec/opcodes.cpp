// The opcode map of the block translator: prefixes, then for every
// one-byte and 0Fh opcode what is emitted, whether the instruction ends
// the block and how, and which instructions are left to the interpreter
// (return code 4: it runs them as it always does, faults included).
//
// Departures from the plain design, each to run as the interpreter does
// or to stay safe with any guest code:
// - Encodings the chip rejects with #UD (MOV CS, FE /2-/6, the reg fields
//   of 8Ch, 8Eh, 8Fh, C6h and C7h that do not exist, a LOCK the
//   instruction does not take) and an instruction past the prefix limit
//   (#GP) go to the interpreter, which raises it, instead of stopping the
//   emulation or running them; so does 88h 05h in 16-bit code, whose store
//   through a code segment the interpreter tests.
// - F6h and F7h /1 run as TEST, as on the chips.
// - 0Fh 80h-8Fh take a displacement of the operand size.
// - POPF ends the block with return code 5, so a trap flag it sets steps
//   the next instruction and a pending interrupt it enables comes in; STI
//   does the same after the one instruction it lets through, and MOV SS
//   and POP SS keep the instruction after them in their block.
// - SAHF keeps the earlier pending flag calls computing (its OF comes
//   from them) and then empties the list.
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/opcode_table.h"
#include "dynrec/a64_encoding.h"
#include "dynrec/code_page.h"
#include "dynrec/decoder.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "dynrec/support.h"
#include "dynrec/translators.h"
#include "machine/paging.h"

namespace {

// Lets exactly one more instruction into the block, past its budget too:
// nothing comes between the two.
void one_more_instruction() { decode.budget_left = 1; }

unsigned segment_reg(unsigned prefix) {
  switch (prefix) {
    case 0x26: return es;
    case 0x2e: return cs;
    case 0x36: return ss;
    case 0x3e: return ds;
    case 0x64: return fs;
    default: return gs;
  }
}

// The prefix bytes an instruction may carry (a 15th raises #GP).
constexpr unsigned kDynMaxPrefixBytes = 14;

// Whether LOCK before one-byte opcode op raises #UD: the opcode does not
// take it, or its ModRM (looked at, not fetched) names a register or a
// reg field that does not. 0Fh opcodes that take LOCK all go to the
// interpreter.
bool LockFaults(uint8_t op) {
  if (op == 0x0f) return true;
  const uint8_t lock_regs = opcodes::kRegMasks.lock[op];
  if (!lock_regs || decode.page_index >= 4096) return true;
  const HostPt tlb = get_tlb_read(decode.code);
  if (!tlb) return true;
  const uint8_t modrm = *tlb_host(tlb, decode.code);
  return modrm >= 0xc0 || !((lock_regs >> ((modrm >> 3) & 7)) & 1);
}

// A byte of the instruction's prefixes or its opcode; true (with the
// interpreter exit emitted) when the byte was rewritten too often.
bool fetch_opcode(uint8_t& byte) {
  if (decode.page_index < 4096 && decode.invalidation_map &&
      decode.invalidation_map[decode.page_index] >= kDynInterpretAfterChanges) {
    dyn_exit_interpreter();
    return true;
  }
  const bool stepped = decode.page_index >= 4096;
  byte = decode_fetchb();
  if (stepped && decode.invalidation_map && decode.invalidation_map[decode.page_index - 1] >= kDynInterpretAfterChanges) {
    dyn_exit_interpreter();
    return true;
  }
  return false;
}

// ------------------------------------------------------ inline forms

void push_value(bool dword) { dyn_push_value(dword); }

void push_segment(unsigned seg) {
  gen_mov_word_to_reg(HOST_w0, &Segs.selector[seg], false);
  push_value(decode.big_op);
}

// INC and DEC of a register: the call joins the pending list.
void inc_dec_reg(bool inc, unsigned r) {
  const bool dword = decode.big_op;
  dyn_load_reg(HOST_w0, r, dword);
  dyn_sop_word_gencall(inc ? SOP_INC : SOP_DEC, dword);
  dyn_store_reg(HOST_w0, r, dword);
}

void xchg_regs(unsigned a, unsigned b, bool dword) {
  dyn_load_reg(HOST_w0, a, dword);
  dyn_load_reg(HOST_w1, b, dword);
  dyn_store_reg(HOST_w0, b, dword);
  dyn_store_reg(HOST_w1, a, dword);
}

// 86h, 87h.
void xchg_ev_gv(bool byte_form) {
  dyn_get_modrm();
  const bool dword = decode.big_op;
  if (decode.mod == 3) {
    if (byte_form) {
      dyn_load_reg_byte(HOST_w0, decode.rm);
      dyn_load_reg_byte(HOST_w1, decode.reg);
      dyn_store_reg_byte(HOST_w0, decode.reg);
      dyn_store_reg_byte(HOST_w1, decode.rm);
    } else {
      xchg_regs(decode.rm, decode.reg, dword);
    }
    return;
  }
  dyn_fill_ea(FC_ADDR);
  if (byte_form) dyn_read_byte(HOST_w0);
  else dyn_read_word(HOST_w0, dword);
  gen_mov_memval_from_reg(HOST_w0, &dyn_scratch.temp12, 4);
  if (byte_form) {
    dyn_load_reg_byte(HOST_w0, decode.reg);
    dyn_write_byte();
    gen_mov_word_to_reg(HOST_w0, &dyn_scratch.temp12, true);
    dyn_store_reg_byte(HOST_w0, decode.reg);
  } else {
    dyn_load_reg(HOST_w0, decode.reg, dword);
    dyn_write_word(dword);
    gen_mov_word_to_reg(HOST_w0, &dyn_scratch.temp12, true);
    dyn_store_reg(HOST_w0, decode.reg, dword);
  }
}

// 88h-8Bh.
bool mov_ev_gv(bool byte_form, bool to_reg) {
  dyn_get_modrm();
  // 88h 05h in 16-bit code: the interpreter tests the store through a
  // code segment.
  if (byte_form && !to_reg && !cpu.code32 && decode.mod == 0 && decode.reg == 0 && decode.rm == 5) {
    dyn_exit_interpreter();
    return true;
  }
  const bool dword = decode.big_op;
  if (decode.mod == 3) {
    const unsigned from = to_reg ? decode.rm : decode.reg, to = to_reg ? decode.reg : decode.rm;
    if (byte_form) {
      dyn_load_reg_byte(HOST_w0, from);
      dyn_store_reg_byte(HOST_w0, to);
    } else {
      dyn_load_reg(HOST_w0, from, dword);
      dyn_store_reg(HOST_w0, to, dword);
    }
    return false;
  }
  dyn_fill_ea(FC_ADDR);
  if (to_reg) {
    if (byte_form) {
      dyn_read_byte(HOST_w0);
      dyn_store_reg_byte(HOST_w0, decode.reg);
    } else {
      dyn_read_word(HOST_w0, dword);
      dyn_store_reg(HOST_w0, decode.reg, dword);
    }
  } else if (byte_form) {
    dyn_load_reg_byte(HOST_w0, decode.reg);
    dyn_write_byte();
  } else {
    dyn_load_reg(HOST_w0, decode.reg, dword);
    dyn_write_word(dword);
  }
  return false;
}

// A0h-A3h: the accumulator and a direct offset by address size.
void mov_moffs(bool byte_form, bool store) {
  const uint32_t offset = decode.big_addr ? decode_fetchd() : decode_fetchw();
  const unsigned seg = decode.seg_prefix_used ? decode.seg_prefix : unsigned(ds);
  const bool dword = decode.big_op;
  gen_mov_word_to_reg(FC_ADDR, &Segs.base[seg], true);
  gen_add_imm(FC_ADDR, offset);
  if (store) {
    if (byte_form) {
      dyn_load_reg_byte(HOST_w0, 0);
      dyn_write_byte();
    } else {
      dyn_load_reg(HOST_w0, 0, dword);
      dyn_write_word(dword);
    }
  } else if (byte_form) {
    dyn_read_byte(HOST_w0);
    dyn_store_reg_byte(HOST_w0, 0);
  } else {
    dyn_read_word(HOST_w0, dword);
    dyn_store_reg(HOST_w0, 0, dword);
  }
}

// 8Fh: the pop first, then the address (an ESP-based one sees the new
// ESP); a write that faults puts ESP back before the exception.
bool pop_ev() {
  dyn_get_modrm();
  if (decode.reg != 0) {
    dyn_exit_interpreter();
    return true;
  }
  const bool dword = decode.big_op;
  if (decode.mod == 3) {
    dyn_pop_value(dword);
    dyn_store_reg(HOST_w0, decode.rm, dword);
    return false;
  }
  gen_mov_word_to_reg(HOST_w12, &reg_esp, true);
  gen_mov_memval_from_reg(HOST_w12, &dyn_scratch.temp12, 4);
  dyn_pop_value(dword);
  dyn_fill_ea(FC_ADDR);
  gen_mov_regs(HOST_w1, HOST_w0);
  gen_mov_regs(HOST_w0, FC_ADDR);
  gen_call_function_raw(dword ? dyn_fn<&mem_writed_checked_drc>() : dyn_fn<&mem_writew_checked_drc>());
  cache_addd(a64::uxtb(HOST_w10, HOST_w0));
  uint8_t* const ok = dyn_code.pos;
  cache_addd(a64::cbz(HOST_w10, 0));
  gen_mov_word_to_reg(HOST_w12, &dyn_scratch.temp12, true);
  gen_mov_word_from_reg(HOST_w12, &reg_esp, true);
  dyn_record_exit(kExitException, decode.op_start - decode.code_start);
  cache_patch(ok, a64::retarget_imm19(cache_word_at(ok), int32_t(dyn_code.pos - ok)));
  return false;
}

// 8Ch: a segment register to Ew (zero-extended into a 32-bit register).
bool mov_ew_sw() {
  dyn_get_modrm();
  if (decode.reg > 5) {
    dyn_exit_interpreter();
    return true;
  }
  gen_mov_word_to_reg(HOST_w0, &Segs.selector[decode.reg], false);
  if (decode.mod == 3) {
    dyn_store_reg(HOST_w0, decode.rm, decode.big_op);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_write_word(false);
  }
  return false;
}

// 8Eh: Ew to a segment register.
bool mov_sw_ew() {
  dyn_get_modrm();
  if (decode.reg == cs || decode.reg > 5) {
    dyn_exit_interpreter();
    return true;
  }
  if (decode.mod == 3) {
    dyn_load_reg(HOST_w1, decode.rm, false);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_word(HOST_w1, false);
  }
  gen_mov_dword_to_reg_imm(HOST_w0, decode.reg);
  gen_call_function_raw(dyn_fn<&dynrec_set_seg>());
  dyn_check_exception();
  if (decode.reg == ss) one_more_instruction();
  return false;
}

// C6h, C7h.
bool mov_ev_imm(bool byte_form) {
  dyn_get_modrm();
  if (decode.reg != 0) {
    dyn_exit_interpreter();
    return true;
  }
  const bool dword = decode.big_op;
  if (decode.mod != 3) dyn_fill_ea(FC_ADDR);
  const uint32_t imm = byte_form ? decode_fetchb() : dword ? decode_fetchd() : decode_fetchw();
  gen_mov_dword_to_reg_imm(HOST_w0, imm);
  if (decode.mod == 3) {
    if (byte_form) dyn_store_reg_byte(HOST_w0, decode.rm);
    else dyn_store_reg(HOST_w0, decode.rm, dword);
  } else if (byte_form) {
    dyn_write_byte();
  } else {
    dyn_write_word(dword);
  }
  return false;
}

// LEA: the offset without a segment.
bool lea() {
  dyn_get_modrm();
  if (decode.mod == 3) {
    dyn_exit_interpreter();
    return true;
  }
  dyn_fill_ea(FC_ADDR, false);
  dyn_store_reg(FC_ADDR, decode.reg, decode.big_op);
  return false;
}

// FEh: INC, DEC Eb; /7 the callback instruction.
bool grp4_eb() {
  dyn_get_modrm();
  if (decode.reg == 7) {
    const uint16_t number = decode_fetchw();
    gen_mov_dword_to_reg_imm(HOST_w12, number);
    gen_mov_memval_from_reg(HOST_w12, &dyn_scratch.callback, 4);
    dyn_end_after_instruction(BlockCallback);
    return true;
  }
  if (decode.reg > 1) {
    dyn_exit_interpreter();
    return true;
  }
  if (decode.mod == 3) {
    dyn_load_reg_byte(HOST_w0, decode.rm);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_byte_canuseword(HOST_w0);
  }
  dyn_sop_byte_gencall(decode.reg == 0 ? SOP_INC : SOP_DEC);
  if (decode.mod == 3) dyn_store_reg_byte(HOST_w0, decode.rm);
  else dyn_write_byte();
  return false;
}

// The far transfer of EAh, 9Ah and FFh /3, /5: the selector in w1 and the
// offset in w2 are already loaded.
void far_transfer(bool call) {
  dyn_reduce_cycles();
  gen_mov_word_to_reg(HOST_w0, &reg_eip, true);
  gen_add_imm(HOST_w0, decode.code - decode.code_start);
  dyn_eip_add(decode.op_start - decode.code_start);
  gen_mov_regs(HOST_w3, HOST_w0);
  gen_mov_dword_to_reg_imm(HOST_w0, decode.big_op);
  gen_call_function_raw(call ? dyn_fn<&dynrec_far_call>() : dyn_fn<&dynrec_far_jmp>());
  dyn_return(BlockContinue);
  dyn_closeblock();
}

void far_immediate(bool call) {
  const uint32_t offset = decode.big_op ? decode_fetchd() : decode_fetchw();
  const uint16_t selector = decode_fetchw();
  gen_mov_dword_to_reg_imm(HOST_w1, selector);
  gen_mov_dword_to_reg_imm(HOST_w2, offset);
  far_transfer(call);
}

// FFh.
bool grp5_ev() {
  dyn_get_modrm();
  const unsigned which = decode.reg;
  const bool dword = decode.big_op;
  if (which == 7 || ((which == 3 || which == 5) && decode.mod == 3)) {
    dyn_exit_interpreter();
    return true;
  }
  if (decode.mod == 3) {
    dyn_load_reg(HOST_w0, decode.rm, dword);
  } else {
    dyn_fill_ea(FC_ADDR);
    dyn_read_word(HOST_w0, dword);
  }
  switch (which) {
    case 0:
    case 1:
      dyn_sop_word_gencall(which == 0 ? SOP_INC : SOP_DEC, dword);
      if (decode.mod == 3) dyn_store_reg(HOST_w0, decode.rm, dword);
      else dyn_write_word(dword);
      return false;
    case 2:
      gen_mov_regs(FC_ADDR, HOST_w0);
      gen_mov_word_to_reg(HOST_w0, &reg_eip, true);
      gen_add_imm(HOST_w0, decode.code - decode.code_start);
      push_value(dword);
      gen_mov_word_from_reg(FC_ADDR, &reg_eip, true);
      dyn_reduce_cycles();
      dyn_continue_at_eip();
      dyn_closeblock();
      return true;
    case 4:
      gen_mov_word_from_reg(HOST_w0, &reg_eip, true);
      dyn_reduce_cycles();
      dyn_continue_at_eip();
      dyn_closeblock();
      return true;
    case 6:
      push_value(dword);
      return false;
    default:  // 3, 5: far CALL, JMP through memory
      gen_mov_memval_from_reg(HOST_w0, &dyn_scratch.temp8, 4);
      dyn_far_pointer_part(dword ? 4 : 2);
      dyn_read_word(HOST_w1, false);
      gen_mov_word_to_reg(HOST_w2, &dyn_scratch.temp8, true);
      far_transfer(which == 3);
      return true;
  }
}

// E4h-E7h, ECh-EFh.
void in_out(bool byte_form, bool out, bool dx_port) {
  if (dx_port) dyn_load_reg(HOST_w0, REGI_DX, false);
  else gen_mov_dword_to_reg_imm(HOST_w0, decode_fetchb());
  const bool dword = decode.big_op;
  const void* fn;
  if (out) fn = byte_form ? dyn_fn<&dynrec_io_writeB>() : dword ? dyn_fn<&dynrec_io_writeD>() : dyn_fn<&dynrec_io_writeW>();
  else fn = byte_form ? dyn_fn<&dynrec_io_readB>() : dword ? dyn_fn<&dynrec_io_readD>() : dyn_fn<&dynrec_io_readW>();
  gen_call_function_raw(fn);
  dyn_check_exception();
}

// ---------------------------------------------------------- 0Fh map

bool two_byte(uint8_t op) {
  switch (op) {
    case 0x00: return dyn_grp6();
    case 0x01: return dyn_grp7();
    case 0x20: dyn_mov_from_crx(); return false;
    case 0x22: dyn_mov_to_crx(); return true;
    case 0xa0: push_segment(fs); return false;
    case 0xa1: dyn_pop_seg(fs); return false;
    case 0xa4: dyn_dshift_ev_gv(true, true); return false;
    case 0xa5: dyn_dshift_ev_gv(true, false); return false;
    case 0xa8: push_segment(gs); return false;
    case 0xa9: dyn_pop_seg(gs); return false;
    case 0xac: dyn_dshift_ev_gv(false, true); return false;
    case 0xad: dyn_dshift_ev_gv(false, false); return false;
    case 0xaf: dyn_imul_gvev(0); return false;
    case 0xb4:
    case 0xb5:
      dyn_get_modrm();
      if (decode.mod == 3) {
        dyn_exit_interpreter();
        return true;
      }
      dyn_load_seg_off_ea(op == 0xb4 ? fs : gs);
      return false;
    case 0xb6: dyn_movx_ev_gb(false); return false;
    case 0xb7: dyn_movx_ev_gw(false); return false;
    case 0xbe: dyn_movx_ev_gb(true); return false;
    case 0xbf: dyn_movx_ev_gw(true); return false;
    default:
      if (op >= 0x80 && op <= 0x8f) {
        dyn_branch(op & 0xf, false);
        return true;
      }
      dyn_exit_interpreter();
      return true;
  }
}

}  // namespace

bool dyn_translate_instruction() {
  decode.big_op = decode.big_addr = cpu.code32;
  decode.rep = 0;
  decode.seg_prefix_used = false;
  const bool irq_check_after = decode.irq_check_after_next;
  decode.irq_check_after_next = false;
  uint8_t op;
  unsigned prefixes = 0;
  bool lock = false;
  for (;; prefixes++) {
    if (fetch_opcode(op)) return true;
    switch (op) {
      case 0x26: case 0x2e: case 0x36: case 0x3e: case 0x64: case 0x65:
        decode.seg_prefix_used = true;
        decode.seg_prefix = segment_reg(op);
        continue;
      case 0x66: decode.big_op = !cpu.code32; continue;
      case 0x67: decode.big_addr = !cpu.code32; continue;
      case 0xf0: lock = true; continue;
      case 0xf2: decode.rep = 1; continue;
      case 0xf3: decode.rep = 2; continue;
      default: break;
    }
    break;
  }
  // The interpreter raises #GP past the prefix limit (the 0Fh escape
  // counts) and #UD for a LOCK the instruction does not take.
  if (prefixes + (op == 0x0f ? 1 : 0) > kDynMaxPrefixBytes || (lock && LockFaults(op))) {
    dyn_exit_interpreter();
    return true;
  }
  const bool dword = decode.big_op;
  bool ended = false;
  switch (op) {
    // ALU groups 00h-3Fh.
    case 0x00: case 0x08: case 0x10: case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
      dyn_dop_ebgb(grp1_table[op >> 3]);
      break;
    case 0x01: case 0x09: case 0x11: case 0x19: case 0x21: case 0x29: case 0x31: case 0x39:
      dyn_dop_evgv(grp1_table[op >> 3]);
      break;
    case 0x02: case 0x0a: case 0x12: case 0x1a: case 0x22: case 0x2a: case 0x32: case 0x3a:
      dyn_dop_gbeb(grp1_table[op >> 3]);
      break;
    case 0x03: case 0x0b: case 0x13: case 0x1b: case 0x23: case 0x2b: case 0x33: case 0x3b:
      dyn_dop_gvev(grp1_table[op >> 3]);
      break;
    case 0x04: case 0x0c: case 0x14: case 0x1c: case 0x24: case 0x2c: case 0x34: case 0x3c:
      dyn_dop_byte_imm(grp1_table[op >> 3]);
      break;
    case 0x05: case 0x25:
      dyn_load_reg(HOST_w0, 0, dword);
      dyn_prep_word_imm();
      dyn_dop_word_gencall(grp1_table[op >> 3], dword);
      dyn_store_reg(HOST_w0, 0, dword);
      break;
    case 0x0d: case 0x15: case 0x1d: case 0x2d: case 0x35:
      dyn_dop_word_imm_old(grp1_table[op >> 3], 0, dword ? decode_fetchd() : decode_fetchw());
      break;
    case 0x3d:
      dyn_load_reg(HOST_w0, 0, dword);
      gen_mov_dword_to_reg_imm(HOST_w1, dword ? decode_fetchd() : decode_fetchw());
      dyn_dop_word_gencall(DOP_CMP, dword);
      break;
    case 0x06: push_segment(es); break;
    case 0x0e: push_segment(cs); break;
    case 0x16: push_segment(ss); break;
    case 0x1e: push_segment(ds); break;
    case 0x07: dyn_pop_seg(es); break;
    case 0x17: dyn_pop_seg(ss); one_more_instruction(); break;
    case 0x1f: dyn_pop_seg(ds); break;
    case 0x0f: {
      const uint8_t second = decode_fetchb();
      ended = two_byte(second);
      break;
    }
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
      inc_dec_reg(true, op & 7);
      break;
    case 0x48: case 0x49: case 0x4a: case 0x4b: case 0x4c: case 0x4d: case 0x4e: case 0x4f:
      inc_dec_reg(false, op & 7);
      break;
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
      dyn_load_reg(HOST_w0, op & 7, dword);
      push_value(dword);
      break;
    case 0x58: case 0x59: case 0x5a: case 0x5b: case 0x5c: case 0x5d: case 0x5e: case 0x5f:
      dyn_pop_value(dword);
      dyn_store_reg(HOST_w0, op & 7, dword);
      break;
    case 0x60: gen_call_function_raw(dword ? dyn_fn<&dynrec_pusha_dword>() : dyn_fn<&dynrec_pusha_word>()); break;
    case 0x61: gen_call_function_raw(dword ? dyn_fn<&dynrec_popa_dword>() : dyn_fn<&dynrec_popa_word>()); break;
    case 0x68:
      dyn_load_imm(HOST_w0, dword);
      push_value(dword);
      break;
    case 0x6a:
      gen_mov_dword_to_reg_imm(HOST_w0, uint32_t(int32_t(int8_t(decode_fetchb()))));
      push_value(dword);
      break;
    case 0x69: dyn_imul_gvev(dword ? 4 : 2); break;
    case 0x6b: dyn_imul_gvev(1); break;
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7a: case 0x7b: case 0x7c: case 0x7d: case 0x7e: case 0x7f:
      dyn_branch(op & 0xf, true);
      ended = true;
      break;
    case 0x80: case 0x82: dyn_grp1_eb_ib(); break;
    case 0x81: dyn_grp1_ev_iv(false); break;
    case 0x83: dyn_grp1_ev_iv(true); break;
    case 0x84: dyn_dop_gbeb(DOP_TEST); break;
    case 0x85: dyn_dop_gvev(DOP_TEST); break;
    case 0x86: xchg_ev_gv(true); break;
    case 0x87: xchg_ev_gv(false); break;
    case 0x88: ended = mov_ev_gv(true, false); break;
    case 0x89: ended = mov_ev_gv(false, false); break;
    case 0x8a: ended = mov_ev_gv(true, true); break;
    case 0x8b: ended = mov_ev_gv(false, true); break;
    case 0x8c: ended = mov_ew_sw(); break;
    case 0x8d: ended = lea(); break;
    case 0x8e: ended = mov_sw_ew(); break;
    case 0x8f: ended = pop_ev(); break;
    case 0x90: case 0x9b: break;  // NOP, WAIT
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
      xchg_regs(0, op & 7, dword);
      break;
    case 0x98:
      if (dword) {
        dyn_load_reg(HOST_w0, 0, false);
        gen_call_function_raw(dyn_fn<&dynrec_cwde>());
        dyn_store_reg(HOST_w0, 0, true);
      } else {
        dyn_load_reg_byte(HOST_w0, 0);
        gen_call_function_raw(dyn_fn<&dynrec_cbw>());
        dyn_store_reg(HOST_w0, 0, false);
      }
      break;
    case 0x99:
      dyn_load_reg(HOST_w0, 0, dword);
      gen_call_function_raw(dword ? dyn_fn<&dynrec_cdq>() : dyn_fn<&dynrec_cwd>());
      dyn_store_reg(HOST_w0, REGI_DX, dword);
      break;
    case 0x9a: far_immediate(true); ended = true; break;
    case 0x9c:
      dyn_flag_calls_clear();
      gen_mov_dword_to_reg_imm(HOST_w0, dword);
      gen_call_function_raw(dyn_fn<&dynrec_pushf>());
      dyn_check_exception();
      break;
    case 0x9d:
      gen_mov_dword_to_reg_imm(HOST_w0, dword);
      gen_call_function_raw(dyn_fn<&dynrec_popf>());
      dyn_check_exception();
      dyn_flag_calls_rewrite();
      dyn_end_after_instruction(BlockAfterIret);
      ended = true;
      break;
    case 0x9e:
      dyn_load_reg(HOST_w0, 0, false);
      gen_call_function_raw(dyn_fn<&dynrec_sahf>());
      dyn_flag_calls_clear();
      break;
    case 0xa0: mov_moffs(true, false); break;
    case 0xa1: mov_moffs(false, false); break;
    case 0xa2: mov_moffs(true, true); break;
    case 0xa3: mov_moffs(false, true); break;
    case 0xa4: dyn_string(STR_MOVSB); break;
    case 0xa5: dyn_string(dword ? STR_MOVSD : STR_MOVSW); break;
    case 0xa8: dyn_dop_byte_imm(DOP_TEST); break;
    case 0xa9:
      dyn_load_reg(HOST_w0, 0, dword);
      gen_mov_dword_to_reg_imm(HOST_w1, dword ? decode_fetchd() : decode_fetchw());
      dyn_dop_word_gencall(DOP_TEST, dword);
      break;
    case 0xaa: dyn_string(STR_STOSB); break;
    case 0xab: dyn_string(dword ? STR_STOSD : STR_STOSW); break;
    case 0xac: dyn_string(STR_LODSB); break;
    case 0xad: dyn_string(dword ? STR_LODSD : STR_LODSW); break;
    case 0xb0: case 0xb1: case 0xb2: case 0xb3: case 0xb4: case 0xb5: case 0xb6: case 0xb7:
      gen_mov_dword_to_reg_imm(HOST_w0, decode_fetchb());
      dyn_store_reg_byte(HOST_w0, op & 7);
      break;
    case 0xb8: case 0xb9: case 0xba: case 0xbb: case 0xbc: case 0xbd: case 0xbe: case 0xbf:
      dyn_load_imm(HOST_w0, dword);
      dyn_store_reg(HOST_w0, op & 7, dword);
      break;
    case 0xc0: dyn_grp2_eb(grp2_imm); break;
    case 0xc1: dyn_grp2_ev(grp2_imm); break;
    case 0xd0: dyn_grp2_eb(grp2_1); break;
    case 0xd1: dyn_grp2_ev(grp2_1); break;
    case 0xd2: dyn_grp2_eb(grp2_cl); break;
    case 0xd3: dyn_grp2_ev(grp2_cl); break;
    case 0xc2: dyn_ret_near(decode_fetchw()); ended = true; break;
    case 0xc3: dyn_ret_near(0); ended = true; break;
    case 0xc4:
    case 0xc5:
      dyn_get_modrm();
      if (decode.mod == 3) {
        dyn_exit_interpreter();
        ended = true;
        break;
      }
      dyn_load_seg_off_ea(op == 0xc4 ? es : ds);
      break;
    case 0xc6: ended = mov_ev_imm(true); break;
    case 0xc7: ended = mov_ev_imm(false); break;
    case 0xc8: {
      const uint32_t bytes = decode_fetchw();
      const uint32_t level = decode_fetchb();
      gen_mov_dword_to_reg_imm(HOST_w2, level);
      gen_mov_dword_to_reg_imm(HOST_w1, bytes);
      gen_mov_dword_to_reg_imm(HOST_w0, dword);
      gen_call_function_raw(dyn_fn<&dynrec_enter>());
      dyn_check_exception();
      break;
    }
    case 0xc9: gen_call_function_raw(dword ? dyn_fn<&dynrec_leave_dword>() : dyn_fn<&dynrec_leave_word>()); break;
    case 0xca: dyn_ret_far(decode_fetchw()); ended = true; break;
    case 0xcb: dyn_ret_far(0); ended = true; break;
    case 0xcd: {
      const uint32_t vector = decode_fetchb();
      dyn_reduce_cycles();
      gen_mov_word_to_reg(HOST_w0, &reg_eip, true);
      gen_add_imm(HOST_w0, decode.code - decode.code_start);
      dyn_eip_add(decode.op_start - decode.code_start);
      gen_mov_regs(HOST_w2, HOST_w0);
      gen_mov_dword_to_reg_imm(HOST_w1, CPU_INT_SOFTWARE);
      gen_mov_dword_to_reg_imm(HOST_w0, vector);
      gen_call_function_raw(dyn_fn<&dynrec_interrupt>());
      dyn_return(BlockContinue);
      dyn_closeblock();
      ended = true;
      break;
    }
    case 0xcf:
      dyn_reduce_cycles();
      gen_mov_word_to_reg(HOST_w0, &reg_eip, true);
      gen_add_imm(HOST_w0, decode.code - decode.code_start);
      dyn_eip_add(decode.op_start - decode.code_start);
      gen_mov_regs(HOST_w1, HOST_w0);
      gen_mov_dword_to_reg_imm(HOST_w0, dword);
      gen_call_function_raw(dyn_fn<&dynrec_iret>());
      dyn_return(BlockAfterIret);
      dyn_closeblock();
      ended = true;
      break;
    case 0xd8: case 0xd9: case 0xda: case 0xdb: case 0xdc: case 0xdd: case 0xde: case 0xdf:
      ended = dyn_fpu_esc(op & 7);
      break;
    case 0xe0: dyn_loop(LOOP_NZ); ended = true; break;
    case 0xe1: dyn_loop(LOOP_Z); ended = true; break;
    case 0xe2: dyn_loop(LOOP_NONE); ended = true; break;
    case 0xe3: dyn_loop(LOOP_JCXZ); ended = true; break;
    case 0xe4: in_out(true, false, false); break;
    case 0xe5: in_out(false, false, false); break;
    case 0xe6: in_out(true, true, false); break;
    case 0xe7: in_out(false, true, false); break;
    case 0xec: in_out(true, false, true); break;
    case 0xed: in_out(false, false, true); break;
    case 0xee: in_out(true, true, true); break;
    case 0xef: in_out(false, true, true); break;
    case 0xe8: {
      const uint32_t disp = dword ? decode_fetchd() : uint32_t(int32_t(int16_t(decode_fetchw())));
      const uint32_t length = decode.code - decode.code_start;
      gen_mov_word_to_reg(HOST_w0, &reg_eip, true);
      gen_add_imm(HOST_w0, length);
      push_value(dword);
      dyn_eip_jump(length + disp, dword);
      dyn_reduce_cycles();
      dyn_exit_link(0);
      dyn_closeblock();
      ended = true;
      break;
    }
    case 0xe9:
    case 0xeb: {
      uint32_t disp;
      if (op == 0xeb) disp = uint32_t(int32_t(int8_t(decode_fetchb())));
      else disp = dword ? decode_fetchd() : uint32_t(int32_t(int16_t(decode_fetchw())));
      dyn_eip_jump(decode.code - decode.code_start + disp, dword);
      dyn_reduce_cycles();
      dyn_exit_link(0);
      dyn_closeblock();
      ended = true;
      break;
    }
    case 0xea: far_immediate(false); ended = true; break;
    case 0xf5: gen_call_function_raw(dyn_fn<&dynrec_cmc>()); break;
    case 0xf8: gen_call_function_raw(dyn_fn<&dynrec_clc>()); break;
    case 0xf9: gen_call_function_raw(dyn_fn<&dynrec_stc>()); break;
    case 0xfc: gen_call_function_raw(dyn_fn<&dynrec_cld>()); break;
    case 0xfd: gen_call_function_raw(dyn_fn<&dynrec_std>()); break;
    case 0xf6: dyn_grp3_eb(); break;
    case 0xf7: dyn_grp3_ev(); break;
    case 0xfa:
      gen_call_function_raw(dyn_fn<&dynrec_cli>());
      dyn_check_exception();
      break;
    case 0xfb:
      gen_call_function_raw(dyn_fn<&dynrec_sti>());
      dyn_check_exception();
      one_more_instruction();
      decode.irq_check_after_next = true;
      break;
    case 0xfe: ended = grp4_eb(); break;
    case 0xff: ended = grp5_ev(); break;
    default:
      // DAA DAS AAA AAS BOUND ARPL INS OUTS LAHF CMPS SCAS INT3 INTO AAM
      // AAD SALC XLAT ICEBP HLT: the interpreter.
      dyn_exit_interpreter();
      ended = true;
      break;
  }
  if (!ended && irq_check_after) {
    dyn_end_after_instruction(BlockAfterIret);
    ended = true;
  }
  return ended;
}
