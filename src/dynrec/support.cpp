// The runtime support functions of generated code: see support.h. The
// arithmetic is the interpreter's (cpu/alu.h, the string loop of
// cpu/string_ops.h), so a block and the interpreter leave the same state.
#include "dynrec/support.h"

#include <exception>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/lazyflags.h"
#include "cpu/opcode_table.h"
#include "cpu/string_ops.h"
#include "dynrec/emitter.h"
#include "dynrec/guard.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/paging.h"

// ------------------------------------------------------------ the guard

std::jmp_buf dyn_block_exit;
// True only between the setjmp in run_block and the end of the entry thunk's call, the one span in
// which dyn_block_exit names a live stack frame. Jumping through the buffer at another time would
// be undefined.
bool dyn_block_exit_armed = false;

namespace {
// Carries one C++ exception over the long jump, which cannot transport it itself. Null means
// nothing is kept, and a second hold replaces the first.
std::exception_ptr held_exception;
}  // namespace

// Has to be called from inside a catch handler: elsewhere std::current_exception gives null and
// nothing is kept.
void dyn_hold_exception() noexcept { held_exception = std::current_exception(); }

// With the exit armed, setjmp in run_block returns 1, so the block is not entered again, its
// result stays BlockContinue, and run_block disarms the exit and rethrows. Unarmed, there is no
// block to leave and the kept exception is thrown from here.
void dyn_leave_block() {
  if (dyn_block_exit_armed) std::longjmp(dyn_block_exit, 1);
  dyn_rethrow_held();
  std::terminate();  // a guard with nothing kept: not reached
}

// run_block calls this after each block, so the usual case is the early return on null.
void dyn_rethrow_held() {
  if (!held_exception) return;
  std::exception_ptr e = held_exception;
  // Cleared before the throw, since nothing after it runs; otherwise the next block to finish
  // would throw the same exception again.
  held_exception = nullptr;
  std::rethrow_exception(e);
}

// ---------------------------------------------------- two-operand ALU

namespace {

// Operands arrive in full 32-bit registers whose upper bits may hold anything, so both are cut to
// T first. The result comes back zero-extended.
template <alu::Op op, class T> uint32_t alu_full(uint32_t a, uint32_t b) { return alu::arith<op, T>(T(a), T(b)); }
// TEST leaves its destination alone, so the return value is the first operand at width T and not
// the AND of the two.
template <class T> uint32_t test_full(uint32_t a, uint32_t b) {
  alu::test<T>(T(a), T(b));
  return T(a);
}
// The simple forms record no flags, yet this one still needs the carry of the instruction before
// it, taken from the lazy state. As a byte, 0xff + 0 with carry set is 0x100, cut to 0.
template <class T> uint32_t adc_simple(uint32_t a, uint32_t b) { return T(T(a) + T(b) + (lazy_cf() ? 1 : 0)); }
// The borrow wraps at the width of T: as a byte, 0 - 0 with carry set gives 0xff.
template <class T> uint32_t sbb_simple(uint32_t a, uint32_t b) { return T(T(a) - T(b) - (lazy_cf() ? 1 : 0)); }

}  // namespace

// Makes six functions per operation: byte, word and dword, each as a full form going through
// alu::arith and a simple form that leaves the flag state untouched. simple_expr is expanded
// inside each body, so it must be written in terms of a, b and the local alias T. As all are
// noexcept, an exception escaping one would end the program.
#define DYNREC_ALU_DEF(op, OP, simple_expr)                                                                      \
  uint32_t dynrec_##op##_byte(uint32_t a, uint32_t b) noexcept { return alu_full<alu::Op::OP, uint8_t>(a, b); }   \
  uint32_t dynrec_##op##_word(uint32_t a, uint32_t b) noexcept { return alu_full<alu::Op::OP, uint16_t>(a, b); }  \
  uint32_t dynrec_##op##_dword(uint32_t a, uint32_t b) noexcept { return alu_full<alu::Op::OP, uint32_t>(a, b); } \
  uint32_t dynrec_##op##_byte_simple(uint32_t a, uint32_t b) noexcept {                                          \
    using T = uint8_t;                                                                                           \
    return simple_expr;                                                                                          \
  }                                                                                                              \
  uint32_t dynrec_##op##_word_simple(uint32_t a, uint32_t b) noexcept {                                          \
    using T = uint16_t;                                                                                          \
    return simple_expr;                                                                                          \
  }                                                                                                              \
  uint32_t dynrec_##op##_dword_simple(uint32_t a, uint32_t b) noexcept {                                         \
    using T = uint32_t;                                                                                          \
    return simple_expr;                                                                                          \
  }
