// A64 instruction words, as the recompiler emits them: one constexpr
// function per instruction form, taking register numbers (0-30; 31 is WZR
// or XZR, or SP for the forms that name it) and immediates already in
// range. Nothing here emits: emitter.h appends the words to the code area,
// and the cache-maintenance words run from the host code that flushes it.
//
// The encodings follow the Arm Architecture Reference Manual for A-profile;
// tests/dynrec/a64_encoding_test.cpp pins each form against words taken
// once from the GNU cross assembler.
#pragma once

#include <cstdint>

namespace a64 {

constexpr unsigned kZr = 31;  // WZR/XZR in data-processing forms
constexpr unsigned kSp = 31;  // SP in address and ADD/SUB immediate forms
constexpr uint32_t kNop = 0xd503201f;

constexpr uint32_t R(unsigned r) { return r & 31; }

// ------------------------------------------------------------ wide moves
// MOVZ/MOVN/MOVK Rd, #imm16, LSL #(16 * hw); x: the 64-bit form.
constexpr uint32_t movz(bool x, unsigned rd, uint32_t imm16, unsigned hw = 0) {
  return (x ? 0xd2800000u : 0x52800000u) | (hw & 3) << 21 | (imm16 & 0xffff) << 5 | R(rd);
}
constexpr uint32_t movn(bool x, unsigned rd, uint32_t imm16, unsigned hw = 0) {
  return (x ? 0x92800000u : 0x12800000u) | (hw & 3) << 21 | (imm16 & 0xffff) << 5 | R(rd);
}
constexpr uint32_t movk(bool x, unsigned rd, uint32_t imm16, unsigned hw = 0) {
  return (x ? 0xf2800000u : 0x72800000u) | (hw & 3) << 21 | (imm16 & 0xffff) << 5 | R(rd);
}

// ------------------------------------------------- add/subtract immediate
// imm12, shifted left by 12 when lsl12. Rn and Rd may be SP (31).
constexpr uint32_t add_imm(bool x, unsigned rd, unsigned rn, uint32_t imm12, bool lsl12 = false) {
  return (x ? 0x91000000u : 0x11000000u) | uint32_t(lsl12) << 22 | (imm12 & 0xfff) << 10 | R(rn) << 5 | R(rd);
}
constexpr uint32_t sub_imm(bool x, unsigned rd, unsigned rn, uint32_t imm12, bool lsl12 = false) {
  return (x ? 0xd1000000u : 0x51000000u) | uint32_t(lsl12) << 22 | (imm12 & 0xfff) << 10 | R(rn) << 5 | R(rd);
}
// CMP Wn, #imm12 (SUBS WZR, Wn, #imm12).
constexpr uint32_t cmp_imm(unsigned rn, uint32_t imm12) { return 0x71000000u | (imm12 & 0xfff) << 10 | R(rn) << 5 | 31; }
// MOV Xd, SP (ADD Xd, SP, #0).
constexpr uint32_t mov_from_sp(unsigned rd) { return add_imm(true, rd, kSp, 0); }

// ------------------------------------------------ shifted-register forms
enum Shift : unsigned { LSL = 0, LSR = 1, ASR = 2, ROR = 3 };
constexpr uint32_t shifted(uint32_t op, unsigned rd, unsigned rn, unsigned rm, Shift s, unsigned amount) {
  return op | uint32_t(s) << 22 | R(rm) << 16 | (amount & 63) << 10 | R(rn) << 5 | R(rd);
}
constexpr uint32_t add_reg(unsigned rd, unsigned rn, unsigned rm, unsigned lsl = 0) {
  return shifted(0x0b000000u, rd, rn, rm, LSL, lsl);
}
constexpr uint32_t sub_reg(unsigned rd, unsigned rn, unsigned rm) { return shifted(0x4b000000u, rd, rn, rm, LSL, 0); }
constexpr uint32_t add_reg_x(unsigned rd, unsigned rn, unsigned rm) { return shifted(0x8b000000u, rd, rn, rm, LSL, 0); }
constexpr uint32_t orr_reg(unsigned rd, unsigned rn, unsigned rm, unsigned lsl = 0) {
  return shifted(0x2a000000u, rd, rn, rm, LSL, lsl);
}
constexpr uint32_t and_reg(bool x, unsigned rd, unsigned rn, unsigned rm) {
  return shifted(x ? 0x8a000000u : 0x0a000000u, rd, rn, rm, LSL, 0);
}
constexpr uint32_t eor_reg(unsigned rd, unsigned rn, unsigned rm) { return shifted(0x4a000000u, rd, rn, rm, LSL, 0); }
// CMP Wn, Wm (SUBS WZR, Wn, Wm).
constexpr uint32_t cmp_reg(unsigned rn, unsigned rm) { return shifted(0x6b000000u, kZr, rn, rm, LSL, 0); }
constexpr uint32_t cmp_reg_x(unsigned rn, unsigned rm) { return shifted(0xeb000000u, kZr, rn, rm, LSL, 0); }
constexpr uint32_t bic_reg(unsigned rd, unsigned rn, unsigned rm) { return shifted(0x0a200000u, rd, rn, rm, LSL, 0); }
// MOV Wd, Wm (ORR Wd, WZR, Wm); NEG Wd, Wm (SUB Wd, WZR, Wm).
constexpr uint32_t mov_reg(unsigned rd, unsigned rm) { return orr_reg(rd, kZr, rm); }
constexpr uint32_t neg(unsigned rd, unsigned rm) { return sub_reg(rd, kZr, rm); }

// ----------------------------------------------- shifts by a register
constexpr uint32_t shiftv(bool x, uint32_t op2, unsigned rd, unsigned rn, unsigned rm) {
  return (x ? 0x9ac02000u : 0x1ac02000u) | R(rm) << 16 | op2 << 10 | R(rn) << 5 | R(rd);
}
constexpr uint32_t lslv(bool x, unsigned rd, unsigned rn, unsigned rm) { return shiftv(x, 0, rd, rn, rm); }
constexpr uint32_t lsrv(bool x, unsigned rd, unsigned rn, unsigned rm) { return shiftv(x, 1, rd, rn, rm); }
constexpr uint32_t asrv(unsigned rd, unsigned rn, unsigned rm) { return shiftv(false, 2, rd, rn, rm); }
constexpr uint32_t rorv(unsigned rd, unsigned rn, unsigned rm) { return shiftv(false, 3, rd, rn, rm); }

// ------------------------------------------------------------- bitfields
constexpr uint32_t bitfield(uint32_t w_op, bool x, unsigned rd, unsigned rn, unsigned immr, unsigned imms) {
  return (w_op | (x ? 0x80400000u : 0)) | (immr & 63) << 16 | (imms & 63) << 10 | R(rn) << 5 | R(rd);
}
constexpr uint32_t ubfm(bool x, unsigned rd, unsigned rn, unsigned immr, unsigned imms) {
  return bitfield(0x53000000u, x, rd, rn, immr, imms);
}
constexpr uint32_t sbfm(unsigned rd, unsigned rn, unsigned immr, unsigned imms) {
  return bitfield(0x13000000u, false, rd, rn, immr, imms);
}
constexpr uint32_t bfm(bool x, unsigned rd, unsigned rn, unsigned immr, unsigned imms) {
  return bitfield(0x33000000u, x, rd, rn, immr, imms);
}
constexpr uint32_t uxtb(unsigned rd, unsigned rn) { return ubfm(false, rd, rn, 0, 7); }
constexpr uint32_t uxth(unsigned rd, unsigned rn) { return ubfm(false, rd, rn, 0, 15); }
constexpr uint32_t sxtb(unsigned rd, unsigned rn) { return sbfm(rd, rn, 0, 7); }
constexpr uint32_t sxth(unsigned rd, unsigned rn) { return sbfm(rd, rn, 0, 15); }
// BFI Rd, Rn, #lsb, #width.
constexpr uint32_t bfi(bool x, unsigned rd, unsigned rn, unsigned lsb, unsigned width) {
  const unsigned size = x ? 64 : 32;
  return bfm(x, rd, rn, (size - lsb) % size, width - 1);
}
// LSR Xd, Xn, #shift (UBFM Xd, Xn, #shift, #63).
constexpr uint32_t lsr_imm_x(unsigned rd, unsigned rn, unsigned shift) { return ubfm(true, rd, rn, shift, 63); }
// LSL Rd, Rn, #shift (UBFM with the rotation that shifts left).
constexpr uint32_t lsl_imm(bool x, unsigned rd, unsigned rn, unsigned shift) {
  const unsigned bits = x ? 64 : 32;
  return ubfm(x, rd, rn, (bits - shift) % bits, bits - 1 - shift);
}

// ------------------------------------------------- logical immediates
// AND, ORR Rd, Rn, #mask and TST Rn, #mask for a mask of ones ones
// rotated right by rotate: the bitfield fields' N:immr:imms form of a
// single run (the 64-bit forms with N set).
constexpr uint32_t and_imm(bool x, unsigned rd, unsigned rn, unsigned ones, unsigned rotate) {
  return bitfield(0x12000000u, x, rd, rn, rotate, ones - 1);
}
constexpr uint32_t tst_imm(bool x, unsigned rn, unsigned ones, unsigned rotate) {
  return bitfield(0x72000000u, x, kZr, rn, rotate, ones - 1);
}
constexpr uint32_t orr_imm(bool x, unsigned rd, unsigned rn, unsigned ones, unsigned rotate) {
  return bitfield(0x32000000u, x, rd, rn, rotate, ones - 1);
}

// --------------------------------------------------------- loads, stores
// Access size: 0 byte, 1 halfword, 2 word, 3 doubleword.
constexpr uint32_t kSizeBits[4] = {0x00000000u, 0x40000000u, 0x80000000u, 0xc0000000u};
// LDR/STR Rt, [Rn, #imm12 * size] (unsigned scaled offset).
constexpr uint32_t ldr_uoff(unsigned size, unsigned rt, unsigned rn, uint32_t imm12) {
  return 0x39400000u | kSizeBits[size & 3] | (imm12 & 0xfff) << 10 | R(rn) << 5 | R(rt);
}
constexpr uint32_t str_uoff(unsigned size, unsigned rt, unsigned rn, uint32_t imm12) {
  return 0x39000000u | kSizeBits[size & 3] | (imm12 & 0xfff) << 10 | R(rn) << 5 | R(rt);
}
// LDUR/STUR Rt, [Rn, #simm9] (unscaled signed offset).
constexpr uint32_t ldur(unsigned size, unsigned rt, unsigned rn, int32_t simm9) {
  return 0x38400000u | kSizeBits[size & 3] | (uint32_t(simm9) & 0x1ff) << 12 | R(rn) << 5 | R(rt);
}
constexpr uint32_t stur(unsigned size, unsigned rt, unsigned rn, int32_t simm9) {
  return 0x38000000u | kSizeBits[size & 3] | (uint32_t(simm9) & 0x1ff) << 12 | R(rn) << 5 | R(rt);
}
// LDR/STR Rt, [Xn, Wm, UXTW] (sizes 0-3: byte to doubleword).
constexpr uint32_t ldr_reg_uxtw(unsigned size, unsigned rt, unsigned rn, unsigned rm) {
  return 0x38604800u | kSizeBits[size & 3] | R(rm) << 16 | R(rn) << 5 | R(rt);
}
constexpr uint32_t str_reg_uxtw(unsigned size, unsigned rt, unsigned rn, unsigned rm) {
  return 0x38204800u | kSizeBits[size & 3] | R(rm) << 16 | R(rn) << 5 | R(rt);
}
// Register-offset forms scaled by the access size: LDR/STR Xt, [Xn, Xm,
// LSL #3], Wt with LSL #2, Dt with LSL #3.
constexpr uint32_t reg_offset(uint32_t op, unsigned rt, unsigned rn, unsigned rm) {
  return op | R(rm) << 16 | R(rn) << 5 | R(rt);
}
constexpr uint32_t ldr_x_reg_lsl3(unsigned rt, unsigned rn, unsigned rm) { return reg_offset(0xf8607800u, rt, rn, rm); }
constexpr uint32_t ldr_w_reg_lsl2(unsigned rt, unsigned rn, unsigned rm) { return reg_offset(0xb8607800u, rt, rn, rm); }
constexpr uint32_t str_x_reg_lsl3(unsigned rt, unsigned rn, unsigned rm) { return reg_offset(0xf8207800u, rt, rn, rm); }
constexpr uint32_t str_w_reg_lsl2(unsigned rt, unsigned rn, unsigned rm) { return reg_offset(0xb8207800u, rt, rn, rm); }
constexpr uint32_t ldr_d_reg_lsl3(unsigned dt, unsigned rn, unsigned rm) { return reg_offset(0xfc607800u, dt, rn, rm); }
constexpr uint32_t str_d_reg_lsl3(unsigned dt, unsigned rn, unsigned rm) { return reg_offset(0xfc207800u, dt, rn, rm); }
// LDR Xt, label: a PC-relative literal load, offset in bytes (multiple of 4).
constexpr uint32_t ldr_literal_x(unsigned rt, int32_t offset) {
  return 0x58000000u | (uint32_t(offset / 4) & 0x7ffff) << 5 | R(rt);
}
// STP/LDP of X registers, offset in bytes (multiple of 8, -512..504):
// signed offset, pre-index (writeback before) and post-index forms.
constexpr uint32_t pair(uint32_t op, unsigned rt, unsigned rt2, unsigned rn, int32_t offset) {
  return op | (uint32_t(offset / 8) & 0x7f) << 15 | R(rt2) << 10 | R(rn) << 5 | R(rt);
}
constexpr uint32_t stp_x(unsigned rt, unsigned rt2, unsigned rn, int32_t offset) {
  return pair(0xa9000000u, rt, rt2, rn, offset);
}
constexpr uint32_t stp_x_pre(unsigned rt, unsigned rt2, unsigned rn, int32_t offset) {
  return pair(0xa9800000u, rt, rt2, rn, offset);
}
constexpr uint32_t ldp_x(unsigned rt, unsigned rt2, unsigned rn, int32_t offset) {
  return pair(0xa9400000u, rt, rt2, rn, offset);
}
constexpr uint32_t ldp_x_post(unsigned rt, unsigned rt2, unsigned rn, int32_t offset) {
  return pair(0xa8c00000u, rt, rt2, rn, offset);
}

// --------------------------------------------------- double precision
constexpr uint32_t fp_op(uint32_t op, unsigned dd, unsigned dn, unsigned dm) {
  return op | R(dm) << 16 | R(dn) << 5 | R(dd);
}
constexpr uint32_t fadd_d(unsigned dd, unsigned dn, unsigned dm) { return fp_op(0x1e602800u, dd, dn, dm); }
constexpr uint32_t fsub_d(unsigned dd, unsigned dn, unsigned dm) { return fp_op(0x1e603800u, dd, dn, dm); }
constexpr uint32_t fmul_d(unsigned dd, unsigned dn, unsigned dm) { return fp_op(0x1e600800u, dd, dn, dm); }
constexpr uint32_t fdiv_d(unsigned dd, unsigned dn, unsigned dm) { return fp_op(0x1e601800u, dd, dn, dm); }
constexpr uint32_t fcmp_d(unsigned dn, unsigned dm) { return fp_op(0x1e602000u, 0, dn, dm); }
// FMOV between general and FP registers, FCVT between single and double.
constexpr uint32_t fmov_d_from_x(unsigned dd, unsigned xn) { return 0x9e670000u | R(xn) << 5 | R(dd); }
constexpr uint32_t fmov_x_from_d(unsigned xd, unsigned dn) { return 0x9e660000u | R(dn) << 5 | R(xd); }
constexpr uint32_t fmov_s_from_w(unsigned sd, unsigned wn) { return 0x1e270000u | R(wn) << 5 | R(sd); }
constexpr uint32_t fmov_w_from_s(unsigned wd, unsigned sn) { return 0x1e260000u | R(sn) << 5 | R(wd); }
constexpr uint32_t fcvt_d_from_s(unsigned dd, unsigned sn) { return 0x1e22c000u | R(sn) << 5 | R(dd); }
constexpr uint32_t fcvt_s_from_d(unsigned sd, unsigned dn) { return 0x1e624000u | R(dn) << 5 | R(sd); }

// -------------------------------------------------------------- branches
// Offsets in bytes from the branch itself.
constexpr uint32_t b(int32_t offset) { return 0x14000000u | (uint32_t(offset / 4) & 0x3ffffff); }
enum Cond : unsigned { EQ = 0, NE = 1, HS = 2, LO = 3, MI = 4, PL = 5, VS = 6, VC = 7,
                       HI = 8, LS = 9, GE = 10, LT = 11, GT = 12, LE = 13 };
// CCMP Xn, #imm5, #nzcv, c: the flags of CMP Xn, #imm5 where c holds,
// else nzcv.
constexpr uint32_t ccmp_x_imm(unsigned rn, uint32_t imm5, uint32_t nzcv, Cond c) {
  return 0xfa400800u | (imm5 & 31) << 16 | uint32_t(c) << 12 | R(rn) << 5 | (nzcv & 15);
}
// CSET Wd, c (CSINC Wd, WZR, WZR, the inverse of c).
constexpr uint32_t cset(unsigned rd, Cond c) { return 0x1a9f07e0u | (uint32_t(c) ^ 1) << 12 | R(rd); }
constexpr uint32_t b_cond(Cond c, int32_t offset) { return 0x54000000u | (uint32_t(offset / 4) & 0x7ffff) << 5 | c; }
constexpr uint32_t cbz(unsigned rt, int32_t offset) { return 0x34000000u | (uint32_t(offset / 4) & 0x7ffff) << 5 | R(rt); }
constexpr uint32_t cbz_x(unsigned rt, int32_t offset) { return 0xb4000000u | (uint32_t(offset / 4) & 0x7ffff) << 5 | R(rt); }
constexpr uint32_t cbnz(unsigned rt, int32_t offset) { return 0x35000000u | (uint32_t(offset / 4) & 0x7ffff) << 5 | R(rt); }
constexpr uint32_t cbnz_x(unsigned rt, int32_t offset) { return 0xb5000000u | (uint32_t(offset / 4) & 0x7ffff) << 5 | R(rt); }
constexpr uint32_t bl(int32_t offset) { return 0x94000000u | (uint32_t(offset / 4) & 0x3ffffff); }
constexpr uint32_t br(unsigned rn) { return 0xd61f0000u | R(rn) << 5; }
constexpr uint32_t blr(unsigned rn) { return 0xd63f0000u | R(rn) << 5; }
constexpr uint32_t ret() { return 0xd65f03c0u; }

// A branch word with its offset field replaced: B (26 bits) or
// CBZ/CBNZ/B.cond (19 bits at bit 5).
constexpr uint32_t retarget_b(uint32_t word, int32_t offset) {
  return (word & 0xfc000000u) | (uint32_t(offset / 4) & 0x3ffffff);
}
constexpr uint32_t retarget_imm19(uint32_t word, int32_t offset) {
  return (word & 0xff00001fu) | (uint32_t(offset / 4) & 0x7ffff) << 5;
}

// ----------------------------------------------------- cache maintenance
constexpr uint32_t mrs_ctr_el0(unsigned rt) { return 0xd53b0020u | R(rt); }
constexpr uint32_t dc_civac(unsigned rt) { return 0xd50b7e20u | R(rt); }
constexpr uint32_t ic_ivau(unsigned rt) { return 0xd50b7520u | R(rt); }
constexpr uint32_t kDsbIsh = 0xd5033b9fu;
constexpr uint32_t kIsb = 0xd5033fdfu;

}  // namespace a64
