// The out-of-line translators the opcode map calls for its instruction
// families: ALU forms, groups 1 to 3 and 6 and 7, shifts, double shifts,
// IMUL, MOVZX/MOVSX, far-pointer loads, segment pops, control registers,
// strings, loops, returns and conditional branches. Each fetches the rest
// of its instruction and emits code under the register convention of
// emitter.h; those that end the block say so by returning true.
#pragma once

#include <cstdint>

// Operation selectors.
enum DualOps : unsigned { DOP_ADD = 0, DOP_ADC, DOP_SUB, DOP_SBB, DOP_CMP, DOP_XOR, DOP_AND, DOP_OR, DOP_TEST };
enum SingleOps : unsigned { SOP_INC = 0, SOP_DEC, SOP_NOT, SOP_NEG };
enum ShiftOps : unsigned { SHIFT_ROL = 0, SHIFT_ROR, SHIFT_RCL, SHIFT_RCR, SHIFT_SHL, SHIFT_SHR, SHIFT_SAL, SHIFT_SAR };
enum grp2_types : unsigned { grp2_1 = 0, grp2_imm, grp2_cl };
enum StringOps : unsigned {
  STR_MOVSB = 8, STR_MOVSW, STR_MOVSD,
  STR_LODSB = 12, STR_LODSW, STR_LODSD,
  STR_STOSB = 16, STR_STOSW, STR_STOSD,
};
enum LoopTypes : unsigned { LOOP_NONE = 0, LOOP_NZ, LOOP_Z, LOOP_JCXZ };

// Group 1's reg field to its operation.
constexpr DualOps grp1_table[8] = {DOP_ADD, DOP_OR, DOP_ADC, DOP_SBB, DOP_AND, DOP_SUB, DOP_XOR, DOP_CMP};

// The ALU calls on w0 (and w1), with the pending flag-call list kept.
void dyn_dop_byte_gencall(DualOps op);
void dyn_dop_word_gencall(DualOps op, bool dword);
void dyn_sop_byte_gencall(SingleOps op);
void dyn_sop_word_gencall(SingleOps op, bool dword);
// count_nonzero: the count is known at translation time to be 1-31.
void dyn_shift_byte_gencall(ShiftOps op, bool count_nonzero = false);
void dyn_shift_word_gencall(ShiftOps op, bool dword, bool count_nonzero = false);

void dyn_dop_ebgb(DualOps op);
void dyn_dop_evgv(DualOps op);
void dyn_dop_gbeb(DualOps op);
void dyn_dop_gvev(DualOps op);
void dyn_dop_byte_imm(DualOps op);
void dyn_dop_word_imm_old(DualOps op, unsigned reg, uint32_t imm);
void dyn_grp1_eb_ib();
void dyn_grp1_ev_iv(bool imm8_signed);
void dyn_grp2_eb(grp2_types type);
void dyn_grp2_ev(grp2_types type);
void dyn_grp3_eb();
void dyn_grp3_ev();
void dyn_dshift_ev_gv(bool left, bool immediate);
void dyn_imul_gvev(unsigned imm_size);
void dyn_movx_ev_gb(bool sign);
void dyn_movx_ev_gw(bool sign);
void dyn_load_seg_off_ea(unsigned seg);
void dyn_pop_seg(unsigned seg);
// Group 6 and 7 and the moves to CRn: true when they ended the block.
bool dyn_grp6();
bool dyn_grp7();
void dyn_mov_from_crx();
void dyn_mov_to_crx();
void dyn_string(StringOps op);
void dyn_loop(LoopTypes type);
void dyn_ret_near(uint32_t bytes);
void dyn_ret_far(uint32_t bytes);
void dyn_branchflag_to_reg(unsigned type);
// Jcc with an 8-bit or operand-size displacement; ends the block.
void dyn_branch(unsigned type, bool short_disp);