// The lower-case name is pasted into the function names and the upper-case one picks the alu::Op
// enumerator. CMP's simple form returns a, because a comparison changes no operand: 5 compared
// with 7 gives 5.
DYNREC_ALU_DEF(add, ADD, T(T(a) + T(b)))
DYNREC_ALU_DEF(adc, ADC, adc_simple<T>(a, b))
DYNREC_ALU_DEF(sub, SUB, T(T(a) - T(b)))
DYNREC_ALU_DEF(sbb, SBB, sbb_simple<T>(a, b))
DYNREC_ALU_DEF(cmp, CMP, T(a))
DYNREC_ALU_DEF(xor, XOR, T(T(a) ^ T(b)))
DYNREC_ALU_DEF(and, AND, T(T(a) & T(b)))
DYNREC_ALU_DEF(or, OR, T(T(a) | T(b)))
#undef DYNREC_ALU_DEF
uint32_t dynrec_test_byte(uint32_t a, uint32_t b) noexcept { return test_full<uint8_t>(a, b); }
uint32_t dynrec_test_word(uint32_t a, uint32_t b) noexcept { return test_full<uint16_t>(a, b); }
uint32_t dynrec_test_dword(uint32_t a, uint32_t b) noexcept { return test_full<uint32_t>(a, b); }
// Without its flags TEST has no effect at all, so the second operand is ignored and the first
// handed back at its width.
uint32_t dynrec_test_byte_simple(uint32_t a, uint32_t) noexcept { return uint8_t(a); }
uint32_t dynrec_test_word_simple(uint32_t a, uint32_t) noexcept { return uint16_t(a); }
uint32_t dynrec_test_dword_simple(uint32_t a, uint32_t) noexcept { return a; }

// --------------------------------------------------------------- unary

#define DYNREC_UNARY_DEF(op, kernel, simple_expr)                                             \
  uint32_t dynrec_##op##_byte(uint32_t a) noexcept { return alu::kernel<uint8_t>(uint8_t(a)); }   \
  uint32_t dynrec_##op##_word(uint32_t a) noexcept { return alu::kernel<uint16_t>(uint16_t(a)); } \
  uint32_t dynrec_##op##_dword(uint32_t a) noexcept { return alu::kernel<uint32_t>(a); }          \
  uint32_t dynrec_##op##_byte_simple(uint32_t a) noexcept {                                       \
    using T = uint8_t;                                                                            \
    return simple_expr;                                                                           \
  }                                                                                               \
  uint32_t dynrec_##op##_word_simple(uint32_t a) noexcept {                                       \
    using T = uint16_t;                                                                           \
    return simple_expr;                                                                           \
  }                                                                                               \
  uint32_t dynrec_##op##_dword_simple(uint32_t a) noexcept {                                      \
    using T = uint32_t;                                                                           \
    return simple_expr;                                                                           \
  }
// The cast to T does the wrapping: as bytes, INC of 0xff gives 0, DEC of 0 gives 0xff and NEG of 1
// gives 0xff.
DYNREC_UNARY_DEF(inc, inc, T(T(a) + 1))
DYNREC_UNARY_DEF(dec, dec, T(T(a) - 1))
DYNREC_UNARY_DEF(neg, neg, T(0 - T(a)))
#undef DYNREC_UNARY_DEF
uint32_t dynrec_not_byte(uint32_t a) noexcept { return uint8_t(~a); }
// NOT alters no flags on x86, so one form per width is enough. The cast drops the upper bits that
// the 32-bit complement sets: 0x00ff becomes 0xffffff00, then 0xff00.
uint32_t dynrec_not_word(uint32_t a) noexcept { return uint16_t(~a); }
uint32_t dynrec_not_dword(uint32_t a) noexcept { return ~a; }

// ------------------------------------------------- shifts and rotates

namespace {

// Group 2 as the interpreter runs it: a count of 0, or an RCL/RCR by a
// whole turn, changes nothing.
template <class T> uint32_t shift_full(alu::Shift kind, uint32_t a, uint32_t count) {
  // x86 uses only the low five bits of the count, so a count of 32 acts as 0.
  count &= 0x1f;
  // Returns before alu::shift is called, so the flags stay as the previous instruction left them.
  // A byte RCL turns through nine positions, the carry included, so a count of 9 ends here while 8
  // does not.
  if (count == 0 || alu::shift_changes_nothing<T>(kind, count)) return T(a);
  return alu::shift<T>(kind, T(a), count);
}

// The width is a power of two, so the mask is the count modulo the width. Byte 0x81 rotated left
// by 1 is 0x102 | 0x01 = 0x103, cut to 0x03.
template <class T> uint32_t rotate_simple(bool left, uint32_t a, uint32_t count) {
  constexpr unsigned bits = alu::kBits<T>;
  const unsigned r = count & (bits - 1);
  const T v = T(a);
  // A remainder of 0 must not reach the shifts below: at 32 bits the opposite shift would be by
  // 32, which is undefined in C++.
  if (!r) return v;
  return left ? T((v << r) | (v >> (bits - r))) : T((v >> r) | (v << (bits - r)));
}

// The value is sign-extended to 32 bits before shifting, so the vacated bits are copies of the
// sign at every width.
template <class T> uint32_t sar_simple(uint32_t a, uint32_t count) {
  count &= 0x1f;
  // For bytes and words, counts past the width give nothing but sign bits, the same as a shift by
  // the width: byte 0x80 by 20 becomes -128 >> 8 = -1, which is 0xff. At 32 bits the masked count
  // is at most 31 and needs no limit.
  if (sizeof(T) < 4 && count > alu::kBits<T>) count = alu::kBits<T>;
  return T(int32_t(alu::Signed<T>(T(a))) >> count);
}

}  // namespace

