// The prefetch-queue decoder: the switch decoder template with every code
// byte taken from the prefetch queue (prefetch_queue.h), so code that
// rewrites bytes just ahead of itself runs the old bytes as a 386 or 486
// does. Control transfers and the whole 0Fh map drop the queue: the next
// instruction refills it from its own address.
#include <array>
#include <cstring>

#include "cpu/decoder_template.h"
#include "cpu/opcode_table.h"
#include "cpu/prefetch_queue.h"

namespace {

// One-byte opcodes after which the queue is dropped (the opcode table's
// column: Jcc, CALL, RET, ENTER, LEAVE, INT, IRET, LOOP, JCXZ, JMP and
// group FFh).
constexpr std::array<bool, 256> kDropsQueue = [] {
  std::array<bool, 256> t{};
  for (const opcodes::Row& r : opcodes::kRows)
    if (r.index < 0x100 && r.Has(opcodes::kDropsQueue)) t[r.index] = true;
  return t;
}();

static_assert([] {
  for (const opcodes::Row& r : opcodes::kRows)
    if (r.form == opcodes::Form::Prefix && r.Has(opcodes::kDropsQueue)) return false;
  return true;
}(), "pq_drop below relies on no prefix dropping the queue");

// Listed opcodes whose handlers end, whatever they do, in a near
// transfer or in passing over a Jcc's displacement (near Jcc, LOOPcc,
// JCXZ, CALL, JMP, RET; the 0Fh map's Jcc at 100h up): those handlers
// fill or drop the queue themselves at that end (FillForNext), so their
// bytes leave pq_drop alone.
constexpr bool EndsInNearTransfer(unsigned op) {
  return (op >= 0x70 && op <= 0x7f) || (op >= 0xe0 && op <= 0xe3) || op == 0xe8 || op == 0xe9 || op == 0xeb ||
         op == 0xc2 || op == 0xc3 || (op >= 0x180 && op <= 0x18f);
}
static_assert([] {
  for (unsigned op = 0; op < 0x100; op++)
    if (EndsInNearTransfer(op) && !kDropsQueue[op]) return false;
  return true;
}(), "only listed opcodes fill the queue at their end");

// Set by the other listed opcode bytes and cleared when the next
// instruction starts and drops the queue, which is what setting and
// clearing it by every byte comes to: no prefix is listed, so the
// instruction's last byte decides.
// False on entry, so a listed instruction ending a slice keeps the queue
// for the next call.
bool pq_drop = false;

// A code address is the host address its byte has while queued: the
// queue's bias (pq_bytes - pq_start, one value while the window stays in
// the page of its start) plus the linear address, carried with the bias
// plus the CS base, which turns it into EIP. Fills and refills inside the
// page leave both as they are; one that takes the window to another page
// moves both by the change of the bias. Nothing else touches the queue
// while the decoder runs (the full decoder of nested runs has its own
// fetch), so the queue's record holds the rest.
struct PrefetchFetch {
  struct CodeAddr {
    uintptr_t p;         // bias + linear address
    uintptr_t eip_bias;  // bias + CS base
  };
  static constexpr CPU_Decoder* Run = &CPU_Core_Prefetch_Run;
  static constexpr CPU_Decoder* TrapRun = &CPU_Core_Prefetch_Trap_Run;

  DEC_INLINE static uintptr_t Bias() { return PQ_Bias(); }
  // Positions of the page outside the window hold stale bytes, so an
  // address outside it drops the queue: its first fetch would miss and
  // fill afresh there all the same.
  DEC_INLINE static void Locate(CodeAddr& a, uint32_t base, uint32_t linear) {
    const uint32_t off = uint32_t(linear - uint32_t(prefetch_queue.pq_start));
    if (off >= prefetch_queue.pq_avail) PQ_Drop();
    a.p = reinterpret_cast<uintptr_t>(prefetch_queue.pq_bytes) + off;
    a.eip_bias = a.p - uint32_t(linear - base);
  }
  DEC_INLINE static uint32_t Linear(const CodeAddr& a) { return uint32_t(a.p - Bias()); }

