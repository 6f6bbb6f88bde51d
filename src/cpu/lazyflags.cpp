// Lazy condition flags: the record, the getters and the folding into
// EFLAGS. Every getter is one switch on the kind; values are read at the
// kind's width, so stale high bits left by a wider operation never count.
#include "cpu/lazyflags.h"

// Derives condition flags on demand from one shared record, lflags, which holds the operands,
// result and kind of an operation. While kind is t_NONE the flags are those in reg_flags;
// otherwise each getter picks a formula by kind and changes neither the record nor reg_flags.
// FillFlags folds the pending flags into reg_flags and resets kind, so it has to run before code
// reads or edits the condition bits there directly. Getters answer zero or non-zero, not
// necessarily the EFLAGS bit, so callers test the result.
LazyFlags lflags;

// Entry n is 4, the PF bit, when n has an even number of one bits, else 0, so it can be ORed
// straight into EFLAGS: 3 gives 4, 1 gives 0.
const uint16_t parity_lookup[256] = {
#define P2(n) n, n ^ 4, n ^ 4, n
#define P4(n) P2(n), P2(n ^ 4), P2(n ^ 4), P2(n)
#define P6(n) P4(n), P4(n ^ 4), P4(n ^ 4), P4(n)
    P6(4), P6(0), P6(0), P6(4),
#undef P2
#undef P4
#undef P6
};