// The count is passed on unmasked; shift_full cuts it to five bits.
#define DYNREC_SHIFT_DEF(op, KIND)                                                                                    \
  uint32_t dynrec_##op##_byte(uint32_t a, uint32_t c) noexcept { return shift_full<uint8_t>(alu::Shift::KIND, a, c); }  \
  uint32_t dynrec_##op##_word(uint32_t a, uint32_t c) noexcept { return shift_full<uint16_t>(alu::Shift::KIND, a, c); } \
  uint32_t dynrec_##op##_dword(uint32_t a, uint32_t c) noexcept { return shift_full<uint32_t>(alu::Shift::KIND, a, c); }
// RCL and RCR have full forms alone, as their result takes in the carry and so depends on the
// flags in any case.
DYNREC_SHIFT_DEF(shl, SHL)
DYNREC_SHIFT_DEF(shr, SHR)
DYNREC_SHIFT_DEF(sar, SAR)
DYNREC_SHIFT_DEF(rol, ROL)
DYNREC_SHIFT_DEF(ror, ROR)
DYNREC_SHIFT_DEF(rcl, RCL)
DYNREC_SHIFT_DEF(rcr, RCR)
#undef DYNREC_SHIFT_DEF

uint32_t dynrec_shl_byte_simple(uint32_t a, uint32_t c) noexcept { return uint8_t(a << (c & 0x1f)); }
// The shift is done in 32 bits, where counts up to 31 are defined, then cut: a count of 20 moves
// each bit of the word out of the low half and gives 0.
uint32_t dynrec_shl_word_simple(uint32_t a, uint32_t c) noexcept { return uint16_t(a << (c & 0x1f)); }
uint32_t dynrec_shl_dword_simple(uint32_t a, uint32_t c) noexcept { return a << (c & 0x1f); }
// The operand is narrowed before the shift as well as after, or bits above the byte would move
// down into it: 0x1ff by 1 must give 0x7f, not 0xff.
uint32_t dynrec_shr_byte_simple(uint32_t a, uint32_t c) noexcept { return uint8_t(uint8_t(a) >> (c & 0x1f)); }
uint32_t dynrec_shr_word_simple(uint32_t a, uint32_t c) noexcept { return uint16_t(uint16_t(a) >> (c & 0x1f)); }
uint32_t dynrec_shr_dword_simple(uint32_t a, uint32_t c) noexcept { return a >> (c & 0x1f); }
uint32_t dynrec_sar_byte_simple(uint32_t a, uint32_t c) noexcept { return sar_simple<uint8_t>(a, c); }
uint32_t dynrec_sar_word_simple(uint32_t a, uint32_t c) noexcept { return sar_simple<uint16_t>(a, c); }
uint32_t dynrec_sar_dword_simple(uint32_t a, uint32_t c) noexcept { return sar_simple<uint32_t>(a, c); }
uint32_t dynrec_rol_byte_simple(uint32_t a, uint32_t c) noexcept { return rotate_simple<uint8_t>(true, a, c); }
uint32_t dynrec_rol_word_simple(uint32_t a, uint32_t c) noexcept { return rotate_simple<uint16_t>(true, a, c); }
uint32_t dynrec_rol_dword_simple(uint32_t a, uint32_t c) noexcept { return rotate_simple<uint32_t>(true, a, c); }
uint32_t dynrec_ror_byte_simple(uint32_t a, uint32_t c) noexcept { return rotate_simple<uint8_t>(false, a, c); }
uint32_t dynrec_ror_word_simple(uint32_t a, uint32_t c) noexcept { return rotate_simple<uint16_t>(false, a, c); }
uint32_t dynrec_ror_dword_simple(uint32_t a, uint32_t c) noexcept { return rotate_simple<uint32_t>(false, a, c); }

