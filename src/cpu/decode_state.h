// The per-instruction decode state of the switch decoders, templated on a
// fetch policy. A policy P provides:
//   CodeAddr                          type of code_addr (linear address, or host
//                                     address with what turns it into EIP)
//   CodeAddr Begin()                  code_addr of the instruction at CS:EIP
//   void JumpTo(CodeAddr&, uint32_t eip)  a near transfer inside CS
//   void Skip(CodeAddr&, unsigned n)  n code bytes passed over unread
//   uint32_t EipAt(const CodeAddr&)   EIP for a code_addr
//   uint8_t/16/32 Fetchb/w/d(CodeAddr&)  read and advance
//   void InstructionStart()           called before an instruction's first fetch
//   void Dispatched<op>()             called as the handler of each opcode or
//                                     prefix byte starts (op: the byte, plus
//                                     100h in the 0Fh map)
//   void Refused(uint8_t, Bitu)       called for a byte fetched past the prefix
//                                     limit, with the decode state word
//   CPU_Decoder* Run, *TrapRun         the decoder and its single-step wrapper
//   CodeAddr Enter()                  optional: Begin() at the start of a call
//   bool Takes(CodeAddr)              optional: false leaves the instruction
//                                     at that address to another instance
//   uint8_t Peekb(CodeAddr&)          optional: a read ahead that changes nothing
#pragma once

