// The per-instruction decode state of the switch decoders, templated on a
// fetch policy. A policy P provides:
//   CodeAddr                          type of code_addr (linear address or host pointer)
//   CodeAddr CodeAt(uint32_t eip)     code_addr of CS:eip
//   CodeAddr Begin()                  code_addr of the instruction at CS:EIP
//   uint32_t EipAt(CodeAddr)          EIP for a code_addr
//   uint8_t/16/32 Fetchb/w/d(CodeAddr&)  read and advance
//   void InstructionStart()           called before an instruction's first fetch
//   void OpcodeFetched(uint8_t)       called after every opcode or prefix byte
//   CPU_Decoder* Run, *TrapRun         the decoder and its single-step wrapper
//   bool Takes(CodeAddr)              optional: false leaves the instruction
//                                     at that address to another instance
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/force_inline.h"
#include "cpu/modrm.h"
#include "machine/mem.h"

namespace decoder {

// How an instruction ended.
enum class Flow {
  Next,       // commit EIP, go on
  Jump,       // EIP already set (transfer, or fault raised), go on
  End,        // commit EIP, fold flags, end the slice
  EndJumped,  // EIP already set; fold flags, end the slice
  Callback,   // callback instruction: return its number
};

template <class P> struct DecodeState {
  using Policy = P;

  typename P::CodeAddr code_addr;
  // The segment of DS- and SS-relative operands: an override prefix names
  // one for both; without one they take DS and SS. The bases are read when
  // an address is formed.
  Bitu override_seg;
  Bitu op_index;
  bool addr32;
  bool rep;
  Bitu callback = 0;

  static constexpr Bitu kNoOverride = 8;

  // Kept between instructions: only F2h and F3h change it.
  static inline bool rep_zf = true;

  // Starts an instruction at code_addr start (the policy's Begin() for
  // CS:EIP, or where the previous instruction ended).
  DEC_INLINE void Begin(typename P::CodeAddr start) {
    P::InstructionStart();
    code_addr = start;
    op_index = cpu.code32 ? 0x200 : 0;
    addr32 = cpu.code32;
    rep = false;
    override_seg = kNoOverride;
  }

  DEC_INLINE Bitu DataSeg() const { return override_seg == kNoOverride ? Bitu(ds) : override_seg; }
  DEC_INLINE uint32_t DataBase() const { return Segs.base[DataSeg()]; }
  DEC_INLINE uint32_t StackBase() const { return Segs.base[override_seg == kNoOverride ? Bitu(ss) : override_seg]; }

  DEC_INLINE uint8_t Fetchb() { return P::Fetchb(code_addr); }
  DEC_INLINE int8_t Fetchbs() { return int8_t(P::Fetchb(code_addr)); }
  DEC_INLINE uint16_t Fetchw() { return P::Fetchw(code_addr); }
  DEC_INLINE int16_t Fetchws() { return int16_t(P::Fetchw(code_addr)); }
  DEC_INLINE uint32_t Fetchd() { return P::Fetchd(code_addr); }
  DEC_INLINE int32_t Fetchds() { return int32_t(P::Fetchd(code_addr)); }
  template <class T> DEC_INLINE T Fetch() {
    if constexpr (sizeof(T) == 1) return Fetchb();
    else if constexpr (sizeof(T) == 2) return Fetchw();
    else return Fetchd();
  }

  // EIP of the next byte to fetch; after the last fetch of an instruction
  // this is the address after the instruction.
  DEC_INLINE uint32_t Eip() const { return P::EipAt(code_addr); }
  DEC_INLINE void Commit() const { reg_eip = Eip(); }
  // A near transfer inside CS: the next instruction starts at eip, and
  // the normal end commits it.
  DEC_INLINE Flow JumpTo(uint32_t eip) {
    code_addr = P::CodeAt(eip);
    return Flow::Next;
  }

  DEC_INLINE void Override(SegNames seg) { override_seg = seg; }

  DEC_INLINE uint32_t AddrMask() const { return addr32 ? 0xffffffffu : 0xffffu; }

  // Effective address of a memory operand (ModRM below C0h), segment base
  // added; consumes SIB and displacement. EAOffset leaves the base out
  // (LEA).
  DEC_INLINE uint32_t EA(uint8_t rm) { return addr32 ? EA32<true>(rm) : EA16<true>(rm); }
  DEC_INLINE uint32_t EAOffset(uint8_t rm) { return addr32 ? EA32<false>(rm) : EA16<false>(rm); }

  // The linear address n bytes into the memory operand that rm named at a
  // (the selector of a far pointer, BOUND's upper bound). A real-mode or
  // virtual-8086 segment is 64 KB: with 16-bit addressing that offset
  // wraps inside it, as the effective-address sum does (a far pointer at
  // FFFEh takes its selector from offset 0000h, as on the 80286).
  DEC_INLINE uint32_t OperandPart(uint8_t rm, uint32_t a, uint32_t n) const {
    if (addr32 || (cpu.protected_mode && !(reg_flags & FLAG_VM))) return a + n;
    const unsigned r = rm & 7;
    const bool stack = r == 2 || r == 3 || (r == 6 && (rm >> 6) != 0);
    const uint32_t base = stack ? StackBase() : DataBase();
    return base + uint16_t(a - base + n);
  }

  template <bool kBase> DEC_INLINE uint32_t EA16(uint8_t rm) {
    const unsigned mod = rm >> 6;
    uint16_t off;
    bool stack = false;
    switch (rm & 7) {
      case 0: off = uint16_t(reg_bx + reg_si); break;
      case 1: off = uint16_t(reg_bx + reg_di); break;
      case 2: off = uint16_t(reg_bp + reg_si); stack = true; break;
      case 3: off = uint16_t(reg_bp + reg_di); stack = true; break;
      case 4: off = reg_si; break;
      case 5: off = reg_di; break;
      case 6:
        if (mod == 0) {
          off = Fetchw();
          return kBase ? DataBase() + off : off;
        }
        off = reg_bp;
        stack = true;
        break;
      default: off = reg_bx; break;
    }
    if (mod == 1) off = uint16_t(off + Fetchbs());
    else if (mod == 2) off = uint16_t(off + Fetchw());
    if (!kBase) return off;
    return (stack ? StackBase() : DataBase()) + off;
  }

  template <bool kBase> DEC_INLINE uint32_t EA32(uint8_t rm) {
    const unsigned mod = rm >> 6;
    uint32_t off;
    bool stack = false;
    switch (rm & 7) {
      case 4: {
        const uint8_t sib = Fetchb();
        const unsigned index = (sib >> 3) & 7;
        off = index == 4 ? 0 : (cpu_regs.regs[index].dword[0] << (sib >> 6));
        switch (sib & 7) {
          case 4: off += reg_esp; stack = true; break;
          case 5:
            if (mod == 0) off += Fetchd();
            else { off += reg_ebp; stack = true; }
            break;
          default: off += cpu_regs.regs[sib & 7].dword[0]; break;
        }
        break;
      }
      case 5:
        if (mod == 0) {
          off = Fetchd();
          return kBase ? DataBase() + off : off;
        }
        off = reg_ebp;
        stack = true;
        break;
      default: off = cpu_regs.regs[rm & 7].dword[0]; break;
    }
    if (mod == 1) off += uint32_t(int32_t(Fetchbs()));
    else if (mod == 2) off += Fetchd();
    if (!kBase) return off;
    return (stack ? StackBase() : DataBase()) + off;
  }

  // Data operands through the translation cache (machine/mem.h).
  template <class T> DEC_INLINE static T Read(uint32_t a) { return mem_read<T>(a); }
  template <class T> DEC_INLINE static void Write(uint32_t a, T v) { mem_write<T>(a, v); }

  // Stack (SS base, stack masks); the write comes first, so a fault during
  // it leaves ESP unchanged.
  template <class T> DEC_INLINE static void Push(T v) {
    const uint32_t mask = uint32_t(cpu.stack_mask);
    const uint32_t esp = (reg_esp & uint32_t(cpu.stack_upper_mask)) | ((reg_esp - sizeof(T)) & mask);
    Write<T>(Segs.base[ss] + (esp & mask), v);
    reg_esp = esp;
  }
  template <class T> DEC_INLINE static T Pop() {
    const uint32_t mask = uint32_t(cpu.stack_mask);
    const T v = Read<T>(Segs.base[ss] + (reg_esp & mask));
    reg_esp = (reg_esp & uint32_t(cpu.stack_upper_mask)) | ((reg_esp + sizeof(T)) & mask);
    return v;
  }
  // The bytes RET imm16 releases, within the stack's size: SP alone on a
  // 16-bit stack.
  DEC_INLINE static void Release(uint32_t bytes) {
    reg_esp = (reg_esp & uint32_t(cpu.stack_upper_mask)) | ((reg_esp + bytes) & uint32_t(cpu.stack_mask));
  }
};

// Code addressed by its linear address, CS base + EIP: the base of the
// policies that fetch through the translation cache or a prefetch queue.
struct LinearCode {
  using CodeAddr = uint32_t;
  DEC_INLINE static CodeAddr CodeAt(uint32_t eip) { return Segs.base[cs] + eip; }
  DEC_INLINE static CodeAddr Begin() { return CodeAt(reg_eip); }
  DEC_INLINE static uint32_t EipAt(CodeAddr a) { return a - Segs.base[cs]; }
  DEC_INLINE static void InstructionStart() {}
  DEC_INLINE static void OpcodeFetched(uint8_t) {}
};

// Code through the paging translation cache (host pointer, else the page's
// read handler; a word or dword crossing a page end is assembled from both
// pages), read afresh on every fetch.
struct CacheFetch : LinearCode {
  DEC_INLINE static uint8_t Fetchb(CodeAddr& a) {
    const uint8_t v = mem_readb(a);
    a += 1;
    return v;
  }
  DEC_INLINE static uint16_t Fetchw(CodeAddr& a) {
    const uint16_t v = mem_readw(a);
    a += 2;
    return v;
  }
  DEC_INLINE static uint32_t Fetchd(CodeAddr& a) {
    const uint32_t v = mem_readd(a);
    a += 4;
    return v;
  }
};

// Giving an instruction's count back: a stack-segment load does so that
// the instruction after it runs in the same slice, a REP with nothing to
// do because it did no work. Of two such instructions in a row the second
// keeps its count (the chip, too, holds interrupts off only after the
// first of a run of stack loads), so a run of them, which paging can make
// endless, still uses up the slice. The mark is CPU_Cycles as the next
// instruction finds it; each decoder call starts without one.
inline int64_t unit_given_back_at = INT64_MIN;
DEC_INLINE void ForgetGivenBackUnit() { unit_given_back_at = INT64_MIN; }
DEC_INLINE void GiveBackUnit() {
  if (int64_t(CPU_Cycles) == unit_given_back_at) return;
  unit_given_back_at = CPU_Cycles;
  CPU_Cycles++;
}

// Raise an exception at the instruction's start (EIP not yet committed).
DEC_INLINE Flow Fault(Bitu vector, Bitu error = 0) {
  CPU_Exception(vector, error);
  return Flow::Jump;
}
// Raise the fault a CPU routine prepared.
DEC_INLINE Flow PendingFault() { return Fault(cpu.pending_fault.which, cpu.pending_fault.error); }

// An operand named by the rm field: a register or a memory address.
template <class T, class D> struct EOperand {
  T* reg;
  uint32_t addr;
  DEC_INLINE EOperand(D& d, uint8_t rm) {
    if (rm >= 0xc0) {
      reg = ModRMEAReg<T>(rm);
      addr = 0;
    } else {
      reg = nullptr;
      addr = d.EA(rm);
    }
  }
  DEC_INLINE T Get() const { return reg ? *reg : D::template Read<T>(addr); }
  DEC_INLINE void Set(T v) const {
    if (reg) *reg = v;
    else D::template Write<T>(addr, v);
  }
};

}  // namespace decoder
