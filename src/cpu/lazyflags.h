// Lazy condition flags: instructions record operands, result and a kind;
// flags are computed only when asked for.
#pragma once

#include <array>

#include "cpu/cpu.h"
#include "cpu/force_inline.h"
#include "runtime/types.h"

struct LazyFlags {
  uint32_t op1 = 0;
  uint32_t op2 = 0;
  uint32_t res = 0;
  Bitu kind = 0;
  Bitu prev_kind = 0;
  Bitu carry_in = 0;
};
extern CORE_DATA LazyFlags lflags;

// Operation kinds, shared by every decoder and the recompiler:
// kind = 1 + 3 * family + width (width 0 byte, 1 word, 2 dword).
enum LazyKind : Bitu {
  t_NONE = 0,
  t_ADDb, t_ADDw, t_ADDd,
  t_ORb, t_ORw, t_ORd,
  t_ADCb, t_ADCw, t_ADCd,
  t_SBBb, t_SBBw, t_SBBd,
  t_ANDb, t_ANDw, t_ANDd,
  t_SUBb, t_SUBw, t_SUBd,
  t_XORb, t_XORw, t_XORd,
  t_CMPb, t_CMPw, t_CMPd,
  t_INCb, t_INCw, t_INCd,
  t_DECb, t_DECw, t_DECd,
  t_TESTb, t_TESTw, t_TESTd,
  t_SHLb, t_SHLw, t_SHLd,
  t_SHRb, t_SHRw, t_SHRd,
  t_SARb, t_SARw, t_SARd,
  t_ROLb, t_ROLw, t_ROLd,
  t_RORb, t_RORw, t_RORd,
  t_RCLb, t_RCLw, t_RCLd,
  t_RCRb, t_RCRw, t_RCRd,
  t_NEGb, t_NEGw, t_NEGd,
  t_SHLDw, t_SHLDd,
  t_SHRDw, t_SHRDd,
  t_MUL, t_DIV,
  t_NOTDONE,
  t_LASTFLAG
};
static_assert(t_NEGb == 55 && t_NOTDONE == 64);

// Operation families in kind order; the first eight follow the ModRM reg
// field of the arithmetic group (ADD OR ADC SBB AND SUB XOR CMP).
enum LazyFamily : Bitu {
  LF_ADD = 0, LF_OR, LF_ADC, LF_SBB, LF_AND, LF_SUB, LF_XOR, LF_CMP,
  LF_INC, LF_DEC, LF_TEST, LF_SHL, LF_SHR, LF_SAR,
  LF_ROL, LF_ROR, LF_RCL, LF_RCR, LF_NEG,
};
constexpr Bitu LazyKindOf(LazyFamily family, unsigned width) { return 1 + 3 * Bitu(family) + width; }

// 4 (the PF bit) for a byte with an even number of set bits, else 0.
extern CORE_DATA const uint16_t parity_lookup[256];

Bitu get_CF();
Bitu get_AF();
Bitu get_ZF();
Bitu get_SF();
Bitu get_OF();
Bitu get_PF();

Bitu FillFlags();
void FillFlagsNoCFOF();
void DestroyConditionFlags();

// Fast forms of the zero and sign tests for condition evaluation: the
// same answers as get_ZF and get_SF without the switch. The table holds,
// per kind, the width mask under which res decides ZF and SF (0 for the
// kinds that read both as clear).
extern CORE_DATA const std::array<uint32_t, t_LASTFLAG> lazy_result_mask;
DEC_INLINE bool lazy_zf() {
  const Bitu k = lflags.kind;
  if (k < t_LASTFLAG) [[likely]] {
    const uint32_t m = lazy_result_mask[k];
    if (m != 0) [[likely]] return (lflags.res & m) == 0;
    if (k == t_NONE) return (reg_flags & FLAG_ZF) != 0;
  }
  return false;
}
DEC_INLINE bool lazy_sf() {
  const Bitu k = lflags.kind;
  if (k < t_LASTFLAG) [[likely]] {
    const uint32_t m = lazy_result_mask[k];
    if (m != 0) [[likely]] return (lflags.res & (m ^ (m >> 1))) != 0;
    if (k == t_NONE) return (reg_flags & FLAG_SF) != 0;
  }
  return false;
}

// CF of the common kinds answered inline (the same answers as get_CF), or
// -1 for the kinds that keep the carry EFLAGS holds.
DEC_INLINE int lazy_carry() {
  const LazyFlags& f = lflags;
  switch (f.kind) {
    case t_NONE:
    case t_INCb: case t_INCw: case t_INCd:
    case t_DECb: case t_DECw: case t_DECd: return -1;
    case t_ORb: case t_ORw: case t_ORd:
    case t_ANDb: case t_ANDw: case t_ANDd:
    case t_XORb: case t_XORw: case t_XORd:
    case t_TESTb: case t_TESTw: case t_TESTd: return 0;
    case t_ADDb: return uint8_t(f.res) < uint8_t(f.op1);
    case t_ADDw: return uint16_t(f.res) < uint16_t(f.op1);
    case t_ADDd: return f.res < f.op1;
    case t_SUBb: case t_CMPb: return uint8_t(f.op1) < uint8_t(f.op2);
    case t_SUBw: case t_CMPw: return uint16_t(f.op1) < uint16_t(f.op2);
    case t_SUBd: case t_CMPd: return f.op1 < f.op2;
    case t_SHLd: return (f.op1 >> ((32 - (f.op2 & 0xff)) & 31)) & 1;
    default: return get_CF() != 0;
  }
}
DEC_INLINE Bitu lazy_cf() {
  const int c = lazy_carry();
  return c < 0 ? reg_flags & FLAG_CF : Bitu(c);
}