// SHLD and SHRD, count masked to 5 bits; 0 changes nothing.
uint32_t dynrec_dshl_word(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  return c ? alu::shld16(uint16_t(a), uint16_t(b), c) : uint16_t(a);
}
uint32_t dynrec_dshl_dword(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  return c ? alu::shld32(a, b, c) : a;
}
uint32_t dynrec_dshr_word(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  return c ? alu::shrd16(uint16_t(a), uint16_t(b), c) : uint16_t(a);
}
uint32_t dynrec_dshr_dword(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  return c ? alu::shrd32(a, b, c) : a;
}
uint32_t dynrec_dshl_word_simple(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  if (!c) return uint16_t(a);
  // The destination sits above the source, so the shift carries source bits into it, and the top
  // half is the result. With a = 0x1234, b = 0xabcd and c = 4, 0x1234abcd becomes 0x234abcd0 and
  // gives 0x234a.
  uint32_t t = ((uint32_t(uint16_t(a)) << 16) | uint16_t(b)) << c;
  // Past 16 the source itself has moved up and left zeros behind it, so it is fed in a second
  // time. With the same operands and c = 20, 0xbcd00000 | 0x000abcd0 gives 0xbcda.
  if (c > 16) t |= uint32_t(uint16_t(b)) << (c - 16);
  return uint16_t(t >> 16);
}
uint32_t dynrec_dshl_dword_simple(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  // The test for 0 also keeps b >> 32, an undefined shift, from being evaluated.
  return c ? (a << c) | (b >> (32 - c)) : a;
}
uint32_t dynrec_dshr_word_simple(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  if (!c) return uint16_t(a);
  // Mirror of the left shift: the source sits above the destination and the low half is the
  // result. With a = 0x1234, b = 0xabcd and c = 4, 0xabcd1234 becomes 0x0abcd123 and gives 0xd123.
  uint32_t t = ((uint32_t(uint16_t(b)) << 16) | uint16_t(a)) >> c;
  // Past 16 the source comes in again from above: for c = 20 the operands above give 0xabc |
  // 0x0abcd000, whose low half is 0xdabc.
  if (c > 16) t |= uint32_t(uint16_t(b)) << (32 - c);
  return uint16_t(t);
}
uint32_t dynrec_dshr_dword_simple(uint32_t a, uint32_t b, uint32_t c) noexcept {
  c &= 0x1f;
  return c ? (a >> c) | (b << (32 - c)) : a;
}

// ------------------------------------------------ multiply and divide

namespace {

// The accumulator pair of group 3 at width T: AX, DX:AX, EDX:EAX.
template <class T> void store_product(alu::Wide<T> p) {
  // A byte product fills AX as one register, while wider ones are split: the word product 0x123400
  // leaves 0x3400 in AX and 0x0012 in DX.
  if constexpr (sizeof(T) == 1) {
    reg_ax = p;
  } else {
    *RegOf<T>(0) = T(p);
    *RegOf<T>(2) = T(p >> alu::kBits<T>);
  }
}
// Inverse of store_product. The upper half is widened before it is shifted, as otherwise its bits
// would be lost.
template <class T> alu::Wide<T> dividend() {
  if constexpr (sizeof(T) == 1) return reg_ax;
  else return alu::Wide<T>((alu::Wide<T>(*RegOf<T>(2)) << alu::kBits<T>) | *RegOf<T>(0));
}
// The dividend is taken from the registers before either result is stored, and a failed division
// leaves them as they were. For example, AX = 0x0103 divided by the byte 2 gives AL = 0x81 and AH
// = 1. False means the division was done.
template <class T> bool divide(bool is_signed, uint32_t divisor) {
  T q, r;
  const bool ok = is_signed ? alu::idiv<T>(dividend<T>(), T(divisor), q, r) : alu::div<T>(dividend<T>(), T(divisor), q, r);
  if (!ok) return CPU_PrepareException(EXCEPTION_DE, 0);
  if constexpr (sizeof(T) == 1) {
    reg_al = q;
    reg_ah = r;
  } else {
    *RegOf<T>(0) = q;
    *RegOf<T>(2) = r;
  }
  return false;
}

}  // namespace

void dynrec_mul_byte(uint32_t v) noexcept { store_product<uint8_t>(alu::mul<uint8_t>(reg_al, uint8_t(v))); }
void dynrec_mul_word(uint32_t v) noexcept { store_product<uint16_t>(alu::mul<uint16_t>(reg_ax, uint16_t(v))); }
void dynrec_mul_dword(uint32_t v) noexcept { store_product<uint32_t>(alu::mul<uint32_t>(reg_eax, v)); }
void dynrec_imul_byte(uint32_t v) noexcept { store_product<uint8_t>(alu::imul1<uint8_t>(reg_al, uint8_t(v))); }
void dynrec_imul_word(uint32_t v) noexcept { store_product<uint16_t>(alu::imul1<uint16_t>(reg_ax, uint16_t(v))); }
void dynrec_imul_dword(uint32_t v) noexcept { store_product<uint32_t>(alu::imul1<uint32_t>(reg_eax, v)); }
// The two-operand form returns its product cut to the operand width and leaves the accumulator
// pair alone; storing the result is up to the caller.
uint32_t dynrec_dimul_word(uint32_t a, uint32_t b) noexcept { return alu::imul2<uint16_t>(uint16_t(a), uint16_t(b)); }
uint32_t dynrec_dimul_dword(uint32_t a, uint32_t b) noexcept { return alu::imul2<uint32_t>(a, b); }
bool dynrec_div_byte(uint32_t v) noexcept { return divide<uint8_t>(false, v); }
bool dynrec_div_word(uint32_t v) noexcept { return divide<uint16_t>(false, v); }
bool dynrec_div_dword(uint32_t v) noexcept { return divide<uint32_t>(false, v); }
bool dynrec_idiv_byte(uint32_t v) noexcept { return divide<uint8_t>(true, v); }
bool dynrec_idiv_word(uint32_t v) noexcept { return divide<uint16_t>(true, v); }
bool dynrec_idiv_dword(uint32_t v) noexcept { return divide<uint32_t>(true, v); }

