// Lazy condition flags: instructions record operands, result and a kind;
// flags are computed only when asked for.
#pragma once

#include "runtime/types.h"

struct LazyFlags {
  uint32_t op1 = 0;
  uint32_t op2 = 0;
  uint32_t res = 0;
  Bitu kind = 0;
  Bitu prev_kind = 0;
  Bitu carry_in = 0;
};
extern LazyFlags lflags;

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

// 4 (the PF bit) for a byte with an even number of set bits, else 0.
extern const uint16_t parity_lookup[256];

Bitu get_CF();
Bitu get_AF();
Bitu get_ZF();
Bitu get_SF();
Bitu get_OF();
Bitu get_PF();

Bitu FillFlags();
void FillFlagsNoCFOF();
void DestroyConditionFlags();
