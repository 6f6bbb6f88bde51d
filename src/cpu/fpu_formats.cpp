// x87 memory formats: 32-, 64- and 80-bit reals, 16-, 32- and 64-bit
// integers, 18-digit packed BCD, and the environment and full-state images
// of FNSTENV/FLDENV and FNSAVE/FRSTOR (14/94 bytes for 16-bit code
// segments, 28/108 bytes for 32-bit ones).
//
// Departures from the chip: 80-bit values are squeezed into doubles. The
// load drops the significand's low 11 bits, rounds values below the
// double's normal range by the rounding mode into denormals or zero (with
// the notes of fpu.h for what was lost), keeps the low ten bits of the
// unbiased exponent of values above it (they wrap) and turns every
// exponent-7FFFh form but infinity into a finite number; the store writes
// infinities and NaNs with exponent 43FFh. The environment's instruction
// and operand pointers are never written.
//
// Flags: DE for denormal 32- and 64-bit operands; UE and PE for stores
// that narrow a value, PE for integer and BCD stores that round; none for
// the 80-bit format, which holds every double.
#include <bit>
#include <cmath>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/fpu.h"
#include "cpu/fpu_inline.h"
#include "machine/mem.h"

static inline double& ST0() { return fpu.regs[fpu.top]; }

uint64_t FpuReadQwordSplit(LinearAddr addr) {
  uint64_t lo = mem_readd(addr);
  return lo | (uint64_t(mem_readd(addr + 4)) << 32);
}

void FpuWriteQwordSplit(LinearAddr addr, uint64_t v) {
  mem_writed(addr, uint32_t(v));
  mem_writed(addr + 4, uint32_t(v >> 32));
}

// ----------------------------------------------------------- 80-bit real

// A value below the double's normal range, sign x significand x 2^(e -
// 63), as the double the rounding mode gives (a denormal, zero or the
// smallest normal), with the notes of what it could not hold.
static double TinyFromF80(uint64_t sign, uint64_t mant, int32_t e, uint32_t& notes) {
  // In units of the smallest denormal, 2^-1074: mant >> shift.
  const int32_t shift = -1011 - e;
  uint64_t units = 0, rest;
  bool rest_is_half_or_more, rest_is_more_than_half;
  if (shift < 64) {
    units = mant >> shift;
    rest = mant & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    rest_is_half_or_more = rest >= half;
    rest_is_more_than_half = rest > half;
  } else {
    rest = mant;
    rest_is_half_or_more = shift == 64 && mant >= 0x8000000000000000ull;
    rest_is_more_than_half = shift == 64 && mant > 0x8000000000000000ull;
  }
  bool up = false;
  if (rest) {
    switch (fpu.rounding) {
    case round_nearest: up = rest_is_more_than_half || (rest_is_half_or_more && (units & 1)); break;
    case round_down: up = sign != 0; break;
    case round_up: up = sign == 0; break;
    default: break;
    }
    notes |= FPU_NOTE_INEXACT;
  }
  return std::bit_cast<double>(sign | (units + (up ? 1 : 0)));
}

// notes receives what the double could not hold (fpu.h).
static double ReadF80(LinearAddr addr, uint32_t& notes) {
  uint64_t mant = FpuReadQword(addr);
  uint16_t sign_exp = mem_readw(addr + 8);
  uint64_t sign = uint64_t(sign_exp >> 15) << 63;
  int32_t exp = sign_exp & 0x7fff;
  notes = 0;
  if (exp == 0x7fff && mant == 0x8000000000000000ull) return std::bit_cast<double>(sign | 0x7ff0000000000000ull);
  if (exp < 16383 - 1022) [[unlikely]] {
    if (!mant) return std::bit_cast<double>(sign);
    // Exponent 0 holds the denormals, scaled as exponent 1.
    if (!exp) notes |= FPU_NOTE_DENORMAL;
    return TinyFromF80(sign, mant, (exp ? exp : 1) - 16383, notes);
  }
  int32_t e = exp - 16383;
  uint64_t m = uint64_t(e < 0 ? -e : e) & 0x3ff;
  uint64_t field = e > 0 ? 1023 + m : 1023 - m;
  uint64_t fraction = (mant >> 11) & 0xfffffffffffffull;
  return std::bit_cast<double>(sign | (field << 52) | fraction);
}