// ------------------------------------------------------------- flags

void dynrec_cmc() noexcept {
  // Flags of the last operation may still be pending in lazy form. They are folded into reg_flags
  // first, so that the change to CF acts on the real carry and is not overridden by a later fold;
  // CLC and STC keep the same order.
  FillFlags();
  reg_flags ^= FLAG_CF;
}
void dynrec_clc() noexcept {
  FillFlags();
  reg_flags &= ~FLAG_CF;
}
void dynrec_stc() noexcept {
  FillFlags();
  reg_flags |= FLAG_CF;
}
// cpu.string_step mirrors DF as +1 or -1, so the two must change together. DF is not an arithmetic
// flag, so no fold is needed.
void dynrec_cld() noexcept {
  reg_flags &= ~FLAG_DF;
  cpu.string_step = 1;
}
void dynrec_std() noexcept {
  reg_flags |= FLAG_DF;
  cpu.string_step = -1;
}
void dynrec_sahf(uint32_t ax) noexcept {
  // SAHF does not load OF, so its value is saved from the lazy state before the next line discards
  // that state.
  alu::set_flag(FLAG_OF, get_OF() != 0);
  lflags.kind = t_NONE;
  // The mask 0xd5 covers SF, ZF, AF, PF and CF, the flags AH supplies, and bit 1 always reads as
  // set on x86. AH = 0xff therefore gives a low byte of 0xd7.
  reg_flags = (reg_flags & ~Bitu(0xd5)) | ((ax >> 8) & 0xd5) | 2;
}

// The numbers passed to alu::condition follow the x86 condition codes, the low four bits of a
// conditional jump's opcode. They come in pairs, the odd one being the negation of the even one
// before it.
uint32_t dynrec_get_of() noexcept { return alu::condition(0x0); }
uint32_t dynrec_get_nof() noexcept { return alu::condition(0x1); }
uint32_t dynrec_get_cf() noexcept { return alu::condition(0x2); }
uint32_t dynrec_get_ncf() noexcept { return alu::condition(0x3); }
uint32_t dynrec_get_zf() noexcept { return alu::condition(0x4); }
uint32_t dynrec_get_nzf() noexcept { return alu::condition(0x5); }
uint32_t dynrec_get_cf_or_zf() noexcept { return alu::condition(0x6); }
uint32_t dynrec_get_ncf_and_nzf() noexcept { return alu::condition(0x7); }
uint32_t dynrec_get_sf() noexcept { return alu::condition(0x8); }
uint32_t dynrec_get_nsf() noexcept { return alu::condition(0x9); }
uint32_t dynrec_get_pf() noexcept { return alu::condition(0xa); }
uint32_t dynrec_get_npf() noexcept { return alu::condition(0xb); }
uint32_t dynrec_get_sf_neq_of() noexcept { return alu::condition(0xc); }
uint32_t dynrec_get_sf_eq_of() noexcept { return alu::condition(0xd); }
uint32_t dynrec_get_zf_or_sf_neq_of() noexcept { return alu::condition(0xe); }
uint32_t dynrec_get_nzf_and_sf_eq_of() noexcept { return alu::condition(0xf); }

void dynrec_fold_carry() noexcept { alu::fold_carry(); }

// -------------------------------------------------- stack, conversions

namespace {
template <class T> void pusha() {
  // Read before the first push, as each push moves the stack pointer and slot 4 has to hold the
  // value from before the instruction.
  const T sp = *RegOf<T>(4);
  for (unsigned n = 0; n < 8; n++) {
    const T v = n == 4 ? sp : *RegOf<T>(n);
    if constexpr (sizeof(T) == 2) CPU_Push16(v);
    else CPU_Push32(v);
  }
}
template <class T> void popa() {
  for (int n = 7; n >= 0; n--) {
    T v;
    if constexpr (sizeof(T) == 2) v = CPU_Pop16();
    else v = CPU_Pop32();
    // The stack pointer's slot is popped to step over it but then dropped; loading it would send
    // the remaining pops to another place.
    if (n != 4) *RegOf<T>(unsigned(n)) = v;
  }
}
}  // namespace

