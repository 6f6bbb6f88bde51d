// The runtime support functions of generated code: the x86 semantics a
// translated block calls instead of inlining them. Arguments and results
// pass as 32-bit values (w0-w3, w0), each function taking what it needs
// from them at its operand width. The flag-computing ALU functions leave
// the lazy flags as the interpreter does (they are its kernels, cpu/alu.h);
// the _simple forms compute the result only. Functions returning bool
// return true when a guest exception was prepared in cpu.pending_fault.
//
// Departures from the plain design: two- and three-operand IMUL clears CF
// and OF for the products -8000h and 7FFFh (-80000000h and 7FFFFFFFh),
// which fit the destination, as the chip does; SAHF takes its OF from the
// lazy flags and drops the pending operation, as the interpreter does;
// port access goes through the port layer's forms that make no second
// permission test, as the interpreter's; LLDT, LTR, LGDT, LIDT and INVLPG
// test the privilege level when they run, since a block translated at
// CPL 0 may run at CPL 3.
#pragma once

#include <cstdint>

// ---------------------------------------------------- two-operand ALU
#define DYNREC_ALU_DECL(op)                                                   \
  uint32_t dynrec_##op##_byte(uint32_t a, uint32_t b) noexcept;               \
  uint32_t dynrec_##op##_word(uint32_t a, uint32_t b) noexcept;               \
  uint32_t dynrec_##op##_dword(uint32_t a, uint32_t b) noexcept;              \
  uint32_t dynrec_##op##_byte_simple(uint32_t a, uint32_t b) noexcept;        \
  uint32_t dynrec_##op##_word_simple(uint32_t a, uint32_t b) noexcept;        \
  uint32_t dynrec_##op##_dword_simple(uint32_t a, uint32_t b) noexcept;
DYNREC_ALU_DECL(add)
DYNREC_ALU_DECL(adc)
DYNREC_ALU_DECL(sub)
DYNREC_ALU_DECL(sbb)
DYNREC_ALU_DECL(cmp)
DYNREC_ALU_DECL(xor)
DYNREC_ALU_DECL(and)
DYNREC_ALU_DECL(or)
DYNREC_ALU_DECL(test)
#undef DYNREC_ALU_DECL

// --------------------------------------------------------------- unary
#define DYNREC_UNARY_DECL(op)                                      \
  uint32_t dynrec_##op##_byte(uint32_t a) noexcept;                \
  uint32_t dynrec_##op##_word(uint32_t a) noexcept;                \
  uint32_t dynrec_##op##_dword(uint32_t a) noexcept;               \
  uint32_t dynrec_##op##_byte_simple(uint32_t a) noexcept;         \
  uint32_t dynrec_##op##_word_simple(uint32_t a) noexcept;         \
  uint32_t dynrec_##op##_dword_simple(uint32_t a) noexcept;
DYNREC_UNARY_DECL(inc)
DYNREC_UNARY_DECL(dec)
DYNREC_UNARY_DECL(neg)
#undef DYNREC_UNARY_DECL
uint32_t dynrec_not_byte(uint32_t a) noexcept;
uint32_t dynrec_not_word(uint32_t a) noexcept;
uint32_t dynrec_not_dword(uint32_t a) noexcept;

// ------------------------------------------------- shifts and rotates
// (value, count masked to 5 bits)
#define DYNREC_SHIFT_DECL(op)                                      \
  uint32_t dynrec_##op##_byte(uint32_t a, uint32_t count) noexcept;  \
  uint32_t dynrec_##op##_word(uint32_t a, uint32_t count) noexcept;  \
  uint32_t dynrec_##op##_dword(uint32_t a, uint32_t count) noexcept;
#define DYNREC_SHIFT_SIMPLE_DECL(op)                                        \
  uint32_t dynrec_##op##_byte_simple(uint32_t a, uint32_t count) noexcept;  \
  uint32_t dynrec_##op##_word_simple(uint32_t a, uint32_t count) noexcept;  \
  uint32_t dynrec_##op##_dword_simple(uint32_t a, uint32_t count) noexcept;
DYNREC_SHIFT_DECL(shl)
DYNREC_SHIFT_DECL(shr)
DYNREC_SHIFT_DECL(sar)
DYNREC_SHIFT_DECL(rol)
DYNREC_SHIFT_DECL(ror)
DYNREC_SHIFT_DECL(rcl)
DYNREC_SHIFT_DECL(rcr)
DYNREC_SHIFT_SIMPLE_DECL(shl)
DYNREC_SHIFT_SIMPLE_DECL(shr)
DYNREC_SHIFT_SIMPLE_DECL(sar)
DYNREC_SHIFT_SIMPLE_DECL(rol)
DYNREC_SHIFT_SIMPLE_DECL(ror)
#undef DYNREC_SHIFT_DECL
#undef DYNREC_SHIFT_SIMPLE_DECL

