// The arithmetic kernels the decoders share: decimal adjustment exhaustively
// against the architecture's pseudo-code, and multiply, divide and the
// rotates against the host processor on x86-64 hosts (flags the chip
// leaves undefined are not compared).
#include <gtest/gtest.h>

#include "cpu/alu.h"
#include "cpu/lazyflags.h"

namespace {

// Checks the shared arithmetic kernels by running them on prepared registers and flags and
// comparing result and flags with an independent answer. That answer is a formula for the decimal
// adjustments, tables and C++ division for the divides, and the same instruction run on the host
// for multiplies and rotates. Flags are read straight from reg_flags, so lflags.kind is set to
// t_NONE before the kernels whose flags are compared. This mask holds the three flags that follow
// from the result byte alone.
constexpr Bitu kSZP = FLAG_SF | FLAG_ZF | FLAG_PF;

// PF is set for an even number of one bits: 03h has two and sets it, 01h has one and doesn't.
Bitu SzpOf(uint8_t v) {
  return (v & 0x80 ? Bitu(FLAG_SF) : 0) | (v == 0 ? Bitu(FLAG_ZF) : 0) |
         ((__builtin_popcount(v) & 1) ? 0 : Bitu(FLAG_PF));
}

// AH starts at 12h so that a carry or borrow out of AL is visible in AX. Bit 1 of the flags is set
// because it always reads as 1.
void Start(uint8_t al, bool cf, bool af) {
  reg_eax = 0x1200 | al;
  reg_flags = 2 | (cf ? Bitu(FLAG_CF) : 0) | (af ? Bitu(FLAG_AF) : 0);
  lflags.kind = t_NONE;
}

TEST(Alu, DecimalAdjustAgainstThePseudoCode) {
  for (unsigned al = 0; al < 256; al++) {
    for (int cf = 0; cf < 2; cf++) {
      for (int af = 0; af < 2; af++) {
        // Both conditions look at AL before any adjustment. For 9Ah both hold: 9Ah + 66h is 100h,
        // so AL becomes 0 with CF set.
        const bool low = (al & 0x0f) > 9 || af, high = al > 0x99 || cf;
        // DAA
        Start(uint8_t(al), cf, af);
        alu::daa();
        uint8_t want = uint8_t(al + (low ? 6 : 0) + (high ? 0x60 : 0));
        EXPECT_EQ(reg_al, want) << "DAA " << al << " " << cf << af;
        EXPECT_EQ(reg_flags & (FLAG_CF | FLAG_AF | kSZP),
                  (high ? Bitu(FLAG_CF) : 0) | (low ? Bitu(FLAG_AF) : 0) | SzpOf(want))
            << "DAA " << al << " " << cf << af;
        // The kernel must leave no lazy flags pending, or the flags read above would not be the
        // current ones.
        EXPECT_EQ(lflags.kind, t_NONE);
        // DAS
        Start(uint8_t(al), cf, af);
        alu::das();
        want = uint8_t(al - (low ? 6 : 0) - (high ? 0x60 : 0));
        // The low adjustment can borrow by itself: AL = 03h with AF set gives FDh and CF, although
        // the high adjustment is not made.
        const bool das_cf = high || (low && al < 6);
        EXPECT_EQ(reg_al, want) << "DAS " << al << " " << cf << af;
        EXPECT_EQ(reg_flags & (FLAG_CF | FLAG_AF | kSZP),
                  (das_cf ? Bitu(FLAG_CF) : 0) | (low ? Bitu(FLAG_AF) : 0) | SzpOf(want))
            << "DAS " << al << " " << cf << af;
        // AAA, AAS: AX += / -= 106h when adjusting, AL keeps its low nibble.
        const bool adjust = (al & 0x0f) > 9 || af;
        Start(uint8_t(al), cf, af);
        alu::aaa();
        // The addition is done on the whole of AX, so a carry out of AL reaches AH as well: 12FFh
        // + 106h is 1405h, with AH up by two.
        uint16_t ax = uint16_t(0x1200 + al + (adjust ? 0x106 : 0));
        EXPECT_EQ(reg_ax, uint16_t(ax & 0xff0f)) << "AAA " << al << " " << af;
        EXPECT_EQ(reg_flags & (FLAG_CF | FLAG_AF), adjust ? Bitu(FLAG_CF | FLAG_AF) : 0) << "AAA " << al;
        Start(uint8_t(al), cf, af);
        alu::aas();
        ax = uint16_t(0x1200 + al - (adjust ? 0x106 : 0));
        EXPECT_EQ(reg_ax, uint16_t(ax & 0xff0f)) << "AAS " << al << " " << af;
        EXPECT_EQ(reg_flags & (FLAG_CF | FLAG_AF), adjust ? Bitu(FLAG_CF | FLAG_AF) : 0) << "AAS " << al;
      }
    }
  }
}

TEST(Alu, DivideRangesAndOverflow) {
  // The dividend is hi:lo as 64 bits. The quotient fits just when hi is below the divisor, so 1:0
  // / 2 passes with 80000000h and 2:0 / 2 fails.
  struct { uint32_t hi, lo, divisor; bool ok; uint32_t q, r; } div32[] = {
      {0, 7, 2, true, 3, 1},
      {1, 0, 2, true, 0x80000000u, 0},
      {2, 0, 2, false, 0, 0},  // quotient 2^32
      {5, 5, 0, false, 0, 0},
  };
  for (const auto& c : div32) {
    uint32_t q = 0, r = 0;
    const bool ok = alu::div<uint32_t>((uint64_t(c.hi) << 32) | c.lo, c.divisor, q, r);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(q, c.q);
      EXPECT_EQ(r, c.r);
    }
  }
  // Quotients truncate toward zero and the remainder takes the dividend's sign, as -7 / 2 shows.
  // The range is lopsided: -2^31 is a valid quotient, +2^31 is not.
  struct { int64_t dividend; int32_t divisor; bool ok; int32_t q, r; } idiv32[] = {
      {-7, 2, true, -3, -1},
      {INT64_MIN, -1, false, 0, 0},
      {-(int64_t(1) << 31), -1, false, 0, 0},
      {-(int64_t(1) << 31), 1, true, INT32_MIN, 0},
      {int64_t(1) << 31, 1, false, 0, 0},
      {INT32_MAX, -1, true, -INT32_MAX, 0},
  };
  for (const auto& c : idiv32) {
    uint32_t q = 0, r = 0;
    const bool ok = alu::idiv<uint32_t>(uint64_t(c.dividend), uint32_t(c.divisor), q, r);
    EXPECT_EQ(ok, c.ok) << c.dividend << " / " << c.divisor;
    if (ok) {
      EXPECT_EQ(int32_t(q), c.q);
      EXPECT_EQ(int32_t(r), c.r);
    }
  }
  // Every byte division of a sample of dividends against the definition.
  for (unsigned ax = 0; ax < 0x10000; ax += 0x35) {
    for (unsigned d = 0; d < 256; d++) {
      uint8_t q = 0, r = 0;
      const bool ok = alu::idiv<uint8_t>(uint16_t(ax), uint8_t(d), q, r);
      const int n = int16_t(ax), s = int8_t(d);
      // The zero test comes first so that the host never divides by zero. The division is done in
      // int, where even -32768 / -1 fits and is then rejected as above 127.
      const bool want_ok = s != 0 && n / s >= -128 && n / s <= 127;
      ASSERT_EQ(ok, want_ok) << n << " / " << s;
      if (ok) {
        ASSERT_EQ(int8_t(q), n / s);
        ASSERT_EQ(int8_t(r), n % s);
      }
    }
  }
}