void dynrec_pusha_word() { pusha<uint16_t>(); }
void dynrec_pusha_dword() { pusha<uint32_t>(); }
void dynrec_popa_word() { popa<uint16_t>(); }
void dynrec_popa_dword() { popa<uint32_t>(); }
void dynrec_leave_word() {
  const uint32_t mask = uint32_t(cpu.stack_mask);
  // Only the bits the stack uses come from EBP. With a mask of 0xffff, ESP = 0x00120100 and EBP =
  // 0x0034fff0 give 0x0012fff0.
  reg_esp = (reg_esp & ~mask) | (reg_ebp & mask);
  reg_bp = CPU_Pop16();
}
void dynrec_leave_dword() {
  // The mask depends on the stack's size and not on the operand's, so this step is the same as in
  // the word form; just the pop differs.
  const uint32_t mask = uint32_t(cpu.stack_mask);
  reg_esp = (reg_esp & ~mask) | (reg_ebp & mask);
  reg_ebp = CPU_Pop32();
}
// The inner casts extend the sign and the outer one clears the upper half: 0x80 gives 0xff80.
uint32_t dynrec_cbw(uint32_t al) noexcept { return uint16_t(int16_t(int8_t(al))); }
uint32_t dynrec_cwde(uint32_t ax) noexcept { return uint32_t(int32_t(int16_t(ax))); }
// Returns the upper half alone, the sign of AX spread over a word, without storing it in DX.
uint32_t dynrec_cwd(uint32_t ax) noexcept { return (ax & 0x8000) ? 0xffff : 0; }
uint32_t dynrec_cdq(uint32_t eax) noexcept { return (eax & 0x80000000u) ? 0xffffffffu : 0; }

// ------------------------------------------------------------ strings

namespace {

// A REP runs at most as many elements as the slice has cycles left; the
// rest is returned for CX/ECX, and the string-break exit resumes it in the
// next slice. A negative cycle count never limits it.
template <class T, decoder::StrKind kKind, bool kDword> uint32_t string_op(uint32_t count, uint32_t src_base) {
  // kDword is the address size, which sets the width of the count and index registers; the element
  // size is T.
  const uint32_t mask = kDword ? 0xffffffffu : 0xffffu;
  count &= mask;
  // Signed and 64 bits wide, so that a negative count turns into a huge unsigned number in the
  // comparison below and the whole REP runs.
  const int64_t cycles = CPU_Cycles;
  uint64_t iterations = count, remaining = 0;
  // With 100 elements and 30 cycles, 30 run and 70 are returned. When both are equal all elements
  // run, 0 is returned and the cycles still drop to 0.
  if (uint64_t(count) >= uint64_t(cycles)) {
    CPU_Cycles = 0;
    remaining = count - uint64_t(cycles);
    iterations = uint64_t(cycles);
    // With no cycles left nothing has run, so the whole count goes back and ESI and EDI stay
    // untouched.
    if (!iterations) return uint32_t(remaining);
  } else if (!count) {
    return 0;
  }
  uint32_t si = reg_esi & mask, di = reg_edi & mask;
  decoder::StringLoop<T, kKind>(mask, src_base, iterations, si, di);
  // With 16-bit addresses the index wraps inside the low half, and the upper halves of ESI and EDI
  // must survive.
  reg_esi = (reg_esi & ~mask) | (si & mask);
  reg_edi = (reg_edi & ~mask) | (di & mask);
  return uint32_t(remaining);
}

}  // namespace

// The suffix _word or _dword is the address size; the element size is the letter before it. The
// unnamed arguments are ignored: StringLoop gets neither of them. STOS reads no source, so its
// rows pass 0 as the source base.
#define DYNREC_STRING_DEF(op, size, T, KIND, base_arg)                                        \
  uint32_t dynrec_##op##size##_word(uint32_t count, int32_t, uint32_t base, uint32_t) {        \
    return string_op<T, decoder::StrKind::KIND, false>(count, base_arg);                        \
  }                                                                                           \
  uint32_t dynrec_##op##size##_dword(uint32_t count, int32_t, uint32_t base, uint32_t) {       \
    return string_op<T, decoder::StrKind::KIND, true>(count, base_arg);                         \
  }
DYNREC_STRING_DEF(movs, b, uint8_t, Movs, base)
DYNREC_STRING_DEF(movs, w, uint16_t, Movs, base)
DYNREC_STRING_DEF(movs, d, uint32_t, Movs, base)
DYNREC_STRING_DEF(lods, b, uint8_t, Lods, base)
DYNREC_STRING_DEF(lods, w, uint16_t, Lods, base)
DYNREC_STRING_DEF(lods, d, uint32_t, Lods, base)
DYNREC_STRING_DEF(stos, b, uint8_t, Stos, 0)
DYNREC_STRING_DEF(stos, w, uint16_t, Stos, 0)
DYNREC_STRING_DEF(stos, d, uint32_t, Stos, 0)
#undef DYNREC_STRING_DEF

