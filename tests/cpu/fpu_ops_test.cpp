// FPU arithmetic, comparisons, rounding, remainders, scaling and the
// transcendental functions, driven through the escape entry points.
#include <cmath>
#include <limits>

#include "cpu/fpu_fixture.h"

namespace {

// Runs the emulated x87 over tables of operands and expected outcomes, the rows of a table sharing
// one FPU state. FNINIT (DB E3) separates the rows: it empties the stack and returns top to 0, so
// changes to the control or status word must come after it. The operands are then pushed, Push2
// leaving its first argument in ST(0), and Reg or Mem runs the instruction under test. The checks
// cover the value and, where they matter, condition bits and top, so a correct result with a wrong
// pop still fails.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance in units of the last place; the host's sin, tan, exp2 and log
// may differ in the last bit between maths libraries.
int64_t Ulps(double a, double b) {
  int64_t ia = std::bit_cast<int64_t>(a), ib = std::bit_cast<int64_t>(b);
  // Negative doubles have bit patterns that grow as the value falls, so they are mirrored onto a
  // line running through zero. -0.0 is INT64_MIN and maps to 0, the same point as +0.0; the
  // smallest negative denormal maps to -1.
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

}  // namespace

// ST(0) = 8, ST(1) = 2; every arithmetic form, register and memory.
TEST_F(FpuTest, ArithmeticFormsAndOperandOrder) {
  const struct {
    const char* name;
    uint8_t opcode;
    int modrm;  // register form when >= C0h, else the memory group
    double result;
    // A popping form writes ST(1) and then pops, which renames that register ST(0); hence 0 for
    // the DE rows and 1 for the DC register rows.
    unsigned where;  // the register holding the result afterwards
    unsigned pops;
  } cases[] = {
      {"FADD ST,ST1", 0xd8, 0xc1, 10.0, 0, 0},   {"FMUL ST,ST1", 0xd8, 0xc9, 16.0, 0, 0},
      {"FSUB ST,ST1", 0xd8, 0xe1, 6.0, 0, 0},    {"FSUBR ST,ST1", 0xd8, 0xe9, -6.0, 0, 0},
      {"FDIV ST,ST1", 0xd8, 0xf1, 4.0, 0, 0},    {"FDIVR ST,ST1", 0xd8, 0xf9, 0.25, 0, 0},
      {"FADD ST1,ST", 0xdc, 0xc1, 10.0, 1, 0},   {"FMUL ST1,ST", 0xdc, 0xc9, 16.0, 1, 0},
      {"DC E1", 0xdc, 0xe1, 6.0, 1, 0},          {"DC E9", 0xdc, 0xe9, -6.0, 1, 0},
      {"DC F1", 0xdc, 0xf1, 4.0, 1, 0},          {"DC F9", 0xdc, 0xf9, 0.25, 1, 0},
      {"FADDP", 0xde, 0xc1, 10.0, 0, 1},         {"FMULP", 0xde, 0xc9, 16.0, 0, 1},
      {"DE E1", 0xde, 0xe1, 6.0, 0, 1},          {"DE E9", 0xde, 0xe9, -6.0, 0, 1},
      {"DE F1", 0xde, 0xf1, 4.0, 0, 1},          {"DE F9", 0xde, 0xf9, 0.25, 0, 1},
      {"FADD m32", 0xd8, 0, 10.0, 0, 0},         {"FSUBR m32", 0xd8, 5, -6.0, 0, 0},
      {"FDIVR m64", 0xdc, 7, 0.25, 0, 0},        {"FMUL m64", 0xdc, 1, 16.0, 0, 0},
      {"FISUB m32", 0xda, 4, 6.0, 0, 0},         {"FIDIV m32", 0xda, 6, 4.0, 0, 0},
      {"FISUBR m16", 0xde, 5, -6.0, 0, 0},       {"FIDIVR m16", 0xde, 7, 0.25, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reg(0xdb, 0xe3);
    Push2(8.0, 2.0);
    if (c.modrm >= 0xc0) {
      Reg(c.opcode, uint8_t(c.modrm));
    } else {
      // The opcode fixes the memory format: D8 reads a single, DC a double, DA a 32-bit and DE a
      // 16-bit integer. The 2 in memory has to be stored to match.
      PutTwo(c.opcode);
      Mem(c.opcode, unsigned(c.modrm));
    }
    EXPECT_EQ(St(c.where), c.result);
    // Two pushes take top from 0 to 6, and each pop adds one modulo 8: 6 without a pop, 7 after
    // one.
    EXPECT_EQ((StatusWord() >> 11) & 7, (6 + c.pops) & 7);
  }
}

TEST_F(FpuTest, ResultsAreDoublePrecisionAndSilent) {
  Push2(0.1, 0.2);
  Reg(0xd8, 0xc1);  // 0.1 + 0.2 rounded to double
  EXPECT_EQ(Bits(St(0)), 0x3fd3333333333334u);

  Reg(0xdb, 0xe3);
  Push(0.0);
  mem_writed(kData, 0x3dcccccd);  // 0.1f, widened exactly
  Mem(0xd8, 0);
  // Adding to 0.0 exposes the loaded operand itself: it must equal the single 0.1f, which differs
  // from the double 0.1.
  EXPECT_EQ(St(0), double(0.1f));

  Reg(0xdb, 0xe3);
  Push2(1.0, 0.0);
  Reg(0xd8, 0xf1);  // 1 / 0
  EXPECT_EQ(St(0), kInf);
  // No FNINIT here, so any flag left by the division would still be standing when the status word
  // is checked below.
  Push2(-4.0, 0.0);
  Reg(0xd9, 0xfa);  // FSQRT of a negative
  EXPECT_TRUE(std::isnan(St(0)));
  // C7FFh leaves out only the top field, bits 11 to 13. Neither the division by zero nor the
  // invalid root may have set an exception flag.
  EXPECT_EQ(StatusWord() & 0xc7ff, 0);

  Reg(0xdb, 0xe3);
  Push(-3.0);
  Reg(0xd9, 0xe1);  // FABS
  EXPECT_EQ(St(0), 3.0);
  Reg(0xd9, 0xe0);  // FCHS
  EXPECT_EQ(St(0), -3.0);
}

TEST_F(FpuTest, CompareConditionCodes) {
  const struct {
    double a, b;
    uint16_t bits;
  } cases[] = {
      {1.0, 2.0, 0x0100},  {2.0, 1.0, 0x0000},  {2.0, 2.0, 0x4000},  {0.0, -0.0, 0x4000},
      {kNaN, 1.0, 0x0000}, {1.0, kNaN, 0x0000}, {-kInf, 1.0, 0x0100}, {kInf, kInf, 0x4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    Reg(0xdb, 0xe3);
    Push2(c.a, c.b);
    // Top lives in fpu.top, not in this field, so overwriting the whole word does not move the
    // stack.
    fpu.status_word = 0x4700;  // old C3 C2 C1 C0: C1 survives, the rest is replaced
    Reg(0xd8, 0xd1);           // FCOM ST(1)
    // The NaN rows expect the same bits as "greater"; with both registers tagged valid, no
    // unordered pattern is reported.
    EXPECT_EQ(CondBits(), c.bits | 0x0200);
  }

  // Every compare form: one case (1 < 2) and the pops it makes.
  const struct {
    const char* name;
    uint8_t opcode;
    int modrm;
    unsigned pops;
  } forms[] = {
      {"FCOMP", 0xd8, 0xd9, 1},     {"DC D1", 0xdc, 0xd1, 0},     {"DC D9", 0xdc, 0xd9, 1},
      {"FUCOM", 0xdd, 0xe1, 0},     {"FUCOMP", 0xdd, 0xe9, 1},    {"FUCOMPP", 0xda, 0xe9, 2},
      {"FCOMPP", 0xde, 0xd9, 2},    {"DE D1", 0xde, 0xd1, 1},     {"FCOM m32", 0xd8, 2, 0},
      {"FCOMP m64", 0xdc, 3, 1},    {"FICOM m32", 0xda, 2, 0},    {"FICOMP m16", 0xde, 3, 1},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    Reg(0xdb, 0xe3);
    Push2(1.0, 2.0);
    // Memory holds 2, the same value as ST(1), so register and memory forms share one expected
    // result. Register forms ignore it.
    PutTwo(f.opcode);
    if (f.modrm >= 0xc0) Reg(f.opcode, uint8_t(f.modrm));
    else Mem(f.opcode, unsigned(f.modrm));
    EXPECT_EQ(CondBits(), 0x0100);
    EXPECT_EQ((StatusWord() >> 11) & 7, (6 + f.pops) & 7);
  }
}

TEST_F(FpuTest, CompareWithEmptyOrSpecialTagOrsUnordered) {
  Push(1.0);
  fpu.status_word |= 0x0200;
  Reg(0xd8, 0xd1);  // ST(1) is empty
  // Unordered is 4500h (C3, C2, C0); the C1 set beforehand survives and makes it 4700h.
  EXPECT_EQ(CondBits(), 0x4700);

  Reg(0xdb, 0xe3);
  Push2(1.0, 2.0);
  // The register still holds 2.0, for which 1 < 2 would give 0100h. The tag alone turns the result
  // into unordered.
  fpu.tags[FPU_STV(1)] = tag_special;
  Reg(0xdd, 0xe1);  // FUCOM ST(1)
  EXPECT_EQ(CondBits(), 0x4500);
}

TEST_F(FpuTest, FtstAndFxamClassify) {
  const struct {
    double v;
    uint16_t ftst;
  } tst[] = {{-0.0, 0x4000}, {5.0, 0x0000}, {-5.0, 0x0100}, {kNaN, 0x0000}};
  for (const auto& c : tst) {
    SCOPED_TRACE(c.v);
    Reg(0xdb, 0xe3);
    Push(c.v);
    Reg(0xd9, 0xe4);  // FTST
    EXPECT_EQ(CondBits(), c.ftst);
  }

  // FXAM tells three classes apart here: empty (4100h), zero (4000h) and everything else (0400h),
  // which takes in infinity, NaN and denormals. C1 (0200h) adds the sign, so -inf gives 0600h.
  const struct {
    double v;
    bool empty;
    uint16_t fxam;
  } xam[] = {
      {-1.0, true, 0x4300}, {1.0, true, 0x4100},   {0.0, false, 0x4000},  {-0.0, false, 0x4200},
      {1.5, false, 0x0400}, {-kInf, false, 0x0600}, {kNaN, false, 0x0400}, {4.9e-324, false, 0x0400},
  };
  for (const auto& c : xam) {
    SCOPED_TRACE(testing::Message() << c.v << (c.empty ? " empty" : ""));
    Reg(0xdb, 0xe3);
    Push(c.v);
    // The sign is still read from an empty register, which is why -1.0 gives 4300h and 1.0 gives
    // 4100h.
    if (c.empty) Reg(0xdd, 0xc0);  // FFREE ST(0): the stale value stays
    fpu.status_word |= 0x4700;
    Reg(0xd9, 0xe5);  // FXAM
    EXPECT_EQ(CondBits(), c.fxam);
  }

  Reg(0xdb, 0xe3);
  Reg(0xd9, 0xee);  // FLDZ: tagged zero
  // The register pushed first is R7, whose tag is the top two bits: 01 for zero, with the other
  // seven at 11 for empty.
  EXPECT_EQ(TagWord(), 0x7fff);
  Reg(0xd9, 0xe5);
  EXPECT_EQ(CondBits(), 0x4000);
}

TEST_F(FpuTest, FrndintByRoundingMode) {
  const struct {
    uint16_t cw;
    double in, out;
  } cases[] = {
      {kCwNearest, 2.5, 2.0},     {kCwNearest, 3.5, 4.0},      {kCwNearest, -2.5, -2.0},
      {kCwNearest, -3.5, -4.0},   {kCwNearest, 0.5, 0.0},      {kCwNearest, 2.4, 2.0},
      {kCwNearest, -2.6, -3.0},   {kCwNearest, 4503599627370495.5, 4503599627370496.0},
      {kCwDown, 2.7, 2.0},        {kCwDown, -2.3, -3.0},       {kCwUp, 2.3, 3.0},
      {kCwUp, -2.7, -2.0},        {kCwChop, -2.7, -2.0},       {kCwChop, 2.7, 2.0},
      // Outside the 64-bit range the value clamps, NaN gives 0.
      {kCwNearest, 1e300, 0x1p63}, {kCwNearest, -1e300, -0x1p63}, {kCwUp, kInf, 0x1p63},
      {kCwNearest, kNaN, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cw << std::dec << " " << c.in);
    Reg(0xdb, 0xe3);
    // FNINIT would restore 037Fh, so the rounding mode can only be set after it.
    SetControlWord(c.cw);
    Push(c.in);
    Reg(0xd9, 0xfc);
    EXPECT_EQ(St(0), c.out);
  }
}

// PE whenever the value was rounded; unmasked, ES and B come with it.
TEST_F(FpuTest, FrndintSetsPrecisionFlagWhenInexact) {
  Push(2.5);
  Reg(0xd9, 0xfc);
  // 80FFh keeps B, ES and the exception flags and drops top and the condition codes. With the
  // exception masked only PE (20h) appears.
  EXPECT_EQ(StatusWord() & 0x80ff, 0x20);
  Reg(0xdb, 0xe3);
  Push(3.0);
  Reg(0xd9, 0xfc);  // exact: no flag
  EXPECT_EQ(StatusWord() & 0x80ff, 0);
  Reg(0xdb, 0xe3);
  // 037Fh with bit 5, the precision mask, cleared. The same rounding then reports PE, ES and B:
  // 20h + 80h + 8000h.
  SetControlWord(0x035f);  // precision exception unmasked
  Push(2.5);
  Reg(0xd9, 0xfc);
  EXPECT_EQ(StatusWord() & 0x80ff, 0x80a0);
}

TEST_F(FpuTest, PartialRemainders) {
  const struct {
    const char* name;
    uint8_t modrm;  // F8h FPREM, F5h FPREM1
    double a, b, result;
    // The low quotient bits are scattered: bit 2 goes to C0, bit 1 to C3, bit 0 to C1. Q = 3 (011)
    // gives 4000h + 0200h, and Q = 6 (110) gives 0100h + 4000h. FPREM truncates the quotient while
    // FPREM1 rounds it to nearest, so 7 / 2 = 3.5 becomes 3 with remainder 1, or 4 with remainder
    // -1.
    uint16_t bits;  // C3 C2 C1 C0
  } cases[] = {
      {"FPREM 7,2", 0xf8, 7.0, 2.0, 1.0, 0x4200},       // Q = 3
      {"FPREM1 7,2", 0xf5, 7.0, 2.0, -1.0, 0x0100},     // Q = 4
      {"FPREM -7,2", 0xf8, -7.0, 2.0, -1.0, 0x4200},    // Q = -3: bits of 3
      {"FPREM 5.5,1", 0xf8, 5.5, 1.0, 0.5, 0x0300},     // Q = 5
      {"FPREM1 5.5,1", 0xf5, 5.5, 1.0, -0.5, 0x4100},   // Q = 6, tie to even
      {"FPREM1 4.5,1", 0xf5, 4.5, 1.0, 0.5, 0x0100},    // Q = 4, tie to even
      {"FPREM 2,7", 0xf8, 2.0, 7.0, 2.0, 0x0000},
      {"FPREM 1,inf", 0xf8, 1.0, kInf, 1.0, 0x0000},
      {"FPREM inf,2", 0xf8, kInf, 2.0, kNaN, 0x0000},
      {"FPREM1 1,0", 0xf5, 1.0, 0.0, kNaN, 0x0000},
      {"FPREM NaN,1", 0xf8, kNaN, 1.0, kNaN, 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reg(0xdb, 0xe3);
    Push2(c.a, c.b);
    // All four bits start set, so the instruction has to clear C2 to signal a complete reduction,
    // and the others where the quotient bits are 0.
    fpu.status_word |= 0x4700;
    Reg(0xd9, c.modrm);
    if (std::isnan(c.result)) EXPECT_TRUE(std::isnan(St(0)));
    else EXPECT_EQ(St(0), c.result);
    EXPECT_EQ(CondBits(), c.bits);
    EXPECT_EQ(St(1), c.b);
  }
}

// A quotient of 2^63 and more is reduced in steps with C2 set, as the chip
// does; a guest loop on C2 ends with the exact remainder and quotient bits.
TEST_F(FpuTest, HugeQuotientReducesInSteps) {
  const struct {
    double a, b;
  } cases[] = {{1e300, 3.0}, {-1e300, 7.0}, {0x1p1023, 0x1p-1074 * 5}, {1e19, 0.3}, {1.7e308, 0.1}};
  for (uint8_t op : {uint8_t(0xf8), uint8_t(0xf5)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << int(op) << std::dec << " " << c.a << " " << c.b);
      Reg(0xdb, 0xe3);
      Push2(c.a, c.b);
      int steps = 0;
      do {
        Reg(0xd9, op);
        // The bound turns a reduction that never finishes into a failure instead of a hang. The
        // widest case has a quotient near 2^2094, so partial steps must remove more than 20 bits
        // each on average to stay under it.
        steps++;
      } while ((CondBits() & 0x0400) && steps < 100);
      EXPECT_GT(steps, 1);
      EXPECT_LT(steps, 100);
      // fmod and remainder are exact by definition, so equality is required with no tolerance,
      // even after many partial steps.
      double want = op == 0xf8 ? std::fmod(c.a, c.b) : std::remainder(c.a, c.b);
      EXPECT_EQ(St(0), want);
    }
  }
}

TEST_F(FpuTest, FscaleTruncatesAndClampsTheExponent) {
  // The scale in ST(1) is cut toward zero: 2.9 acts as 2, so 3 becomes 12, and -2.9 as -2, giving
  // 0.75. Any clamp must still let 2^-1074 scaled by 2000 reach 2^926, though 2^2000 itself does
  // not fit a double. Zero scaled by a huge amount stays zero instead of turning into NaN.
  const struct {
    double x, t, result;
  } cases[] = {
      {3.0, 2.9, 12.0},   {3.0, -2.9, 0.75},        {1.0, 1e300, kInf},
      {1.0, -1e300, 0.0}, {0.0, 1e300, 0.0},        {-2.0, kInf, -kInf},
      {0x1p-1074, 2000.0, 0x1p926},                 {0x1p1000, -2000.0, 0x1p-1000},
      {1.0, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " by " << c.t);
    Reg(0xdb, 0xe3);
    Push2(c.x, c.t);
    Reg(0xd9, 0xfd);
    if (std::isnan(c.result)) EXPECT_TRUE(std::isnan(St(0)));
    else EXPECT_EQ(St(0), c.result);
  }
}

TEST_F(FpuTest, FxtractSplitsExponentAndSignificand) {
  // Zero and denormals take their exponent from the raw field, 0 - 1023, without normalising. So
  // 2^-1030 splits into -1023 and 2^-7, whereas -0.75 splits into -1 and -1.5.
  const struct {
    double x, exponent, significand;
  } cases[] = {{8.0, 3.0, 1.0}, {-0.75, -1.0, -1.5}, {0.0, -1023.0, 0.0}, {0x1p-1030, -1023.0, 0x1p-7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Reg(0xdb, 0xe3);
    Push(c.x);
    Reg(0xd9, 0xf4);
    EXPECT_EQ(St(1), c.exponent);
    EXPECT_EQ(St(0), c.significand);
    // The exponent replaces the operand and the significand is pushed above it, taking top from 7
    // to 6.
    EXPECT_EQ((StatusWord() >> 11) & 7, 6);
  }
}

TEST_F(FpuTest, ConstantsHaveTheirDoublePatterns) {
  const struct {
    uint8_t modrm;
    uint64_t bits;
  } cases[] = {
      {0xe8, 0x3ff0000000000000}, {0xe9, 0x400a934f0979a371}, {0xea, 0x3ff71547652b82fe},
      {0xeb, 0x400921fb54442d18}, {0xec, 0x3fd34413509f79ff}, {0xed, 0x3fe62e42fefa39ef},
      {0xee, 0x0000000000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.modrm));
    Reg(0xdb, 0xe3);
    Reg(0xd9, c.modrm);
    // Comparing bit patterns catches an error in the last place, and would tell -0.0 from the +0.0
    // that FLDZ loads.
    EXPECT_EQ(Bits(St(0)), c.bits);
    EXPECT_EQ(TagOf(0), c.modrm == 0xee ? tag_zero : tag_valid);
  }
}

TEST_F(FpuTest, TranscendentalFunctions) {
  const struct {
    const char* name;
    uint8_t modrm;
    double st0, st1;  // operands
    double r0, r1;    // ST(0), ST(1) afterwards
    // Starting from 6, a function that pushes a second result ends at 5 and one that consumes both
    // operands ends at 7. FPTAN pushes 1.0 above the tangent, and FSINCOS leaves the cosine above
    // the sine.
    unsigned top;     // expected top
  } cases[] = {
      {"FSIN", 0xfe, 0.5, 9.0, 0.47942553860420301, 9.0, 6},
      {"FCOS", 0xff, 0.5, 9.0, 0.87758256189037276, 9.0, 6},
      {"FPTAN", 0xf2, 0.5, 9.0, 1.0, 0.54630248984379048, 5},
      {"FSINCOS", 0xfb, 0.5, 9.0, 0.87758256189037276, 0.47942553860420301, 5},
      {"FSINCOS 0", 0xfb, 0.0, 9.0, 1.0, 0.0, 5},
      {"FPATAN", 0xf3, 1.0, 1.0, 0.78539816339744828, 0.0, 7},
      {"FPATAN quadrant", 0xf3, -1.0, 1.0, 2.3561944901923448, 0.0, 7},
      {"FYL2X", 0xf1, 8.0, 3.0, 9.0, 0.0, 7},
      {"FYL2XP1", 0xf9, 0.5, 2.0, 1.1699250014423124, 0.0, 7},
      {"F2XM1", 0xf0, 0.5, 9.0, 0.41421356237309515, 9.0, 6},
      {"F2XM1 -1", 0xf0, -1.0, 9.0, -0.5, 9.0, 6},
      {"FSQRT", 0xfa, 2.0, 9.0, 1.4142135623730951, 9.0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reg(0xdb, 0xe3);
    Push2(c.st0, c.st1);
    // C2 is set beforehand so that the check at the end proves the four trigonometric instructions
    // clear it.
    fpu.status_word |= 0x0400;
    Reg(0xd9, c.modrm);
    EXPECT_LE(Ulps(St(0), c.r0), 2) << St(0) << " vs " << c.r0;
    // After a pop ST(1) holds no result, so the 0.0 in those rows is only filler and is not
    // compared.
    if (c.top != 7) {
      EXPECT_LE(Ulps(St(1), c.r1), 2) << St(1) << " vs " << c.r1;
    }
    EXPECT_EQ((StatusWord() >> 11) & 7, c.top);
    if (c.modrm == 0xfe || c.modrm == 0xff || c.modrm == 0xf2 || c.modrm == 0xfb) {
      EXPECT_EQ(StatusWord() & 0x0400, 0);  // C2: always in range
    }
  }
}
