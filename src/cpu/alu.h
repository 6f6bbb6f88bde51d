// Arithmetic kernels shared by every decoder: each operation computes its
// result and leaves the flags lazy (lflags) or writes them into EFLAGS, as
// the lazy-flag producer rules say. Templated on the operand type
// (uint8_t, uint16_t, uint32_t).
#pragma once

#include <type_traits>

#include "cpu/cpu.h"
#include "cpu/force_inline.h"
#include "cpu/lazyflags.h"

namespace alu {

template <class T> constexpr unsigned kWidth = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;
template <class T> constexpr unsigned kBits = sizeof(T) * 8;
template <class T> constexpr T kTop = T(T(1) << (kBits<T> - 1));
template <class T> using Signed = std::make_signed_t<T>;

template <class T> DEC_INLINE void record(T op1, T op2, T res, LazyFamily family) {
  lflags.op1 = op1;
  lflags.op2 = op2;
  lflags.res = res;
  lflags.kind = LazyKindOf(family, kWidth<T>);
}

DEC_INLINE void set_flag(Bitu flag, bool on) { reg_flags = on ? (reg_flags | flag) : (reg_flags & ~flag); }
// flag when on, else 0.
DEC_INLINE Bitu flag_if(bool on, Bitu flag) { return on ? flag : 0; }
// The EFLAGS bits in mask from values.
DEC_INLINE void set_flags(Bitu mask, Bitu values) { reg_flags = (reg_flags & ~mask) | (values & mask); }

// The eight operations of the arithmetic group, by ModRM reg field.
enum class Op : unsigned { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP };
template <Op op> constexpr bool kWritesBack = op != Op::CMP;

template <Op op, class T> DEC_INLINE T arith(T a, T b) {
  T r;
  if constexpr (op == Op::ADD) r = T(a + b);
  else if constexpr (op == Op::OR) r = T(a | b);
  else if constexpr (op == Op::AND) r = T(a & b);
  else if constexpr (op == Op::SUB || op == Op::CMP) r = T(a - b);
  else if constexpr (op == Op::XOR) r = T(a ^ b);
  else {
    const Bitu carry = lazy_cf() ? 1 : 0;
    lflags.carry_in = carry;
    r = op == Op::ADC ? T(a + b + carry) : T(a - b - carry);
  }
  record<T>(a, b, r, LazyFamily(unsigned(op)));
  return r;
}

template <class T> DEC_INLINE void test(T a, T b) { record<T>(a, b, T(a & b), LF_TEST); }

// CMPXCHG's test: the flags of CMP accumulator, destination; true when
// equal.
template <class T> DEC_INLINE bool cmpxchg_equal(T acc, T dst) {
  arith<Op::CMP, T>(acc, dst);
  return acc == dst;
}

// INC and DEC keep the carry: fold it into EFLAGS first. Their flags
// come from the result alone, so they record no operand.
DEC_INLINE void fold_carry() {
  const int c = lazy_carry();
  if (c >= 0) reg_flags = (reg_flags & ~Bitu(FLAG_CF)) | Bitu(c);
}
template <class T> DEC_INLINE T inc(T a) {
  fold_carry();
  const T r = T(a + 1);
  lflags.res = r;
  lflags.kind = LazyKindOf(LF_INC, kWidth<T>);
  return r;
}
template <class T> DEC_INLINE T dec(T a) {
  fold_carry();
  const T r = T(a - 1);
  lflags.res = r;
  lflags.kind = LazyKindOf(LF_DEC, kWidth<T>);
  return r;
}
template <class T> DEC_INLINE T neg(T a) {
  const T r = T(0 - a);
  lflags.op1 = a;
  lflags.res = r;
  lflags.kind = LazyKindOf(LF_NEG, kWidth<T>);
  return r;
}

// ------------------------------------------------------ shifts and rotates
// Group 2 by reg field; count is already masked to 5 bits and non-zero.
enum class Shift : unsigned { ROL, ROR, RCL, RCR, SHL, SHR, SAL, SAR };

template <class T> DEC_INLINE T rotate(Shift kind, T a, unsigned count) {
  constexpr unsigned bits = kBits<T>;
  switch (kind) {
    case Shift::ROL: {
      const unsigned r = count & (bits - 1);
      FillFlagsNoCFOF();
      const T res = r ? T((a << r) | (a >> (bits - r))) : a;
      set_flag(FLAG_CF, res & 1);
      set_flag(FLAG_OF, ((res & 1) ^ (res >> (bits - 1))) != 0);
      return res;
    }
    case Shift::ROR: {
      const unsigned r = count & (bits - 1);
      FillFlagsNoCFOF();
      const T res = r ? T((a >> r) | (a << (bits - r))) : a;
      set_flag(FLAG_CF, (res >> (bits - 1)) & 1);
      set_flag(FLAG_OF, (((res >> (bits - 1)) ^ (res >> (bits - 2))) & 1) != 0);
      return res;
    }
    default: {
      // RCL/RCR rotate bits+1 bits through CF, done in 64 bits so that
      // no host shift reaches the operand width.
      const unsigned r = bits == 32 ? count : count % (bits + 1);
      if (r == 0) return a;
      FillFlags();
      const unsigned n = bits + 1;
      const uint64_t wide_mask = (uint64_t(1) << n) - 1;
      const uint64_t v = (uint64_t(reg_flags & FLAG_CF) << bits) | a;
      const uint64_t rot = kind == Shift::RCL ? ((v << r) | (v >> (n - r))) & wide_mask
                                              : ((v >> r) | (v << (n - r))) & wide_mask;
      const T res = T(rot);
      const bool cf = (rot >> bits) & 1;
      set_flag(FLAG_CF, cf);
      if (kind == Shift::RCL) set_flag(FLAG_OF, cf != bool(res >> (bits - 1)));
      else set_flag(FLAG_OF, (((res >> (bits - 1)) ^ (res >> (bits - 2))) & 1) != 0);
      return res;
    }
  }
}

// Group 2 on a value, count 1-31 (masked, non-zero); RCL and RCR by a
// reduced count of 0 return the value with flags untouched. The shifts
// (4-7: SHL SHR SAL SAR) are told apart by tests, not a jump table.
template <class T> DEC_INLINE T shift(Shift kind, T a, unsigned count) {
  const unsigned k = unsigned(kind);
  if (k < 4) return rotate<T>(kind, a, count);
  if ((k & 1) == 0) {  // SHL, SAL
    const T r = T(uint32_t(a) << count);
    record<T>(a, T(count), r, LF_SHL);
    return r;
  }
  if (kind == Shift::SHR) {
    const T r = T(uint32_t(a) >> count);
    record<T>(a, T(count), r, LF_SHR);
    return r;
  }
  if constexpr (sizeof(T) < 4) {
    if (count > kBits<T>) count = kBits<T>;
  }
  const T r = T(int32_t(Signed<T>(a)) >> count);
  record<T>(a, T(count), r, LF_SAR);
  return r;
}

// RCL and RCR of bytes and words by a multiple of 9 or 17 change nothing;
// the decoders then write nothing back.
template <class T> DEC_INLINE bool shift_changes_nothing(Shift kind, unsigned count) {
  return (kind == Shift::RCL || kind == Shift::RCR) && sizeof(T) < 4 && count % (kBits<T> + 1) == 0;
}

// SHLD/SHRD, count 1-31 (already masked and non-zero). The word forms
// record both operands packed into op1.
template <class T> DEC_INLINE T record_double_shift(uint32_t op1, unsigned count, T res, Bitu kind) {
  lflags.op1 = op1;
  lflags.op2 = count;
  lflags.res = res;
  lflags.kind = kind;
  return res;
}
DEC_INLINE uint16_t shld16(uint16_t dst, uint16_t src, unsigned count) {
  const uint32_t packed = (uint32_t(dst) << 16) | src;
  uint32_t t = packed << count;
  if (count > 16) t |= uint32_t(src) << (count - 16);
  return record_double_shift<uint16_t>(packed, count, uint16_t(t >> 16), t_SHLDw);
}
DEC_INLINE uint32_t shld32(uint32_t dst, uint32_t src, unsigned count) {
  return record_double_shift<uint32_t>(dst, count, (dst << count) | (src >> (32 - count)), t_SHLDd);
}
DEC_INLINE uint16_t shrd16(uint16_t dst, uint16_t src, unsigned count) {
  const uint32_t packed = (uint32_t(src) << 16) | dst;
  uint32_t t = packed >> count;
  if (count > 16) t |= uint32_t(src) << (32 - count);
  return record_double_shift<uint16_t>(packed, count, uint16_t(t), t_SHRDw);
}
DEC_INLINE uint32_t shrd32(uint32_t dst, uint32_t src, unsigned count) {
  return record_double_shift<uint32_t>(dst, count, (dst >> count) | (src << (32 - count)), t_SHRDd);
}

// ----------------------------------------------------- multiply and divide
// The double-width type of T.
template <class T> using Wide = std::conditional_t<sizeof(T) == 1, uint16_t, std::conditional_t<sizeof(T) == 2, uint32_t, uint64_t>>;

// Group 3 MUL: returns the double-width product.
template <class T> DEC_INLINE Wide<T> mul(T a, T b) {
  const Wide<T> p = Wide<T>(Wide<T>(a) * Wide<T>(b));
  FillFlagsNoCFOF();
  const T lo = T(p), hi = T(p >> kBits<T>);
  set_flag(FLAG_ZF, lo == 0);
  set_flag(FLAG_CF, hi != 0);
  set_flag(FLAG_OF, hi != 0);
  return p;
}

// Group 3 IMUL (one operand): the signed double-width product.
template <class T> DEC_INLINE Wide<T> imul1(T a, T b) {
  const int64_t p = int64_t(Signed<T>(a)) * int64_t(Signed<T>(b));
  FillFlagsNoCFOF();
  const T lo = T(p);
  set_flag(FLAG_ZF, lo == 0);
  set_flag(FLAG_SF, (lo & kTop<T>) != 0);
  const bool wide = p != int64_t(Signed<T>(lo));
  set_flag(FLAG_CF, wide);
  set_flag(FLAG_OF, wide);
  return Wide<T>(p);
}

// Two- and three-operand IMUL: the low half; ZF and SF not recomputed.
template <class T> DEC_INLINE T imul2(T a, T b) {
  const int64_t p = int64_t(Signed<T>(a)) * int64_t(Signed<T>(b));
  FillFlagsNoCFOF();
  const T lo = T(p);
  const bool wide = p != int64_t(Signed<T>(lo));
  set_flag(FLAG_CF, wide);
  set_flag(FLAG_OF, wide);
  return lo;
}

// The flags DIV and IDIV leave, which the chips leave undefined. Intel's
// change them (identification programs tell NexGen and Cyrix processors,
// which keep them, by this: ZF kept set, or no flag changed at all); here
// they are those of remainder minus divisor, the divider's last trial
// subtraction, which borrows: CF set, ZF clear.
template <class T> DEC_INLINE void division_flags(T rem, T divisor) { record<T>(rem, divisor, T(rem - divisor), LF_SUB); }

// DIV and IDIV of a double-width dividend; false = divide error (#DE),
// nothing written. Ranges are checked before dividing, so no host trap.
template <class T> DEC_INLINE bool div(Wide<T> dividend, T divisor, T& quo, T& rem) {
  if (divisor == 0) return false;
  const Wide<T> q = dividend / divisor;
  if (q > Wide<T>(T(~T(0)))) return false;
  quo = T(q);
  rem = T(dividend % divisor);
  division_flags<T>(rem, divisor);
  return true;
}
template <class T> DEC_INLINE bool idiv(Wide<T> dividend, T divisor, T& quo, T& rem) {
  const int64_t d = int64_t(Signed<T>(divisor));
  if (d == 0) return false;
  const int64_t n = int64_t(std::make_signed_t<Wide<T>>(dividend));
  int64_t q, r;
  if (d == -1) {
    if (n == INT64_MIN) return false;
    q = -n;
    r = 0;
  } else {
    q = n / d;
    r = n % d;
  }
  constexpr int64_t lo = -(int64_t(1) << (kBits<T> - 1)), hi = (int64_t(1) << (kBits<T> - 1)) - 1;
  if (q < lo || q > hi) return false;
  quo = T(q);
  rem = T(r);
  division_flags<T>(rem, divisor);
  return true;
}

// ------------------------------------------------------ decimal adjustment
// Flags computed directly; the kind ends NONE (a flag not written reads
// the stored EFLAGS bit).
// SF, ZF and PF of a byte result.
DEC_INLINE Bitu szp(uint8_t v) { return (v & FLAG_SF) | flag_if(v == 0, FLAG_ZF) | parity_lookup[v]; }

DEC_INLINE void daa() {
  const uint8_t al = reg_al;
  const bool cf = get_CF(), af = get_AF();
  uint8_t r = al;
  const bool high = al > 0x99 || cf;
  if ((al & 0x0f) > 9 || af) {
    if (high) r += 0x60;
    r += 6;
    set_flag(FLAG_AF, true);
  } else {
    if (high) r += 0x60;
    set_flag(FLAG_AF, false);
  }
  set_flag(FLAG_CF, high);
  reg_al = r;
  set_flags(FLAG_SF | FLAG_ZF | FLAG_PF, szp(r));
  lflags.kind = t_NONE;
}

DEC_INLINE void das() {
  const uint8_t al = reg_al;
  const bool cf = get_CF(), af = get_AF();
  uint8_t r = al;
  const bool high = al > 0x99 || cf;
  bool new_cf;
  if ((al & 0x0f) > 9 || af) {
    if (high) {
      r -= 0x60;
      new_cf = true;
    } else {
      new_cf = al <= 5;
    }
    r -= 6;
    set_flag(FLAG_AF, true);
  } else {
    if (high) r -= 0x60;
    new_cf = high;
    set_flag(FLAG_AF, false);
  }
  set_flag(FLAG_CF, new_cf);
  set_flag(FLAG_OF, (al & 0x80) && !(r & 0x80));
  reg_al = r;
  set_flags(FLAG_SF | FLAG_ZF | FLAG_PF, szp(r));
  lflags.kind = t_NONE;
}

DEC_INLINE void aaa() {
  const uint8_t al = reg_al;
  const bool af = get_AF();
  Bitu f = flag_if(al >= 0x7a && al <= 0xf9, FLAG_SF);
  if ((al & 0x0f) > 9) {
    reg_ax += 0x106;
    f |= FLAG_CF | FLAG_AF | flag_if((al & 0xf0) == 0x70, FLAG_OF) | flag_if(reg_al == 0, FLAG_ZF);
  } else if (af) {
    reg_ax += 0x106;
    f |= FLAG_CF | FLAG_AF;
  } else {
    f |= flag_if(al == 0, FLAG_ZF);
  }
  set_flags(FMASK_TEST, f | parity_lookup[reg_al]);
  reg_al &= 0x0f;
  lflags.kind = t_NONE;
}

DEC_INLINE void aas() {
  const uint8_t al = reg_al;
  const bool af = get_AF();
  Bitu f;
  if ((al & 0x0f) > 9) {
    reg_ax -= 0x106;
    f = FLAG_CF | FLAG_AF | flag_if(al > 0x85, FLAG_SF);
  } else if (af) {
    reg_ax -= 0x106;
    f = FLAG_CF | FLAG_AF | flag_if(al >= 0x80 && al <= 0x85, FLAG_OF) | flag_if(al < 0x06 || al > 0x85, FLAG_SF);
  } else {
    f = flag_if(al >= 0x80, FLAG_SF);
  }
  set_flags(FMASK_TEST, f | flag_if(reg_al == 0, FLAG_ZF) | parity_lookup[reg_al]);
  reg_al &= 0x0f;
  lflags.kind = t_NONE;
}

// AAM and AAD clear CF, AF and OF and take SF, ZF, PF from the new AL.
// AAM with base 0 is a divide error: false, nothing changed.
DEC_INLINE bool aam(uint8_t base) {
  if (base == 0) return false;
  const uint8_t al = reg_al;
  reg_ah = uint8_t(al / base);
  reg_al = uint8_t(al % base);
  set_flags(FMASK_TEST, szp(reg_al));
  lflags.kind = t_NONE;
  return true;
}

DEC_INLINE void aad(uint8_t base) {
  reg_al = uint8_t(reg_al + reg_ah * base);
  reg_ah = 0;
  set_flags(FMASK_TEST, szp(reg_al));
  lflags.kind = t_NONE;
}

// ------------------------------------------------------------- bit scans
// BSF/BSR: false (ZF set) for a zero source, destination unchanged.
template <class T> DEC_INLINE bool bsf(T src, T& dst) {
  lflags.kind = t_NONE;
  set_flag(FLAG_ZF, src == 0);
  if (src == 0) return false;
  dst = T(__builtin_ctz(uint32_t(src)));
  return true;
}
template <class T> DEC_INLINE bool bsr(T src, T& dst) {
  lflags.kind = t_NONE;
  set_flag(FLAG_ZF, src == 0);
  if (src == 0) return false;
  dst = T(31 - __builtin_clz(uint32_t(src)));
  return true;
}

// BT, BTS, BTR, BTC on a value: folds, sets CF from the bit, returns the
// new value. op: 0 BT, 1 BTS, 2 BTR, 3 BTC.
template <class T> DEC_INLINE T bit_op(unsigned op, T v, unsigned bit) {
  FillFlags();
  const T m = T(T(1) << (bit & (kBits<T> - 1)));
  set_flag(FLAG_CF, (v & m) != 0);
  switch (op) {
    case 1: return T(v | m);
    case 2: return T(v & ~m);
    case 3: return T(v ^ m);
    default: return v;
  }
}

// ------------------------------------------------------------ conditions
// The sixteen conditions of Jcc, SETcc in opcode order.
DEC_INLINE bool condition(unsigned cc) {
  switch (cc & 15) {
    case 0x0: return get_OF();
    case 0x1: return !get_OF();
    case 0x2: return lazy_cf();
    case 0x3: return !lazy_cf();
    case 0x4: return lazy_zf();
    case 0x5: return !lazy_zf();
    case 0x6: return lazy_cf() || lazy_zf();
    case 0x7: return !lazy_cf() && !lazy_zf();
    case 0x8: return lazy_sf();
    case 0x9: return !lazy_sf();
    case 0xa: return get_PF();
    case 0xb: return !get_PF();
    case 0xc: return lazy_sf() != (get_OF() != 0);
    case 0xd: return lazy_sf() == (get_OF() != 0);
    case 0xe: return lazy_zf() || lazy_sf() != (get_OF() != 0);
    default: return !lazy_zf() && lazy_sf() == (get_OF() != 0);
  }
}

}  // namespace alu