// -------------------------------------------------------------- ports

bool dynrec_io_readB(uint32_t port) {
  // The permission check comes first, so that a refused access neither touches the port nor
  // changes AL. True reports the refusal; all six port functions keep this order, with the access
  // width in bytes as the second argument.
  if (CPU_IO_Exception(port, 1)) return true;
  reg_al = IO_PermittedReadB(port);
  return false;
}
bool dynrec_io_readW(uint32_t port) {
  if (CPU_IO_Exception(port, 2)) return true;
  reg_ax = IO_PermittedReadW(port);
  return false;
}
bool dynrec_io_readD(uint32_t port) {
  if (CPU_IO_Exception(port, 4)) return true;
  reg_eax = IO_PermittedReadD(port);
  return false;
}
bool dynrec_io_writeB(uint32_t port) {
  if (CPU_IO_Exception(port, 1)) return true;
  IO_PermittedWriteB(port, reg_al);
  return false;
}
bool dynrec_io_writeW(uint32_t port) {
  if (CPU_IO_Exception(port, 2)) return true;
  IO_PermittedWriteW(port, reg_ax);
  return false;
}
bool dynrec_io_writeD(uint32_t port) {
  if (CPU_IO_Exception(port, 4)) return true;
  IO_PermittedWriteD(port, reg_eax);
  return false;
}

// ------------------------------------------------- system instructions

namespace {
// The level counts only in protected mode, so outside it this is false whatever cpl holds.
bool protected_above_ring0() { return cpu.protected_mode && cpu.cpl > 0; }
}  // namespace

bool dynrec_pop_seg(uint32_t seg, uint32_t use32) { return CPU_PopSeg(SegNames(seg), use32 != 0); }
bool dynrec_set_seg(uint32_t seg, uint32_t selector) { return CPU_SetSegGeneral(SegNames(seg), uint16_t(selector)); }
bool dynrec_pushf(uint32_t use32) { return CPU_PUSHF(use32 != 0); }
bool dynrec_popf(uint32_t use32) { return CPU_POPF(use32 != 0); }
bool dynrec_cli() { return CPU_CLI(); }
bool dynrec_sti() { return CPU_STI(); }
bool dynrec_enter(uint32_t use32, uint32_t bytes, uint32_t level) {
  return CPU_ENTER(use32 != 0, uint16_t(bytes), uint8_t(level));
}
uint32_t dynrec_far_pointer_part(uint32_t address, uint32_t bytes, uint32_t base) {
  // In protected mode proper the parts of the pointer are addressed linearly, with no wrap.
  if (cpu.protected_mode && !(reg_flags & FLAG_VM)) return address + bytes;
  // In real and virtual-8086 mode the offset wraps at 64K within its segment. With base 0x10000,
  // address 0x1fffe and bytes 2, the offset 0x10000 is cut to 0 and the result is 0x10000.
  return base + uint16_t(address - base + bytes);
}
void dynrec_interrupt(uint32_t vector, uint32_t type, uint32_t oldeip) { CPU_Interrupt(uint8_t(vector), type, oldeip); }
void dynrec_iret(uint32_t use32, uint32_t oldeip) { CPU_IRET(use32 != 0, oldeip); }
void dynrec_far_jmp(uint32_t use32, uint32_t selector, uint32_t offset, uint32_t oldeip) {
  // Folded first, so that CPU_JMP finds the true flags in reg_flags; the far call and far return
  // do the same.
  FillFlags();
  CPU_JMP(use32 != 0, uint16_t(selector), offset, oldeip);
}
void dynrec_far_call(uint32_t use32, uint32_t selector, uint32_t offset, uint32_t oldeip) {
  FillFlags();
  CPU_CALL(use32 != 0, uint16_t(selector), offset, oldeip);
}
void dynrec_far_ret(uint32_t use32, uint32_t bytes, uint32_t oldeip) {
  FillFlags();
  CPU_RET(use32 != 0, uint16_t(bytes), oldeip);
}
// These instructions do not exist in real or virtual-8086 mode, hence the invalid-opcode
// exception. False lets the block go on.
bool dynrec_check_protected() {
  if ((reg_flags & FLAG_VM) || !cpu.protected_mode) return CPU_PrepareException(EXCEPTION_UD, 0);
  return false;
}
bool dynrec_check_ring0() {
  if (protected_above_ring0()) return CPU_PrepareException(EXCEPTION_GP, 0);
  return false;
}
uint32_t dynrec_sldt() { return uint16_t(CPU_SLDT()); }
uint32_t dynrec_str() { return uint16_t(CPU_STR()); }
bool dynrec_lldt(uint32_t selector) {
  // Tests the privilege level alone; the mode is the business of dynrec_check_protected.
  if (cpu.cpl) return CPU_PrepareException(EXCEPTION_GP, 0);
  return CPU_LLDT(uint16_t(selector));
}
bool dynrec_ltr(uint32_t selector) {
  if (cpu.cpl) return CPU_PrepareException(EXCEPTION_GP, 0);
  return CPU_LTR(uint16_t(selector));
}
void dynrec_verr(uint32_t selector) { CPU_VERR(uint16_t(selector)); }
void dynrec_verw(uint32_t selector) { CPU_VERW(uint16_t(selector)); }
uint32_t dynrec_sgdt_base() { return uint32_t(CPU_SGDT_base()); }
uint32_t dynrec_sgdt_limit() { return uint16_t(CPU_SGDT_limit()); }
uint32_t dynrec_sidt_base() { return uint32_t(CPU_SIDT_base()); }
uint32_t dynrec_sidt_limit() { return uint16_t(CPU_SIDT_limit()); }
void dynrec_lgdt(uint32_t limit, uint32_t base) { CPU_LGDT(uint16_t(limit), base); }
void dynrec_lidt(uint32_t limit, uint32_t base) { CPU_LIDT(uint16_t(limit), base); }
uint32_t dynrec_smsw() { return uint16_t(CPU_SMSW()); }
bool dynrec_lmsw(uint32_t value) { return CPU_LMSW(uint16_t(value)); }
bool dynrec_invlpg() {
  // The processor test precedes the privilege test, so a CPU without INVLPG reports an invalid
  // opcode at every level.
  if (CPU_ArchitectureType < opcodes::FirstGeneration(0x101, 7)) return CPU_PrepareException(EXCEPTION_UD, 0);
  if (protected_above_ring0()) return CPU_PrepareException(EXCEPTION_GP, 0);
  // The whole TLB is dropped, which includes the page named by the instruction, so no address is
  // needed as an argument.
  PAGING_ClearTLB();
  return false;
}
// The return value is taken up by the fault report, so the register's content travels through
// dyn_scratch.read_value. Checked memory reads deliver their values in the same slot, so it has to
// be picked up before the next one. On a fault the slot is not written.
bool dynrec_read_crx(uint32_t cr) {
  uint32_t v = 0;
  if (CPU_READ_CRX(cr, v)) return true;
  dyn_scratch.read_value = v;
  return false;
}
bool dynrec_write_crx(uint32_t cr, uint32_t value) { return CPU_WRITE_CRX(cr, value); }