// (destination, source, count)
uint32_t dynrec_dshl_word(uint32_t a, uint32_t b, uint32_t count) noexcept;
uint32_t dynrec_dshl_dword(uint32_t a, uint32_t b, uint32_t count) noexcept;
uint32_t dynrec_dshr_word(uint32_t a, uint32_t b, uint32_t count) noexcept;
uint32_t dynrec_dshr_dword(uint32_t a, uint32_t b, uint32_t count) noexcept;
uint32_t dynrec_dshl_word_simple(uint32_t a, uint32_t b, uint32_t count) noexcept;
uint32_t dynrec_dshl_dword_simple(uint32_t a, uint32_t b, uint32_t count) noexcept;
uint32_t dynrec_dshr_word_simple(uint32_t a, uint32_t b, uint32_t count) noexcept;
uint32_t dynrec_dshr_dword_simple(uint32_t a, uint32_t b, uint32_t count) noexcept;

// ------------------------------------------------ multiply and divide
void dynrec_mul_byte(uint32_t operand) noexcept;
void dynrec_mul_word(uint32_t operand) noexcept;
void dynrec_mul_dword(uint32_t operand) noexcept;
void dynrec_imul_byte(uint32_t operand) noexcept;
void dynrec_imul_word(uint32_t operand) noexcept;
void dynrec_imul_dword(uint32_t operand) noexcept;
uint32_t dynrec_dimul_word(uint32_t a, uint32_t b) noexcept;
uint32_t dynrec_dimul_dword(uint32_t a, uint32_t b) noexcept;
bool dynrec_div_byte(uint32_t divisor) noexcept;
bool dynrec_div_word(uint32_t divisor) noexcept;
bool dynrec_div_dword(uint32_t divisor) noexcept;
bool dynrec_idiv_byte(uint32_t divisor) noexcept;
bool dynrec_idiv_word(uint32_t divisor) noexcept;
bool dynrec_idiv_dword(uint32_t divisor) noexcept;

// ------------------------------------------------------------- flags
void dynrec_cmc() noexcept;
void dynrec_clc() noexcept;
void dynrec_stc() noexcept;
void dynrec_cld() noexcept;
void dynrec_std() noexcept;
void dynrec_sahf(uint32_t ax) noexcept;

// Condition tests in x86 condition order; non-zero when it holds.
uint32_t dynrec_get_of() noexcept;
uint32_t dynrec_get_nof() noexcept;
uint32_t dynrec_get_cf() noexcept;
uint32_t dynrec_get_ncf() noexcept;
uint32_t dynrec_get_zf() noexcept;
uint32_t dynrec_get_nzf() noexcept;
uint32_t dynrec_get_cf_or_zf() noexcept;
uint32_t dynrec_get_ncf_and_nzf() noexcept;
uint32_t dynrec_get_sf() noexcept;
uint32_t dynrec_get_nsf() noexcept;
uint32_t dynrec_get_pf() noexcept;
uint32_t dynrec_get_npf() noexcept;
uint32_t dynrec_get_sf_neq_of() noexcept;
uint32_t dynrec_get_sf_eq_of() noexcept;
uint32_t dynrec_get_zf_or_sf_neq_of() noexcept;
uint32_t dynrec_get_nzf_and_sf_eq_of() noexcept;

// CF of the lazy flags folded into EFLAGS, as INC and DEC do first.
void dynrec_fold_carry() noexcept;

// -------------------------------------------------- stack, conversions
void dynrec_pusha_word();
void dynrec_pusha_dword();
void dynrec_popa_word();
void dynrec_popa_dword();
void dynrec_leave_word();
void dynrec_leave_dword();
uint32_t dynrec_cbw(uint32_t al) noexcept;
uint32_t dynrec_cwde(uint32_t ax) noexcept;
uint32_t dynrec_cwd(uint32_t ax) noexcept;
uint32_t dynrec_cdq(uint32_t eax) noexcept;