#include <cstdint>
#include <cstring>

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
  // The prefixes and sizes of the instruction, in one word so that the
  // whole state stays in a register:
  //   bits 0-9   the opcode index base: bit 8 the 0Fh map, bit 9 32-bit operands
  //   bit 10     32-bit addressing
  //   bit 11     a REP prefix (F2h or F3h)
  //   bits 12-14 the segment of DS-relative operands, XOR DS
  //   bits 15-17 the segment of SS-relative operands, XOR SS
  //   bits 18+   the prefix bytes so far
  // An override prefix names one segment for both; the bases are read
  // when an address is formed. An instruction starts with only the sizes
  // set (StartState), so its first byte's index is the state plus the byte.
  Bitu state;
  Bitu callback;  // set by the callback instruction

  static constexpr Bitu kMap0F = 0x100;
  static constexpr Bitu kOp32 = 0x200;
  static constexpr Bitu kAddr32 = 0x400;
  static constexpr Bitu kRep = 0x800;
  static constexpr unsigned kDataSegShift = 12;
  static constexpr unsigned kStackSegShift = 15;
  static constexpr Bitu kSegMask = Bitu(0x3f) << kDataSegShift;
  static constexpr Bitu kPrefixUnit = Bitu(1) << 18;

  // The state an instruction starts with in a code segment of that size.
  static constexpr Bitu StartState(bool code32) { return code32 ? kOp32 | kAddr32 : 0; }

  // Kept between instructions: only F2h and F3h change it.
  static inline bool rep_zf = true;

  // Starts an instruction at code_addr start (the policy's Begin() for
  // CS:EIP, or where the previous instruction ended) with a start state.
  DEC_INLINE void Begin(typename P::CodeAddr start, Bitu start_state) {
    P::InstructionStart();
    code_addr = start;
    state = start_state;
  }
  DEC_INLINE void Begin(typename P::CodeAddr start) { Begin(start, StartState(cpu.code32)); }

  DEC_INLINE Bitu OpIndex() const { return state & 0x3ff; }
  DEC_INLINE bool Op32() const { return (state & kOp32) != 0; }
  DEC_INLINE bool Addr32() const { return (state & kAddr32) != 0; }
  DEC_INLINE bool Rep() const { return (state & kRep) != 0; }
  DEC_INLINE void Map0F() { state |= kMap0F; }
  DEC_INLINE void SetOp32(bool on) { state = (state & ~kOp32) | (on ? kOp32 : 0); }
  DEC_INLINE void SetAddr32(bool on) { state = (state & ~kAddr32) | (on ? kAddr32 : 0); }
  DEC_INLINE void SetRep() { state |= kRep; }
  DEC_INLINE void Override(SegNames seg) {
    state = (state & ~kSegMask) | (Bitu(seg ^ ds) << kDataSegShift) | (Bitu(seg ^ ss) << kStackSegShift);
  }
  // Counts a prefix byte; true when the instruction has grown past the
  // chip's length limit.
  DEC_INLINE bool CountPrefix(unsigned limit) {
    state += kPrefixUnit;
    return state >= kPrefixUnit * (limit + 1);
  }

  DEC_INLINE Bitu DataSeg() const { return ((state >> kDataSegShift) & 7) ^ Bitu(ds); }
  DEC_INLINE uint32_t DataBase() const { return Segs.base[DataSeg()]; }
  DEC_INLINE uint32_t StackBase() const { return Segs.base[((state >> kStackSegShift) & 7) ^ Bitu(ss)]; }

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
    P::JumpTo(code_addr, eip);
    return Flow::Next;
  }
  // Passes over n code bytes without reading them.
  DEC_INLINE void Skip(unsigned n) { P::Skip(code_addr, n); }

  DEC_INLINE uint32_t AddrMask() const { return Addr32() ? 0xffffffffu : 0xffffu; }

  // Effective address of a memory operand (ModRM below C0h), segment base
  // added; consumes SIB and displacement. EAOffset leaves the base out
  // (LEA).
  DEC_INLINE uint32_t EA(uint8_t rm) { return Addr32() ? EA32<true>(rm) : EA16<true>(rm); }
  DEC_INLINE uint32_t EAOffset(uint8_t rm) { return Addr32() ? EA32<false>(rm) : EA16<false>(rm); }

  // The linear address n bytes into the memory operand that rm named at a
  // (the selector of a far pointer, BOUND's upper bound). A real-mode or
  // virtual-8086 segment is 64 KB: with 16-bit addressing that offset
  // wraps inside it, as the effective-address sum does (a far pointer at
  // FFFEh takes its selector from offset 0000h, as on the 80286).
  DEC_INLINE uint32_t OperandPart(uint8_t rm, uint32_t a, uint32_t n) const {
    if (Addr32() || (cpu.protected_mode && !(reg_flags & FLAG_VM))) return a + n;
    const unsigned r = rm & 7;
    const bool stack = r == 2 || r == 3 || (r == 6 && (rm >> 6) != 0);
    const uint32_t base = stack ? StackBase() : DataBase();
    return base + uint16_t(a - base + n);
  }

  template <bool kBase> DEC_INLINE uint32_t EA16(uint8_t rm) {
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
        if (rm < 0x40) {
          off = Fetchw();
          return kBase ? DataBase() + off : off;
        }
        off = reg_bp;
        stack = true;
        break;
      default: off = reg_bx; break;
    }
    if (rm >= 0x80) off = uint16_t(off + Fetchw());
    else if (rm >= 0x40) off = uint16_t(off + Fetchbs());
    if (!kBase) return off;
    return (stack ? StackBase() : DataBase()) + off;
  }

  // The base register r (after a SIB byte, its base field) picks the
  // segment: ESP and EBP address the stack. Base 5 without displacement
  // bits is a bare 32-bit displacement in the data segment instead.
  template <bool kBase> DEC_INLINE uint32_t EA32(uint8_t rm) {
    unsigned r = rm & 7;
    uint32_t off = 0;
    if (r == 4) {
      const uint8_t sib = Fetchb();
      const unsigned index = (sib >> 3) & 7;
      if (index != 4) off = cpu_regs.regs[index].dword[0] << (sib >> 6);
      r = sib & 7;
    }
    if (r == 5 && rm < 0x40) {
      off += Fetchd();
      return kBase ? DataBase() + off : off;
    }
    off += cpu_regs.regs[r].dword[0];
    if (rm >= 0x80) off += Fetchd();
    else if (rm >= 0x40) off += uint32_t(int32_t(Fetchbs()));
    if (!kBase) return off;
    return ((r & 6) == 4 ? StackBase() : DataBase()) + off;
  }

  // Data operands through the translation cache (machine/mem.h): the host
  // pointer case inline whatever the compiler's budget, the rest (a page
  // handler, an access across the page end) through the guest memory
  // functions, which test the same two things first.
  template <class T> DEC_INLINE static T Read(uint32_t a) {
    const HostPt p = paging.tlb.read[a >> 12];
    if (p && (a & 0xfff) <= MEM_PAGESIZE - sizeof(T)) [[likely]] {
      T v;
      std::memcpy(&v, tlb_host(p, a), sizeof(T));
      return v;
    }
    return mem_read<T>(a);
  }
  template <class T> DEC_INLINE static void Write(uint32_t a, T v) {
    const HostPt p = paging.tlb.write[a >> 12];
    if (p && (a & 0xfff) <= MEM_PAGESIZE - sizeof(T)) [[likely]] std::memcpy(tlb_host(p, a), &v, sizeof(T));
    else mem_write<T>(a, v);
  }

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
  DEC_INLINE static CodeAddr Begin() { return Segs.base[cs] + reg_eip; }
  DEC_INLINE static void JumpTo(CodeAddr& a, uint32_t eip) { a = Segs.base[cs] + eip; }
  DEC_INLINE static void Skip(CodeAddr& a, unsigned n) { a += n; }
  DEC_INLINE static uint32_t EipAt(CodeAddr a) { return a - Segs.base[cs]; }
  DEC_INLINE static void InstructionStart() {}
  template <unsigned> DEC_INLINE static void Dispatched() {}
  DEC_INLINE static void Refused(uint8_t, Bitu) {}
};

// Code through the paging translation cache (host pointer, else the page's
// read handler; a word or dword crossing a page end is assembled from both
// pages), read afresh on every fetch. The full decoder's fetch: it runs
// nested inside the others' instructions, so it holds no page.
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