namespace {

constexpr uint32_t kWidthMask[3] = {0xffu, 0xffffu, 0xffffffffu};
constexpr uint32_t kWidthTop[3] = {0x80u, 0x8000u, 0x80000000u};

// The record read at the width of a kind of the 19 families.
struct AtWidth {
  uint32_t op1, op2, res, top, mask;
  Bitu family;
  unsigned count;  // shift count: low byte of op2
  // Each family takes three consecutive kinds, byte, word, dword, counted from 1: kind 5 gives
  // width index 1 (word) and family 1. The getters deal with t_NONE before they construct this.
  explicit AtWidth(Bitu kind) {
    const unsigned w = unsigned((kind - 1) % 3);
    family = (kind - 1) / 3;
    mask = kWidthMask[w];
    top = kWidthTop[w];
    op1 = lflags.op1 & mask;
    op2 = lflags.op2 & mask;
    res = lflags.res & mask;
    count = lflags.op2 & 0xff;
  }
  // op1 sign-extended from its width to 32 bits.
  uint32_t op1_signed() const { return (op1 & top) ? (op1 | ~mask) : op1; }
};

bool is_family_kind(Bitu k) { return (k >= t_ADDb && k <= t_SARd) || (k >= t_NEGb && k <= t_NEGd); }

Bitu family_cf(const AtWidth& v) {
  switch (v.family) {
    case LF_ADD: return v.res < v.op1;
    // With a carry in, adding the all-ones operand comes back to op1: for bytes, 0x10 + 0xff + 1
    // leaves 0x10 and still carries.
    case LF_ADC: return v.res < v.op1 || (v.res == v.op1 && lflags.carry_in);
    case LF_SBB: return v.op1 < v.res || (lflags.carry_in && v.op2 == v.mask);
    case LF_SUB:
    case LF_CMP: return v.op1 < v.op2;
    case LF_INC:
    // INC and DEC leave CF alone, so the earlier CF must already be in reg_flags while such a kind
    // is pending.
    case LF_DEC: return reg_flags & FLAG_CF;
    case LF_SHL:
      if (v.mask == 0xffffffffu) return (v.op1 >> ((32 - v.count) & 31)) & 1;
      {
        const unsigned bits = v.mask == 0xff ? 8 : 16;
        // The last bit shifted out: byte 0x81 shifted by 1 gives bit 7, so 1. Past the width only
        // zeros leave, hence 0.
        return v.count <= bits ? (v.op1 >> (bits - v.count)) & 1 : 0;
      }
    case LF_SHR:
    case LF_RCR: return (v.op1 >> ((v.count - 1) & 31)) & 1;
    case LF_SAR:
      if (v.mask == 0xffffffffu) return (v.op1 >> ((v.count - 1) & 31)) & 1;
      // Counts beyond the width must still see copies of the sign: byte 0x80 with count 10 tests
      // bit 9 of 0xffffff80, which is 1.
      return (v.op1_signed() >> ((v.count - 1) & 31)) & 1;
    case LF_NEG: return v.op1;  // non-zero at width
    default: return 0;          // logic kinds, ROL, ROR, RCL
  }
}

Bitu family_af(const AtWidth& v, bool fold) {
  switch (v.family) {
    case LF_ADD: case LF_ADC: case LF_SBB: case LF_SUB: case LF_CMP:
      return (v.op1 ^ v.op2 ^ v.res) & 0x10;
    case LF_INC: return (v.res & 0x0f) == 0;
    case LF_DEC: return (v.res & 0x0f) == 0x0f;
    case LF_SHL: case LF_SHR: case LF_SAR: return (v.count & 0x1f) != 0;
    // Both sources agree, as a value and its negation have zero low nibbles together: 0x10 and
    // 0xf0, but 0x01 and 0xff.
    case LF_NEG: return ((fold ? v.res : v.op1) & 0x0f) != 0;
    default: return 0;
  }
}

Bitu family_of(const AtWidth& v) {
  switch (v.family) {
    case LF_ADD:
    // Overflow when the operands share a sign and the result does not: byte 0x7f + 0x01 = 0x80.
    case LF_ADC: return ((v.res ^ v.op2) & ~(v.op1 ^ v.op2)) & v.top;
    case LF_SBB:
    case LF_SUB:
    // Overflow when the operands differ in sign and the result's sign differs from op1: byte 0x80
    // - 0x01 = 0x7f.
    case LF_CMP: return ((v.op1 ^ v.op2) & (v.op1 ^ v.res)) & v.top;
    case LF_INC: return v.res == v.top;
    case LF_DEC: return v.res == v.top - 1;
    case LF_SHL: return (v.res ^ v.op1) & v.top;
    case LF_SHR: return (v.count & 0x1f) == 1 ? (v.op1 & v.top) : 0;
    case LF_NEG: return v.op1 == v.top;
    default: return 0;
  }
}

bool family_zf(const AtWidth& v) {
  return v.family < LF_ROL || v.family == LF_NEG ? v.res == 0 : false;
}
Bitu family_sf(const AtWidth& v) {
  return v.family < LF_ROL || v.family == LF_NEG ? v.res & v.top : 0;
}

// The double-shift kinds: op1 packs both 16-bit operands for the word forms.
Bitu dshift_cf(Bitu k) {
  const uint32_t op1 = lflags.op1;
  const unsigned count = lflags.op2 & 0xff;
  // For SHLD word the destination is the upper half of op1, so count 1 picks bit 31, its top bit.
  // SHRD word has it in the lower half and starts from bit 0.
  if (k == t_SHLDw || k == t_SHLDd) return (op1 >> ((32 - count) & 31)) & 1;
  return (op1 >> ((count - 1) & 31)) & 1;
}
Bitu dshift_of(Bitu k) {
  const uint32_t op1 = lflags.op1, res = lflags.res;
  switch (k) {
    case t_SHLDw: return ((res ^ (op1 >> 16)) & 0x8000);
    case t_SHRDw: return ((res ^ op1) & 0x8000);
    default: return (res ^ op1) & 0x80000000u;
  }
}
uint32_t dshift_mask(Bitu k) { return (k == t_SHLDw || k == t_SHRDw) ? 0xffffu : 0xffffffffu; }

bool is_dshift(Bitu k) { return k >= t_SHLDw && k <= t_SHRDd; }

}  // namespace

// Indexed by kind; kinds not filled in here, t_NONE and t_MUL among them, keep a mask of 0.
const std::array<uint32_t, t_LASTFLAG> lazy_result_mask = [] {
  std::array<uint32_t, t_LASTFLAG> m{};
  for (Bitu k = t_ADDb; k <= t_SARd; k++) m[k] = kWidthMask[(k - 1) % 3];
  for (Bitu k = t_NEGb; k <= t_NEGd; k++) m[k] = kWidthMask[(k - 1) % 3];
  m[t_SHLDw] = m[t_SHRDw] = 0xffffu;
  m[t_SHLDd] = m[t_SHRDd] = 0xffffffffu;
  return m;
}();