// ------------------------------------------------------------ strings
// (count, direction step, source or destination base[, destination base]):
// the count left, which the translated code stores into CX/ECX.
#define DYNREC_STRING_DECL(op, size)                                                            \
  uint32_t dynrec_##op##size##_word(uint32_t count, int32_t step, uint32_t base, uint32_t base2);  \
  uint32_t dynrec_##op##size##_dword(uint32_t count, int32_t step, uint32_t base, uint32_t base2);
DYNREC_STRING_DECL(movs, b)
DYNREC_STRING_DECL(movs, w)
DYNREC_STRING_DECL(movs, d)
DYNREC_STRING_DECL(lods, b)
DYNREC_STRING_DECL(lods, w)
DYNREC_STRING_DECL(lods, d)
DYNREC_STRING_DECL(stos, b)
DYNREC_STRING_DECL(stos, w)
DYNREC_STRING_DECL(stos, d)
#undef DYNREC_STRING_DECL

// -------------------------------------------------------------- ports
bool dynrec_io_readB(uint32_t port);
bool dynrec_io_readW(uint32_t port);
bool dynrec_io_readD(uint32_t port);
bool dynrec_io_writeB(uint32_t port);
bool dynrec_io_writeW(uint32_t port);
bool dynrec_io_writeD(uint32_t port);

// ------------------------------------------------- system instructions
// The CPU routines translated code calls, in a form it can call: 32-bit
// arguments, and the privilege and mode tests of the instruction.
bool dynrec_pop_seg(uint32_t seg, uint32_t use32);
bool dynrec_set_seg(uint32_t seg, uint32_t selector);
bool dynrec_pushf(uint32_t use32);
bool dynrec_popf(uint32_t use32);
bool dynrec_cli();
bool dynrec_sti();
bool dynrec_enter(uint32_t use32, uint32_t bytes, uint32_t level);
// The address of the part bytes into a far pointer at address (16-bit
// addressing, segment base base): in real and virtual-8086 mode the offset
// wraps inside the 64 KB segment.
uint32_t dynrec_far_pointer_part(uint32_t address, uint32_t bytes, uint32_t base);
void dynrec_interrupt(uint32_t vector, uint32_t type, uint32_t oldeip);
void dynrec_iret(uint32_t use32, uint32_t oldeip);
void dynrec_far_jmp(uint32_t use32, uint32_t selector, uint32_t offset, uint32_t oldeip);
void dynrec_far_call(uint32_t use32, uint32_t selector, uint32_t offset, uint32_t oldeip);
void dynrec_far_ret(uint32_t use32, uint32_t bytes, uint32_t oldeip);
// 0Fh 00h outside protected mode or in virtual-8086 mode: #UD.
bool dynrec_check_protected();
// LGDT, LIDT in protected mode above ring 0: #GP(0).
bool dynrec_check_ring0();
uint32_t dynrec_sldt();
uint32_t dynrec_str();
bool dynrec_lldt(uint32_t selector);
bool dynrec_ltr(uint32_t selector);
void dynrec_verr(uint32_t selector);
void dynrec_verw(uint32_t selector);
uint32_t dynrec_sgdt_base();
uint32_t dynrec_sgdt_limit();
uint32_t dynrec_sidt_base();
uint32_t dynrec_sidt_limit();
void dynrec_lgdt(uint32_t limit, uint32_t base);
void dynrec_lidt(uint32_t limit, uint32_t base);
uint32_t dynrec_smsw();
bool dynrec_lmsw(uint32_t value);
bool dynrec_invlpg();
bool dynrec_read_crx(uint32_t cr);  // value into the read-value word
bool dynrec_write_crx(uint32_t cr, uint32_t value);

// ------------------------------------------------------------- x87
// The loads with their push: nothing is loaded when the push finds the
// slot in use, as in the interpreter.
void dynrec_fpu_fld_f32(uint32_t address);
void dynrec_fpu_fld_f64(uint32_t address);
void dynrec_fpu_fld_f80(uint32_t address);
void dynrec_fpu_fld_i16(uint32_t address);
void dynrec_fpu_fld_i32(uint32_t address);
void dynrec_fpu_fld_i64(uint32_t address);
void dynrec_fpu_fbld(uint32_t address);
// FLD ST(i) (i in w0).
void dynrec_fpu_fld_sti(uint32_t i);
void dynrec_fpu_fnstsw_ax();

// ------------------------------------------------------ leaving a block
// Adds the EIP change of an exception exit, takes the block's cycles, and
// raises the pending exception: 0; or 7 when the pending number is FFFFh,
// a write that cleared the running block (the pending number is then
// reset to 0 by the run loop).
uint32_t DynRunException(uint32_t eip_change, uint32_t cycles);