// Code through the page of the translation cache that paging lets a
// decoder hold (PagingCodePage, machine/paging.h). A code address is a
// host address, the held page's biased read pointer (held_bias) plus the
// linear address, carried with minus the sum of that bias and the CS
// base, so that EIP is one addition away (a single LEA). Fetches inside
// the held page read host memory at once, which is what a read through
// the cache entry gives; the rest (a page change, a value across the
// page end, a page without host memory, a page paging let go of) takes
// the guest memory function and holds the page it lands on. held_bias changes only where the decoder's
// code address is formed anew, which sets both fields, so it is always
// the bias of that address: no other code holds a page (the full decoder,
// which runs nested inside instructions, fetches through the cache).
struct HeldPageFetch {
  struct CodeAddr {
    uintptr_t p;         // held_bias + linear address
    uintptr_t to_eip;    // -(held_bias + CS base): EIP is p + to_eip
  };
  // The held page's biased read pointer, as Hold found it.
  static inline uintptr_t held_bias = 0;

  // The first instruction of a decoder call looks its page up afresh:
  // native code between calls may have changed any cache entry.
  DEC_INLINE static CodeAddr Enter() {
    paging_code_page.end = 0;
    return Begin();
  }
  DEC_INLINE static CodeAddr Begin() {
    const uint32_t base = Segs.base[cs];
    CodeAddr a;
    Locate(a, base, base + reg_eip);
    return a;
  }
  // A target inside the held page is held_bias + CS base + eip as it
  // stands (a sum past 4 GB lands outside the page, so the linear wrap
  // goes through Locate).
  DEC_INLINE static void JumpTo(CodeAddr& a, uint32_t eip) {
    const uintptr_t p = uintptr_t(eip) - a.to_eip;
    if (paging_code_page.end - 1 - p < MEM_PAGESIZE) [[likely]] {
      a.p = p;
      return;
    }
    const uint32_t base = uint32_t(0 - a.to_eip - held_bias);
    Locate(a, base, base + eip);
  }
  DEC_INLINE static void Skip(CodeAddr& a, unsigned n) { a.p += n; }
  DEC_INLINE static uint32_t EipAt(const CodeAddr& a) { return uint32_t(a.p + a.to_eip); }
  DEC_INLINE static void InstructionStart() {}
  template <unsigned> DEC_INLINE static void Dispatched() {}
  DEC_INLINE static void Refused(uint8_t, Bitu) {}

  // Points a at linear in a code segment at base, holding the page unless
  // it is held.
  DEC_INLINE static void Locate(CodeAddr& a, uint32_t base, uint32_t linear) {
    if ((linear >> 12) != paging_code_page.lin_page || !paging_code_page.end) Hold(linear);
    a.to_eip = 0 - (held_bias + base);
    a.p = held_bias + linear;
  }
  // Holds the page of linear when the cache gives it a host pointer.
  [[gnu::noinline]] static void Hold(uint32_t linear) {
    const Bitu page = linear >> 12;
    paging_code_page.lin_page = page;
    const HostPt p = paging.tlb.read[page];
    if (!p) {
      paging_code_page.end = 0;
      return;
    }
    held_bias = reinterpret_cast<uintptr_t>(p);
    paging_code_page.end = held_bias + (uint64_t(page) << 12) + MEM_PAGESIZE;
  }

  template <class T> [[gnu::noinline]] static T FetchSlow(uint32_t linear) {
    if ((linear & 0xfff) <= MEM_PAGESIZE - sizeof(T) && paging.tlb.read[linear >> 12]) {
      Hold(linear);
      T v;
      std::memcpy(&v, reinterpret_cast<const void*>(held_bias + linear), sizeof(T));
      return v;
    }
    return mem_read<T>(linear);
  }
  template <class T> DEC_INLINE static T Fetch(CodeAddr& a) {
    if (a.p + sizeof(T) <= paging_code_page.end) [[likely]] {
      T v;
      std::memcpy(&v, reinterpret_cast<const void*>(a.p), sizeof(T));
      a.p += sizeof(T);
      return v;
    }
    const uintptr_t old_bias = held_bias;
    const uint32_t linear = uint32_t(a.p - old_bias);
    const T v = FetchSlow<T>(linear);
    a.to_eip -= held_bias - old_bias;
    a.p = held_bias + uint64_t(linear) + sizeof(T);
    return v;
  }
  DEC_INLINE static uint8_t Fetchb(CodeAddr& a) { return Fetch<uint8_t>(a); }
  DEC_INLINE static uint16_t Fetchw(CodeAddr& a) { return Fetch<uint16_t>(a); }
  DEC_INLINE static uint32_t Fetchd(CodeAddr& a) { return Fetch<uint32_t>(a); }
  // Reading ahead (the LOCK test) holds no page.
  static uint8_t Peekb(CodeAddr& a) { return mem_readb(uint32_t(a.p++ - held_bias)); }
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