// ------------------------------------------------------------- x87

void dynrec_fpu_fld_f32(uint32_t a) {
  // The push is prepared first and fpu.top read afterwards, so the load goes to the new top. If
  // the preparation fails, the load is skipped entirely, as in the other loads here.
  if (FPU_PREP_PUSH()) FPU_FLD_F32(a, fpu.top);
}
void dynrec_fpu_fld_f64(uint32_t a) {
  if (FPU_PREP_PUSH()) FPU_FLD_F64(a, fpu.top);
}
void dynrec_fpu_fld_f80(uint32_t a) {
  if (FPU_PREP_PUSH()) FPU_FLD_F80(a);
}
void dynrec_fpu_fld_i16(uint32_t a) {
  if (FPU_PREP_PUSH()) FPU_FLD_I16(a, fpu.top);
}
void dynrec_fpu_fld_i32(uint32_t a) {
  if (FPU_PREP_PUSH()) FPU_FLD_I32(a, fpu.top);
}
void dynrec_fpu_fld_i64(uint32_t a) {
  if (FPU_PREP_PUSH()) FPU_FLD_I64(a, fpu.top);
}
void dynrec_fpu_fbld(uint32_t a) {
  if (FPU_PREP_PUSH()) FPU_FBLD(a, fpu.top);
}
void dynrec_fpu_fld_sti(uint32_t i) {
  // The slot is resolved and copied before the push, because ST(i) counts from the top and the
  // push moves it. With the top at 5, FLD ST(0) must copy slot 5 into slot 4; resolved afterwards,
  // ST(0) would be slot 4 itself.
  const Bitu from = FPU_STV(i);
  const double value = fpu.regs[from];
  const uint32_t tag = fpu.tags[from];
  if (FPU_PREP_PUSH()) {
    fpu.regs[fpu.top] = value;
    fpu.tags[fpu.top] = tag;
  }
}
void dynrec_fpu_fnstsw_ax() { FPU_FNSTSW_AX(); }

// ------------------------------------------------------ leaving a block

uint32_t DynRunException(uint32_t eip_change, uint32_t cycles) {
  // EIP and the cycle count are brought up to date before CPU_Exception runs, so that it sees the
  // position of the instruction and not that of the block's start.
  reg_eip += eip_change;
  CPU_Cycles -= int32_t(cycles);
  // The value 0xffff stands for no guest exception: CPU_Exception is not called and the caller
  // gets 7 in place of 0.
  if (cpu.pending_fault.which == 0xffff) return 7;
  CPU_Exception(cpu.pending_fault.which, cpu.pending_fault.error);
  return 0;
}