// A denormal double becomes the normal 80-bit value it is.
static void WriteF80(LinearAddr addr, double value) {
  uint64_t b = std::bit_cast<uint64_t>(value);
  uint64_t mant = 0;
  uint16_t exp = 0;
  const uint64_t magnitude = b & 0x7fffffffffffffffull;
  if (magnitude >= 0x0010000000000000ull) {
    mant = (b << 11) | 0x8000000000000000ull;
    exp = uint16_t(((b >> 52) & 0x7ff) + 0x3c00);
  } else if (magnitude) {
    const int lead = std::countl_zero(magnitude);
    mant = magnitude << lead;
    exp = uint16_t(16383 + 63 - 1074 - lead);
  }
  FpuWriteQword(addr, mant);
  mem_writew(addr + 8, uint16_t(exp | ((b >> 48) & 0x8000)));
}

// A register loaded from an 80-bit real: the value and its notes.
static void LoadF80Into(LinearAddr addr, Bitu slot) {
  uint32_t notes;
  fpu.regs[slot] = ReadF80(addr, notes);
  if (fpu.tags[slot] != tag_empty) fpu.tags[slot] = (fpu.tags[slot] & FPU_TAG_BITS) | notes;
}

// ----------------------------------------------------------------- loads

static double ReadI16(LinearAddr addr) { return double(int16_t(mem_readw(addr))); }
static double ReadI32(LinearAddr addr) { return double(int32_t(mem_readd(addr))); }

// The real loads raise DE for a denormal operand.
void FPU_FLD_F32(LinearAddr addr, Bitu store_to) {
  const uint32_t bits = mem_readd(addr);
  fpu.regs[store_to] = FpuF32(bits);
  if (FpuOperandNotesF32(bits)) FPU_Raise(FPU_SW_DE);
}
void FPU_FLD_F32_EA(LinearAddr addr) { FPU_FLD_F32(addr, FPU_SCRATCH); }
void FPU_FLD_F64(LinearAddr addr, Bitu store_to) {
  const uint64_t bits = FpuReadQword(addr);
  fpu.regs[store_to] = std::bit_cast<double>(bits);
  if (FpuOperandNotesF64(bits)) FPU_Raise(FPU_SW_DE);
}
void FPU_FLD_F64_EA(LinearAddr addr) { FPU_FLD_F64(addr, FPU_SCRATCH); }
void FPU_FLD_F80(LinearAddr addr) { LoadF80Into(addr, fpu.top); }
void FPU_FLD_I16(LinearAddr addr, Bitu store_to) { fpu.regs[store_to] = ReadI16(addr); }
void FPU_FLD_I16_EA(LinearAddr addr) { fpu.regs[FPU_SCRATCH] = ReadI16(addr); }
void FPU_FLD_I32(LinearAddr addr, Bitu store_to) { fpu.regs[store_to] = ReadI32(addr); }
void FPU_FLD_I32_EA(LinearAddr addr) { fpu.regs[FPU_SCRATCH] = ReadI32(addr); }
void FPU_FLD_I64(LinearAddr addr, Bitu store_to) { fpu.regs[store_to] = double(int64_t(FpuReadQword(addr))); }

// Packed BCD: nibbles are not validated (A-F count 10-15), and the low
// nibble of the sign byte acts as a nineteenth digit.
void FPU_FBLD(LinearAddr addr, Bitu store_to) {
  uint64_t v = 0;
  uint64_t scale = 1;
  for (LinearAddr k = 0; k < 9; k++) {
    uint8_t b = mem_readb(addr + k);
    v += ((b & 0xf) + 10 * (b >> 4)) * scale;
    scale *= 100;
  }
  uint8_t top = mem_readb(addr + 9);
  double result = double(v) + double(uint64_t(top & 0xf) * 1000000000000000000ull);
  fpu.regs[store_to] = (top & 0x80) ? -result : result;
}

// ---------------------------------------------------------------- stores

void FpuTinyStoreF64(uint64_t bits, bool pop) {
  if (fpu.tags[fpu.top] & FPU_NOTES) FPU_RaiseUnderflow(true);
  else if (bits << 1) FPU_RaiseUnderflow(false);  // a denormal, held exactly
  if (pop) FpuPop();
}

// x rounded to a single's 24 bits with an unbounded exponent, which
// decides whether a store to m32 is tiny.
static double RoundToSingleSignificand(double x) {
  int e;
  const double m = std::frexp(x, &e);
  return std::ldexp(std::nearbyint(std::ldexp(m, 24)), e - 24);
}

// The rare half of FST m32: the narrowed value f of x lost bits, or is
// zero or denormal.
static void NarrowToSingleFlags(double x, float f, uint32_t tag) {
  if (std::isnan(x)) return;
  const uint32_t notes = tag & FPU_NOTES;
  const bool inexact = double(f) != x || (notes & FPU_NOTE_INEXACT);
  const bool tiny = notes || (x != 0.0 && std::fabs(RoundToSingleSignificand(x)) < 0x1p-126);
  if (tiny) FPU_RaiseUnderflow(inexact);
  else if (inexact) FPU_Raise(FPU_SW_PE);
}