#if defined(__x86_64__)
// MUL and IMUL of every byte pair: product, CF and OF.
TEST(Alu, ByteMultiplyAgainstHost) {
  for (unsigned a = 0; a < 256; a++) {
    for (unsigned b = 0; b < 256; b++) {
      for (int sign = 0; sign < 2; sign++) {
        reg_flags = 2;
        lflags.kind = t_NONE;
        const uint16_t p = sign ? alu::imul1<uint8_t>(uint8_t(a), uint8_t(b)) : alu::mul<uint8_t>(uint8_t(a), uint8_t(b));
        uint16_t host_ax = uint16_t(a);
        uint64_t fl;
        const uint8_t bb = uint8_t(b);
        // The flags are fetched within the same asm statement, before other host code can change
        // them.
        if (sign) asm volatile("imulb %[b]\n\tpushfq\n\tpopq %[f]" : "+a"(host_ax), [f] "=r"(fl) : [b] "q"(bb) : "cc");
        else asm volatile("mulb %[b]\n\tpushfq\n\tpopq %[f]" : "+a"(host_ax), [f] "=r"(fl) : [b] "q"(bb) : "cc");
        ASSERT_EQ(p, host_ax) << a << (sign ? " imul " : " mul ") << b;
        // CF and OF tell whether the upper half of the product matters: FFh * FFh sets them for
        // MUL (FE01h) but not for IMUL, where -1 * -1 is 1.
        ASSERT_EQ(reg_flags & (FLAG_CF | FLAG_OF), Bitu(fl) & (FLAG_CF | FLAG_OF)) << a << " * " << b;
      }
    }
  }
}

