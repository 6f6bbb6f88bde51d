// x87 operations on the register stack: arithmetic, comparison and
// classification, rounding, scaling, partial remainders, logarithm,
// exponential and trigonometric functions, constants and stack moves.
//
// Everything is host double arithmetic; invalid operands and overflows give
// the IEEE results silently. The basic arithmetic keeps the notes of
// values below the double's range (fpu.h) and raises DE for an 80-bit
// denormal operand; the other operations write fresh values without
// notes. The trigonometric functions use the host maths library without a
// range check, so C2 is always cleared.
// Conversions to integers never cast an out-of-range double: they clamp as
// FRNDINT does, and FPREM/FPREM1 reduce a quotient of 2^63 or more
// partially with C2 set, as the chip does for large exponent differences.
// Invalid remainder operands give the real indefinite (or the NaN operand),
// the chip's masked response.
#include <bit>
#include <cmath>
#include <utility>

#include "cpu/fpu.h"
#include "cpu/fpu_inline.h"

static inline double& ST0() { return fpu.regs[fpu.top]; }
static inline double& ST1() { return fpu.regs[FPU_STV(1)]; }

// The register written with a value computed anew: its notes go.
static inline double& Fresh(Bitu slot) {
  fpu.tags[slot] &= FPU_TAG_BITS;
  return fpu.regs[slot];
}
static inline double& FreshST0() { return Fresh(fpu.top); }
static inline double& FreshST1() { return Fresh(FPU_STV(1)); }

// ------------------------------------------------------------ arithmetic

template <FpuArith op> static void Arithmetic(Bitu st, Bitu other) {
  FpuArithmetic<op>(st, fpu.regs[other], fpu.tags[other]);
}

void FPU_FADD(Bitu st, Bitu other) { Arithmetic<FpuArith::Add>(st, other); }
void FPU_FMUL(Bitu st, Bitu other) { Arithmetic<FpuArith::Mul>(st, other); }
void FPU_FSUB(Bitu st, Bitu other) { Arithmetic<FpuArith::Sub>(st, other); }
void FPU_FSUBR(Bitu st, Bitu other) { Arithmetic<FpuArith::SubR>(st, other); }
void FPU_FDIV(Bitu st, Bitu other) { Arithmetic<FpuArith::Div>(st, other); }
void FPU_FDIVR(Bitu st, Bitu other) { Arithmetic<FpuArith::DivR>(st, other); }
void FPU_FADD_EA(Bitu st) { FPU_FADD(st, FPU_SCRATCH); }
void FPU_FMUL_EA(Bitu st) { FPU_FMUL(st, FPU_SCRATCH); }
void FPU_FSUB_EA(Bitu st) { FPU_FSUB(st, FPU_SCRATCH); }
void FPU_FSUBR_EA(Bitu st) { FPU_FSUBR(st, FPU_SCRATCH); }
void FPU_FDIV_EA(Bitu st) { FPU_FDIV(st, FPU_SCRATCH); }
void FPU_FDIVR_EA(Bitu st) { FPU_FDIVR(st, FPU_SCRATCH); }

// Whether the product a x b (or quotient a / b) is r exactly, for an r
// below the normal range: the operands' significands, in [0.5, 1), give
// the exact significand of the result or show that it takes more than 53
// bits; scaled back by the exponents it must be r's.
static bool ProductExact(double a, double b, double r) {
  if (a == 0.0 || b == 0.0 || !std::isfinite(a) || !std::isfinite(b)) return true;
  int ea, eb;
  const double ma = std::frexp(a, &ea), mb = std::frexp(b, &eb);
  const double m = ma * mb;
  return std::fma(ma, mb, -m) == 0.0 && std::ldexp(r, -(ea + eb)) == m;
}

static bool QuotientExact(double a, double b, double r) {
  if (a == 0.0 || b == 0.0 || !std::isfinite(a) || !std::isfinite(b)) return true;
  int ea, eb;
  const double ma = std::frexp(a, &ea), mb = std::frexp(b, &eb);
  const double m = ma / mb;
  return std::fma(m, mb, -ma) == 0.0 && std::ldexp(r, -(ea - eb)) == m;
}

