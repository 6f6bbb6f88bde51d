// The string instructions of the switch decoders (DoString): MOVS, CMPS,
// STOS, LODS, SCAS, INS and OUTS with their REP forms. A REP instruction
// is cut at the end of the slice and resumed with the reduced count, so a
// 4G-element run never holds the host; CMPS and SCAS pay one count per
// element. Counts are kept in 64 bits and the cycle counter is clamped.
#pragma once

#include <algorithm>
#include <cstring>

#include "cpu/alu.h"
#include "cpu/decode_state.h"
#include "cpu/instructions_move.h"

namespace decoder {

enum STRING_OP {
  R_OUTSB, R_OUTSW, R_OUTSD,
  R_INSB, R_INSW, R_INSD,
  R_MOVSB, R_MOVSW, R_MOVSD,
  R_LODSB, R_LODSW, R_LODSD,
  R_STOSB, R_STOSW, R_STOSD,
  R_SCASB, R_SCASW, R_SCASD,
  R_CMPSB, R_CMPSW, R_CMPSD,
};

// The lowest value a comparing string instruction may leave in CPU_Cycles.
constexpr int64_t kStringCyclesFloor = -(int64_t(1) << 30);

enum class StrKind { Outs, Ins, Movs, Lods, Stos, Scas, Cmps };
constexpr StrKind KindOf(STRING_OP op) { return StrKind(unsigned(op) / 3); }

// A forward run of MOVS or STOS inside one page on each side, done in
// bulk through the host pointers; false when the run needs the element
// path (handler pages, backward step, a page end inside an element, or a
// MOVS whose destination lies inside the source ahead of it, as in the
// DI = SI + 1 fill idiom).
template <class T, StrKind kKind> inline bool BulkRun(uint64_t& count, uint32_t& si, uint32_t& di, uint32_t mask,
                                                     uint32_t src_base, uint32_t dst_base) {
  const uint32_t s_lin = src_base + si, d_lin = dst_base + di;
  uint64_t n = count;
  n = std::min<uint64_t>(n, (mask - std::max(si, di)) / sizeof(T) + 1);  // no index wrap inside
  n = std::min<uint64_t>(n, (4096 - (d_lin & 0xfff)) / sizeof(T));
  if (kKind == StrKind::Movs) n = std::min<uint64_t>(n, (4096 - (s_lin & 0xfff)) / sizeof(T));
  if (n == 0) return false;
  const uint64_t bytes = n * sizeof(T);
  const HostPt wp = paging.tlb.write[d_lin >> 12];
  if (!wp) return false;
  const HostPt dp = tlb_host(wp, d_lin);
  if constexpr (kKind == StrKind::Movs) {
    const HostPt rp = paging.tlb.read[s_lin >> 12];
    if (!rp) return false;
    const HostPt sp = tlb_host(rp, s_lin);
    if (dp > sp && dp < sp + bytes) return false;
    std::memmove(dp, sp, bytes);
    si = uint32_t((si + bytes) & mask);
  } else {
    const T v = *RegOf<T>(0);
    if constexpr (sizeof(T) == 1) std::memset(dp, v, bytes);
    else for (uint64_t i = 0; i < n; i++) std::memcpy(dp + i * sizeof(T), &v, sizeof(T));
  }
  di = uint32_t((di + bytes) & mask);
  count -= n;
  return true;
}

template <class T, StrKind kKind>
inline void StringLoop(uint32_t mask, uint32_t src_base, uint64_t& count, uint32_t& si, uint32_t& di) {
  const uint32_t dst_base = Segs.base[es];
  const int32_t step = int32_t(cpu.string_step) * int32_t(sizeof(T));
  while (count > 0) {
    if constexpr (kKind == StrKind::Movs || kKind == StrKind::Stos) {
      if (step > 0 && count > 1 && BulkRun<T, kKind>(count, si, di, mask, src_base, dst_base)) continue;
    }
    if constexpr (kKind == StrKind::Outs) {
      PortWrite<T>(reg_dx, mem_read<T>(src_base + si));
      si = (si + step) & mask;
    } else if constexpr (kKind == StrKind::Ins) {
      mem_write<T>(dst_base + di, PortRead<T>(reg_dx));
      di = (di + step) & mask;
    } else if constexpr (kKind == StrKind::Movs) {
      mem_write<T>(dst_base + di, mem_read<T>(src_base + si));
      si = (si + step) & mask;
      di = (di + step) & mask;
    } else if constexpr (kKind == StrKind::Lods) {
      *RegOf<T>(0) = mem_read<T>(src_base + si);
      si = (si + step) & mask;
    } else if constexpr (kKind == StrKind::Stos) {
      mem_write<T>(dst_base + di, *RegOf<T>(0));
      di = (di + step) & mask;
    }
    count--;
  }
}

// SCAS and CMPS: one count per element; stops when (a != b) == rep_zf,
// and then returns true.
template <class T, StrKind kKind>
inline bool CompareLoop(uint32_t mask, uint32_t src_base, bool stop_unequal, uint64_t& count, uint32_t& si,
                        uint32_t& di, int64_t& cycles) {
  const uint32_t dst_base = Segs.base[es];
  const int32_t step = int32_t(cpu.string_step) * int32_t(sizeof(T));
  while (count > 0) {
    cycles--;
    T a;
    if constexpr (kKind == StrKind::Cmps) {
      a = mem_read<T>(src_base + si);
      si = (si + step) & mask;
    } else {
      a = *RegOf<T>(0);
    }
    const T b = mem_read<T>(dst_base + di);
    di = (di + step) & mask;
    count--;
    alu::arith<alu::Op::CMP, T>(a, b);
    if ((a != b) == stop_unequal) return true;
  }
  return false;
}

// One execution of a string instruction; true when it was cut at the end
// of the slice and must resume at its first byte. kSliceEndCharged: a REP
// that runs as the slice's last count pays that count (the switch
// decoders); without it a REP always hands its own count back (the full
// decoder).
template <class T, StrKind kind, bool kSliceEndCharged>
bool StringRun(uint32_t mask, uint32_t src_base, bool rep, bool rep_zf) {
  constexpr bool comparing = kind == StrKind::Scas || kind == StrKind::Cmps;
  uint32_t si = reg_esi & mask, di = reg_edi & mask;
  uint64_t count = 1, count_left = 0;
  bool cut = false;
  if (rep && (reg_ecx & mask) == 0) {
    count = 0;
    if (!kSliceEndCharged || CPU_Cycles > 0) GiveBackUnit();  // nothing to do
  } else if (rep) {
    count = reg_ecx & mask;
    CPU_Cycles++;  // the elements are charged instead of the instruction
    const int64_t cycles = CPU_Cycles;
    if (int64_t(count) > cycles) {
      count_left = count - uint64_t(cycles);
      count = uint64_t(cycles);
      if (!comparing) CPU_Cycles = 0;
      cut = true;
    } else if (kSliceEndCharged && count <= 1 && cycles <= 1) {
      CPU_Cycles--;
    } else if (!comparing) {
      CPU_Cycles = int32_t(cycles - int64_t(count));
    }
  }
  if constexpr (comparing) {
    int64_t cycles = CPU_Cycles;
    // A comparison that stops in the cut part ends the instruction.
    if (CompareLoop<T, kind>(mask, src_base, rep_zf, count, si, di, cycles)) cut = false;
    CPU_Cycles = int32_t(std::max(cycles, kStringCyclesFloor));
  } else {
    StringLoop<T, kind>(mask, src_base, count, si, di);
  }
  reg_esi = (reg_esi & ~mask) | (si & mask);
  reg_edi = (reg_edi & ~mask) | (di & mask);
  if (rep) reg_ecx = (reg_ecx & ~mask) | (uint32_t(count + count_left) & mask);
  return cut;
}

template <class T, STRING_OP kOp, class D> DEC_INLINE Flow DoString(D& d) {
  if (StringRun<T, KindOf(kOp), true>(d.AddrMask(), d.DataBase(), d.Rep(), D::rep_zf))
    d.code_addr = D::Policy::Begin();  // resume at the first prefix
  return Flow::Next;
}

// INS and OUTS make the I/O permission check once, before any element.
template <class T, STRING_OP kOp, class D> DEC_INLINE Flow DoPortString(D& d) {
  if (CPU_IO_Exception(reg_dx, sizeof(T))) return PendingFault();
  return DoString<T, kOp>(d);
}

}  // namespace decoder