  DEC_INLINE static CodeAddr Begin() {
    CodeAddr a;
    Locate(a, Segs.base[cs], Segs.base[cs] + reg_eip);
    return a;
  }
  // The window size cannot change inside a call.
  DEC_INLINE static CodeAddr Enter() {
    pq_drop = false;
    PQ_Resize();
    return Begin();
  }
  // The end of a listed opcode that names where the next instruction
  // starts (a near transfer, or a Jcc passing over its displacement): the
  // queue is filled there at once when that instruction runs in this slice,
  // since nothing happens between here and its first fetch, which would
  // drop the queue and fill it there all the same; else it is dropped when
  // that instruction starts, as after every listed opcode.
  // The linear address comes from EIP and the CS base, not from the
  // queue's record: this fill's stores are then not in the chain that
  // leads to the next one.
  DEC_INLINE static void FillForNext(CodeAddr& a, uint32_t eip) {
    if (CPU_Cycles > 0) [[likely]] {
      if (uint8_t* const to = PQ_FillFromPage(uint32_t(Segs.base[cs] + eip))) [[likely]] {
        if (pq_drop) [[unlikely]] pq_drop = false;  // group FFh
        a.p = reinterpret_cast<uintptr_t>(to);
        a.eip_bias = a.p - eip;
        return;
      }
    }
    pq_drop = true;
  }
  // Only listed opcodes transfer or pass over code.
  DEC_INLINE static void JumpTo(CodeAddr& a, uint32_t eip) {
    a.p = a.eip_bias + eip;
    FillForNext(a, eip);
  }
  DEC_INLINE static void Skip(CodeAddr& a, unsigned n) {
    a.p += n;
    FillForNext(a, EipAt(a));
  }
  DEC_INLINE static uint32_t EipAt(const CodeAddr& a) { return uint32_t(a.p - a.eip_bias); }

  DEC_INLINE static void InstructionStart() {
    if (pq_drop) [[unlikely]] {
      pq_drop = false;
      PQ_Drop();
    }
  }
  // A listed byte, or any byte of the 0Fh map (the byte after a 0Fh,
  // whatever it is).
  template <unsigned kOp> DEC_INLINE static void Dispatched() {
    if constexpr (EndsInNearTransfer(kOp)) return;
    else if constexpr (kOp >= 0x100 || kDropsQueue[kOp]) pq_drop = true;
  }
  DEC_INLINE static void Refused(uint8_t opcode, Bitu state) {
    if ((state & decoder::DecodeState<PrefetchFetch>::kMap0F) || kDropsQueue[opcode]) pq_drop = true;
  }

  template <class T> DEC_INLINE static T Fetch(CodeAddr& a) {
    if (a.p + sizeof(T) < reinterpret_cast<uintptr_t>(prefetch_queue.pq_plain_end)) [[likely]] {
      T v;
      std::memcpy(&v, reinterpret_cast<const void*>(a.p), sizeof(T));
      a.p += sizeof(T);
      return v;
    }
    const PQ_Fetched f = PQ_FetchEdgeAt<T>(a.p);
    a.p += f.moved + sizeof(T);
    a.eip_bias += f.moved;
    return T(f.value);
  }
  DEC_INLINE static uint8_t Fetchb(CodeAddr& a) { return Fetch<uint8_t>(a); }
  DEC_INLINE static uint16_t Fetchw(CodeAddr& a) { return Fetch<uint16_t>(a); }
  DEC_INLINE static uint32_t Fetchd(CodeAddr& a) { return Fetch<uint32_t>(a); }
  // Reading ahead for the LOCK test leaves the queue as it is.
  static uint8_t Peekb(CodeAddr& a) {
    const uint8_t v = PQ_Peek(Linear(a));
    a.p++;
    return v;
  }
};

}  // namespace

Bits CPU_Core_Prefetch_Run() { return decoder::Run<PrefetchFetch>(); }
Bits CPU_Core_Prefetch_Trap_Run() { return decoder::TrapRun<PrefetchFetch>(); }
void CPU_Core_Prefetch_Init() {}