void FpuArithmeticRare(FpuArith op, Bitu dst, uint32_t notes, double a, double b, double r) {
  if (notes & (FPU_NOTE_DENORMAL | FPU_NOTE_DENORMAL_OPERAND)) FPU_Raise(FPU_SW_DE);
  uint32_t result_notes = 0;
  if (FpuBelowNormal(r)) {
    // What the operands stood in for stays out of the double's reach.
    result_notes = notes & FPU_NOTES;
    bool exact = true;
    if (op == FpuArith::Mul) exact = ProductExact(a, b, r);
    else if (op == FpuArith::Div) exact = QuotientExact(a, b, r);
    else if (op == FpuArith::DivR) exact = QuotientExact(b, a, r);
    if (!exact) result_notes |= FPU_NOTE_INEXACT;
  }
  fpu.tags[dst] = (fpu.tags[dst] & FPU_TAG_BITS) | result_notes;
}

void FPU_FCHS() { ST0() = -ST0(); }
void FPU_FABS() { ST0() = std::fabs(ST0()); }
void FPU_FSQRT() { FreshST0() = std::sqrt(ST0()); }

// ---------------------------------------------------------- comparisons

void FPU_FCOM(Bitu st, Bitu other) {
  // Tag values 2 and 3 have bit 1 set.
  const uint32_t tags = fpu.tags[st] | fpu.tags[other];
  if (tags & (uint32_t(tag_special) | FPU_NOTE_DENORMAL)) [[unlikely]] {
    if (tags & FPU_NOTE_DENORMAL) FPU_Raise(FPU_SW_DE);
    if (tags & tag_special) {
      // Empty or special operands: unordered, ORed over the old bits.
      fpu.status_word |= FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C0;
      return;
    }
  }
  double a = fpu.regs[st], b = fpu.regs[other];
  uint16_t sw = fpu.status_word & ~(FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C0);
  // A NaN tagged valid compares as greater (no bit set).
  if (a < b) sw |= FPU_SW_C0;
  else if (a == b) sw |= FPU_SW_C3;
  fpu.status_word = sw;
}

void FPU_FUCOM(Bitu st, Bitu other) { FPU_FCOM(st, other); }
void FPU_FCOM_EA(Bitu st) { FPU_FCOM(st, FPU_SCRATCH); }

void FPU_FTST() {
  fpu.regs[FPU_SCRATCH] = 0.0;
  FPU_FCOM(fpu.top, FPU_SCRATCH);
}

void FPU_FXAM() {
  double x = ST0();
  uint16_t sw = fpu.status_word & ~(FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C1 | FPU_SW_C0);
  if (std::signbit(x)) sw |= FPU_SW_C1;
  if (fpu.tags[fpu.top] == tag_empty) sw |= FPU_SW_C3 | FPU_SW_C0;
  else if (x == 0.0) sw |= FPU_SW_C3;
  else sw |= FPU_SW_C2;  // infinities, NaNs and denormals too
  fpu.status_word = sw;
}

// ------------------------------------------------------------- rounding

// Nearest integer, ties to the even one; NaN and infinities unchanged.
static double RoundHalfEven(double x) {
  double f = std::floor(x);
  double d = x - f;
  if (d > 0.5) return f + 1.0;
  if (d == 0.5) return std::fmod(f, 2.0) != 0.0 ? f + 1.0 : f;
  return f;
}

double FPU_RoundByMode(double x) {
  switch (fpu.rounding) {
  case round_nearest: return RoundHalfEven(x);
  case round_down: return std::floor(x);
  case round_up: return std::ceil(x);
  default: return std::trunc(x);
  }
}

int64_t FPU_ClampToInt64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 0x1p63) return INT64_MAX;
  if (x < -0x1p63) return INT64_MIN;
  return int64_t(x);
}

void FPU_FRNDINT() {
  double x = ST0();
  double r = double(FPU_ClampToInt64(FPU_RoundByMode(x)));
  const bool lost = fpu.tags[fpu.top] & FPU_NOTE_INEXACT;
  FreshST0() = r;
  if (r != x || lost) FPU_Raise(FPU_SW_PE);
}

void FPU_FSCALE() {
  double t = ST1();
  if (std::isnan(t)) {
    FreshST0() = ST0() + t;
    return;
  }
  // Beyond 2^12 every double overflows or underflows alike; ldexp scales
  // exactly, so the result does not depend on the host's exp2.
  int64_t n = FPU_ClampToInt64(t);
  if (n > 4096) n = 4096;
  if (n < -4096) n = -4096;
  FreshST0() = std::ldexp(ST0(), int(n));
}

void FPU_FXTRACT() {
  double x = ST0();
  int e = int((std::bit_cast<uint64_t>(x) >> 52) & 0x7ff) - 1023;
  FreshST0() = double(e);
  if (FPU_PREP_PUSH()) ST0() = x / std::ldexp(1.0, e);
}

// ----------------------------------------------------- partial remainder

