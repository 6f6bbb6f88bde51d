// Inline forms of the x87 routines the escape dispatchers run most: the
// stack push, the eight-byte memory accesses and the arithmetic on a
// register and an operand. fpu.cpp, fpu_ops.cpp and fpu_formats.cpp share
// them, so the dispatchers' fast paths and the out-of-line routines the
// recompiler calls compute the same.
#pragma once

#include <bit>
#include <cmath>
#include <cstring>

#include "cpu/force_inline.h"
#include "cpu/fpu.h"
#include "machine/mem.h"

// FPU_PREP_PUSH.
DEC_INLINE bool FpuPushSlot() {
  const uint32_t t = (fpu.top - 1) & 7;
  fpu.top = t;
  const bool free = fpu.tags[t] == tag_empty;
  if (!free) [[unlikely]] {
    // Stack overflow, answered as with the invalid-operation exception
    // masked: the flags record it and the slot takes the indefinite.
    FPU_Raise(FPU_SW_IE | FPU_SW_SF | FPU_SW_C1);
    fpu.regs[t] = FPU_REAL_INDEFINITE;
  }
  fpu.tags[t] = tag_valid;
  return free;
}

DEC_INLINE void FpuPop() {
  fpu.tags[fpu.top] = tag_empty;
  fpu.top = (fpu.top + 1) & 7;
}

// Two dwords, low first, for the accesses that cross a page or reach a
// handler.
uint64_t FpuReadQwordSplit(LinearAddr addr);
void FpuWriteQwordSplit(LinearAddr addr, uint64_t v);

// Inside one page of host memory an eight-byte access is one access.
DEC_INLINE uint64_t FpuReadQword(LinearAddr addr) {
  const HostPt p = paging.tlb.read[addr >> 12];
  if (p && (addr & 0xfff) <= MEM_PAGESIZE - 8) [[likely]] {
    uint64_t v;
    std::memcpy(&v, tlb_host(p, addr), 8);
    return v;
  }
  return FpuReadQwordSplit(addr);
}
DEC_INLINE void FpuWriteQword(LinearAddr addr, uint64_t v) {
  const HostPt p = paging.tlb.write[addr >> 12];
  if (p && (addr & 0xfff) <= MEM_PAGESIZE - 8) [[likely]] {
    std::memcpy(tlb_host(p, addr), &v, 8);
    return;
  }
  FpuWriteQwordSplit(addr, v);
}

// The six arithmetic operations on the register dst and the operand src,
// by the group of their ModRM reg field: FADD FMUL - - FSUB FSUBR FDIV
// FDIVR (the reversed forms compute src op dst).
enum class FpuArith : unsigned { Add = 0, Mul = 1, Sub = 4, SubR = 5, Div = 6, DivR = 7 };
template <FpuArith op> DEC_INLINE double FpuCompute(double dst, double src) {
  if constexpr (op == FpuArith::Add) return src + dst;
  else if constexpr (op == FpuArith::Mul) return src * dst;
  else if constexpr (op == FpuArith::Sub) return dst - src;
  else if constexpr (op == FpuArith::SubR) return src - dst;
  else if constexpr (op == FpuArith::Div) return dst / src;
  else return src / dst;
}

// A double's exponent field: zero for zeros and denormals.
inline constexpr uint64_t FPU_F64_EXPONENT = 0x7ff0000000000000ull;
DEC_INLINE bool FpuBelowNormal(double x) { return !(std::bit_cast<uint64_t>(x) & FPU_F64_EXPONENT); }

// FPU_NOTE_DENORMAL_OPERAND for a denormal 32- or 64-bit real, else 0.
DEC_INLINE uint32_t FpuOperandNotesF32(uint32_t bits) {
  return !(bits & 0x7f800000u) && (bits & 0x007fffffu) ? uint32_t(FPU_NOTE_DENORMAL_OPERAND) : 0u;
}
DEC_INLINE uint32_t FpuOperandNotesF64(uint64_t bits) {
  return !(bits & FPU_F64_EXPONENT) && (bits << 1) ? uint32_t(FPU_NOTE_DENORMAL_OPERAND) : 0u;
}

// The rare half of an arithmetic operation: an operand carries notes (or
// is a denormal memory operand), or a product or quotient fell below the
// double's normal range. Raises DE and leaves the result's notes in dst's
// tag. a was dst's value, b the operand, r the result (already in dst).
void FpuArithmeticRare(FpuArith op, Bitu dst, uint32_t notes, double a, double b, double r);

// dst = dst op src. src_notes: the tag of the register src came from, or
// the operand notes of a memory operand. A sum or difference below the
// normal range is exact (the double's range ends in denormals), so only
// products and quotients are looked at for a lost result.
template <FpuArith op> DEC_INLINE void FpuArithmetic(Bitu dst, double src, uint32_t src_notes) {
  const double a = fpu.regs[dst];
  const double r = FpuCompute<op>(a, src);
  fpu.regs[dst] = r;
  const uint32_t notes = (fpu.tags[dst] | src_notes) & (FPU_NOTES | FPU_NOTE_DENORMAL_OPERAND);
  constexpr bool scales = op == FpuArith::Mul || op == FpuArith::Div || op == FpuArith::DivR;
  if (notes || (scales && FpuBelowNormal(r))) [[unlikely]] FpuArithmeticRare(op, dst, notes, a, src, r);
}

DEC_INLINE double FpuF32(uint32_t bits) { return double(std::bit_cast<float>(bits)); }

// FST m64 of ST(0), popping after it on request: the double's bits; a
// value below the normal range (or one that stands in for such a value)
// underflows. The rare half raises the flags and then pops, so the common
// path makes no call.
void FpuTinyStoreF64(uint64_t bits, bool pop);
DEC_INLINE void FpuStoreF64(LinearAddr addr, bool pop) {
  const uint64_t bits = std::bit_cast<uint64_t>(fpu.regs[fpu.top]);
  FpuWriteQword(addr, bits);
  if (!(bits & FPU_F64_EXPONENT)) [[unlikely]] return FpuTinyStoreF64(bits, pop);
  if (pop) FpuPop();
}
