// Inline forms of the x87 routines the escape dispatchers run most: the
// stack push, the eight-byte memory accesses and the arithmetic on a
// register and an operand. fpu.cpp, fpu_ops.cpp and fpu_formats.cpp share
// them, so the dispatchers' fast paths and the out-of-line routines the
// recompiler calls compute the same.
#pragma once

#include <bit>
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
    fpu.status_word |= FPU_SW_IE | FPU_SW_SF | FPU_SW_C1;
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
template <FpuArith op> DEC_INLINE void FpuApply(double& dst, double src) {
  if constexpr (op == FpuArith::Add) dst = src + dst;
  else if constexpr (op == FpuArith::Mul) dst = src * dst;
  else if constexpr (op == FpuArith::Sub) dst = dst - src;
  else if constexpr (op == FpuArith::SubR) dst = src - dst;
  else if constexpr (op == FpuArith::Div) dst = dst / src;
  else dst = src / dst;
}

// The real formats' loads.
DEC_INLINE double FpuReadF32(LinearAddr addr) { return double(std::bit_cast<float>(mem_readd(addr))); }
DEC_INLINE double FpuReadF64(LinearAddr addr) { return std::bit_cast<double>(FpuReadQword(addr)); }