// RCL, RCR, ROL, ROR of every byte by counts 1-31 with carry in: result and
// CF; OF for count 1 (undefined otherwise).
TEST(Alu, ByteRotatesAgainstHost) {
  const alu::Shift kinds[] = {alu::Shift::ROL, alu::Shift::ROR, alu::Shift::RCL, alu::Shift::RCR};
  for (alu::Shift kind : kinds) {
    for (unsigned a = 0; a < 256; a++) {
      for (unsigned count = 1; count < 32; count++) {
        for (int cf = 0; cf < 2; cf++) {
          reg_flags = 2 | (cf ? Bitu(FLAG_CF) : 0);
          lflags.kind = t_NONE;
          uint8_t r = uint8_t(a);
          // RCL and RCR turn nine bits, the byte and CF, so counts 9, 18 and 27 change nothing.
          // The kernel is not called for these; r and CF keep their starting values, which the
          // host must match.
          if (!((kind == alu::Shift::RCL || kind == alu::Shift::RCR) && count % 9 == 0))
            r = alu::shift<uint8_t>(kind, uint8_t(a), count);
          uint8_t x = uint8_t(a);
          uint64_t fl;
          const uint64_t c = uint64_t(cf);
          const uint8_t n = uint8_t(count);
// BT copies bit 0 of c into the host's CF just before the rotate, giving RCL and RCR the same
// carry in as reg_flags. The mnemonic is a macro parameter because it has to be part of the asm
// string literal.
#define ROT(insn) asm volatile("bt $0, %[c]\n\t" insn " %%cl, %[x]\n\tpushfq\n\tpopq %[f]" \
                               : [x] "+q"(x), [f] "=r"(fl) : [c] "r"(c), "c"(n) : "cc")
          switch (kind) {
            case alu::Shift::ROL: ROT("rolb"); break;
            case alu::Shift::ROR: ROT("rorb"); break;
            case alu::Shift::RCL: ROT("rclb"); break;
            default: ROT("rcrb"); break;
          }
#undef ROT
          ASSERT_EQ(r, x) << int(kind) << " " << a << " by " << count << " cf " << cf;
          Bitu mask = FLAG_CF;
          if (count == 1) mask |= FLAG_OF;
          ASSERT_EQ(reg_flags & mask, Bitu(fl) & mask) << int(kind) << " " << a << " by " << count << " cf " << cf;
        }
      }
    }
  }
}
#endif

}  // namespace