static void PartialRemainder(bool nearest) {
  double a = ST0(), b = ST1();
  FreshST0();
  uint16_t sw = fpu.status_word & ~(FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C1 | FPU_SW_C0);
  if (std::isnan(a) || std::isnan(b)) {
    ST0() = std::isnan(a) ? a : b;
  } else if (std::isinf(a) || b == 0.0) {
    ST0() = FPU_REAL_INDEFINITE;  // invalid operand, masked response
  } else if (std::isinf(b)) {
    // a itself, quotient 0
  } else {
    double q = a / b;
    if (std::fabs(q) < 0x1p63) {
      double qi = nearest ? RoundHalfEven(q) : std::trunc(q);
      ST0() = std::fma(-qi, b, a);
      // The condition bits take the low bits of the quotient's magnitude.
      uint64_t mag = uint64_t(FPU_ClampToInt64(std::fabs(qi)));
      if (mag & 4) sw |= FPU_SW_C0;
      if (mag & 2) sw |= FPU_SW_C3;
      if (mag & 1) sw |= FPU_SW_C1;
    } else {
      // Incomplete reduction, as the chip does for a large exponent
      // difference: take off an exact multiple of b x 2^32 (so the low
      // quotient bits survive) and report C2; the guest repeats while C2
      // is set, and the last step sees a quotient below 2^32.
      ST0() = std::fmod(a, std::ldexp(b, 32));
      sw |= FPU_SW_C2;
    }
  }
  fpu.status_word = sw;
}

void FPU_FPREM() { PartialRemainder(false); }
void FPU_FPREM1() { PartialRemainder(true); }

// ------------------------------------------------------- transcendental

// The double nearest ln 2.
static constexpr double LN2 = 0.6931471805599453;

void FPU_F2XM1() { FreshST0() = std::exp2(ST0()) - 1.0; }

void FPU_FYL2X() {
  FreshST1() = ST1() * (std::log(ST0()) / LN2);
  FPU_FPOP();
}

void FPU_FYL2XP1() {
  FreshST1() = ST1() * (std::log(ST0() + 1.0) / LN2);
  FPU_FPOP();
}

void FPU_FPTAN() {
  FreshST0() = std::tan(ST0());
  fpu.status_word &= ~FPU_SW_C2;
  if (FPU_PREP_PUSH()) ST0() = 1.0;
}

void FPU_FPATAN() {
  FreshST1() = std::atan2(ST1(), ST0());
  FPU_FPOP();
}

void FPU_FSIN() {
  FreshST0() = std::sin(ST0());
  fpu.status_word &= ~FPU_SW_C2;
}

void FPU_FCOS() {
  FreshST0() = std::cos(ST0());
  fpu.status_word &= ~FPU_SW_C2;
}

void FPU_FSINCOS() {
  double t = ST0();
  FreshST0() = std::sin(t);
  fpu.status_word &= ~FPU_SW_C2;
  if (FPU_PREP_PUSH()) ST0() = std::cos(t);
}

// ------------------------------------------------------------ constants

static void PushConstant(uint64_t bits) {
  if (FPU_PREP_PUSH()) ST0() = std::bit_cast<double>(bits);
}

void FPU_FLD1() { PushConstant(0x3ff0000000000000ull); }
void FPU_FLDL2T() { PushConstant(0x400a934f0979a371ull); }
void FPU_FLDL2E() { PushConstant(0x3ff71547652b82feull); }
void FPU_FLDPI() { PushConstant(0x400921fb54442d18ull); }
void FPU_FLDLG2() { PushConstant(0x3fd34413509f79ffull); }
void FPU_FLDLN2() { PushConstant(0x3fe62e42fefa39efull); }

void FPU_FLDZ() {
  if (FPU_PREP_PUSH()) {
    ST0() = 0.0;
    fpu.tags[fpu.top] = tag_zero;
  }
}

// ---------------------------------------------------------- stack moves

void FPU_FXCH(Bitu st, Bitu other) {
  std::swap(fpu.regs[st], fpu.regs[other]);
  std::swap(fpu.tags[st], fpu.tags[other]);
}

void FPU_FST(Bitu st, Bitu other) {
  fpu.regs[other] = fpu.regs[st];
  fpu.tags[other] = fpu.tags[st];
}

void FPU_FFREE(Bitu st) { fpu.tags[st] = tag_empty; }
void FPU_FINCSTP() { fpu.top = (fpu.top + 1) & 7; }
void FPU_FDECSTP() { fpu.top = (fpu.top - 1) & 7; }
void FPU_FNOP() {}