Bitu get_CF() {
  const Bitu k = lflags.kind;
  if (k == t_NONE) return reg_flags & FLAG_CF;
  if (k <= t_NEGd) return family_cf(AtWidth(k));
  if (is_dshift(k)) return dshift_cf(k);
  // CF and OF of a multiplication are read from reg_flags, not from the record.
  if (k == t_MUL) return reg_flags & FLAG_CF;
  return 0;
}

Bitu get_AF() {
  const Bitu k = lflags.kind;
  if (k == t_NONE) return reg_flags & FLAG_AF;
  if (k <= t_NEGd) return family_af(AtWidth(k), false);
  return 0;
}

Bitu get_ZF() {
  const Bitu k = lflags.kind;
  if (k == t_NONE) return reg_flags & FLAG_ZF;
  if (k <= t_NEGd) return family_zf(AtWidth(k));
  if (is_dshift(k)) return (lflags.res & dshift_mask(k)) == 0;
  return 0;
}

Bitu get_SF() {
  const Bitu k = lflags.kind;
  if (k == t_NONE) return reg_flags & FLAG_SF;
  if (k <= t_NEGd) return family_sf(AtWidth(k));
  if (is_dshift(k)) return lflags.res & ((dshift_mask(k) >> 1) + 1);
  return 0;
}

Bitu get_OF() {
  const Bitu k = lflags.kind;
  if (k == t_NONE) return reg_flags & FLAG_OF;
  if (k <= t_NEGd) return family_of(AtWidth(k));
  if (is_dshift(k)) return dshift_of(k);
  if (k == t_MUL) return reg_flags & FLAG_OF;
  return 0;
}

Bitu get_PF() {
  if (lflags.kind == t_NONE) return reg_flags & FLAG_PF;
  return parity_lookup[lflags.res & 0xff];
}

// PF, AF, ZF and SF of a family or double-shift kind, as EFLAGS bits.
// The double shifts keep the AF that EFLAGS holds.
static Bitu fold_pazs(Bitu k) {
  Bitu f = parity_lookup[lflags.res & 0xff];
  if (is_dshift(k)) {
    const uint32_t m = dshift_mask(k);
    if ((lflags.res & m) == 0) f |= FLAG_ZF;
    // Half the mask plus one is the sign bit: 0xffff gives 0x8000.
    if (lflags.res & ((m >> 1) + 1)) f |= FLAG_SF;
    return f | (reg_flags & FLAG_AF);
  }
  const AtWidth v(k);
  if (family_af(v, true)) f |= FLAG_AF;
  if (family_zf(v)) f |= FLAG_ZF;
  if (family_sf(v)) f |= FLAG_SF;
  return f;
}

Bitu FillFlags() {
  const Bitu k = lflags.kind;
  if (is_family_kind(k) || is_dshift(k)) {
    Bitu f = fold_pazs(k);
    if (is_dshift(k)) {
      if (dshift_cf(k)) f |= FLAG_CF;
      if (dshift_of(k)) f |= FLAG_OF;
    } else {
      const AtWidth v(k);
      if (family_cf(v)) f |= FLAG_CF;  // INC and DEC return the stored CF
      if (family_of(v)) f |= FLAG_OF;
    }
    // f must be complete before this line, because INC, DEC and the double shifts take a flag from
    // the old reg_flags.
    reg_flags = (reg_flags & ~FMASK_TEST) | f;
  } else if (k != t_NONE && k != t_MUL && k != t_DIV) {
    return 0;  // kinds no instruction produces
  }
  // Marks reg_flags as current, so a second call changes nothing. t_MUL and t_DIV get here without
  // altering reg_flags.
  lflags.kind = t_NONE;
  return reg_flags;
}

void FillFlagsNoCFOF() {
  const Bitu k = lflags.kind;
  if (k == t_NONE) return;
  if (is_family_kind(k) || is_dshift(k)) {
    const Bitu keep = FLAG_CF | FLAG_OF;
    // Clears and refills PF, AF, ZF and SF only. CF and OF keep what reg_flags held, and the
    // pending ones are lost once kind is reset.
    reg_flags = (reg_flags & ~(FMASK_TEST & ~keep)) | fold_pazs(k);
  }
  lflags.kind = t_NONE;
}

// Drops the pending flags without folding them; the getters then answer from whatever reg_flags
// already holds.
void DestroyConditionFlags() { lflags.kind = t_NONE; }