void FPU_FST_F32(LinearAddr addr) {
  const double x = ST0();
  const float f = float(x);
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t tag = fpu.tags[fpu.top];
  mem_writed(addr, bits);
  if (double(f) != x || !(bits & 0x7f800000u)) [[unlikely]] NarrowToSingleFlags(x, f, tag);
}
void FPU_FST_F64(LinearAddr addr) { FpuStoreF64(addr, false); }
void FPU_FST_F80(LinearAddr addr) { WriteF80(addr, ST0()); }

// ST(0) rounded by the rounding mode as a bits-wide integer; out of range
// and NaN give the integer indefinite (the lowest value of the width). A
// value that was rounded raises PE.
template <int bits>
static uint64_t RoundedInteger() {
  constexpr double limit = double(uint64_t(1) << (bits - 1));
  const double x = ST0();
  double r = FPU_RoundByMode(x);
  if (r >= -limit && r < limit) {
    if (r != x) [[unlikely]] FPU_Raise(FPU_SW_PE);
    return uint64_t(int64_t(r));
  }
  return uint64_t(1) << (bits - 1);
}

void FPU_FST_I16(LinearAddr addr) { mem_writew(addr, uint16_t(RoundedInteger<16>())); }
void FPU_FST_I32(LinearAddr addr) { mem_writed(addr, uint32_t(RoundedInteger<32>())); }
void FPU_FST_I64(LinearAddr addr) { FpuWriteQword(addr, RoundedInteger<64>()); }

// Rounds the signed value (so round-down and round-up go the right way for
// negative values), then writes the magnitude's 18 digits; NaN and
// magnitudes of 10^18 and above give the BCD indefinite.
void FPU_FBST(LinearAddr addr) {
  double x = ST0();
  mem_writeb(addr + 9, std::signbit(x) ? 0x80 : 0x00);
  double r = std::fabs(FPU_RoundByMode(x));
  if (!(r < 1e18)) {
    mem_writed(addr, 0);
    mem_writed(addr + 4, 0xc0000000);
    mem_writew(addr + 8, 0xffff);
    return;
  }
  if (r != std::fabs(x)) FPU_Raise(FPU_SW_PE);
  uint64_t v = uint64_t(r);
  for (LinearAddr k = 0; k < 9; k++) {
    uint8_t low = uint8_t(v % 10);
    v /= 10;
    uint8_t high = uint8_t(v % 10);
    v /= 10;
    mem_writeb(addr + k, uint8_t(low | (high << 4)));
  }
}

// ----------------------------------------------------------- environment

void FPU_FSTENV(LinearAddr addr) {
  FPU_SET_TOP(fpu.top);
  if (cpu.code32) {
    mem_writed(addr + 0, fpu.control_word);
    mem_writed(addr + 4, fpu.status_word);
    mem_writed(addr + 8, FPU_GetTag());
  } else {
    mem_writew(addr + 0, fpu.control_word);
    mem_writew(addr + 2, fpu.status_word);
    mem_writew(addr + 4, FPU_GetTag());
  }
}

void FPU_FLDENV(LinearAddr addr) {
  uint16_t control, status, tag;
  if (cpu.code32) {
    control = uint16_t(mem_readd(addr + 0));
    status = uint16_t(mem_readd(addr + 4));
    tag = uint16_t(mem_readd(addr + 8));
  } else {
    control = mem_readw(addr + 0);
    status = mem_readw(addr + 2);
    tag = mem_readw(addr + 4);
  }
  FPU_SetTag(tag);
  FPU_SetCW(control);
  fpu.status_word = status;
  fpu.top = (status >> 11) & 7;
}

// The registers follow the environment, ST(0) first.
static LinearAddr RegisterImage(LinearAddr addr) { return addr + (cpu.code32 ? 28 : 14); }

void FPU_FSAVE(LinearAddr addr) {
  FPU_FSTENV(addr);
  LinearAddr regs = RegisterImage(addr);
  for (Bitu k = 0; k < 8; k++) WriteF80(regs + LinearAddr(10 * k), fpu.regs[FPU_STV(k)]);
  FPU_FINIT();
}

void FPU_FRSTOR(LinearAddr addr) {
  FPU_FLDENV(addr);
  LinearAddr regs = RegisterImage(addr);
  for (Bitu k = 0; k < 8; k++) LoadF80Into(regs + LinearAddr(10 * k), FPU_STV(k));
}
