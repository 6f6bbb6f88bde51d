// The simple decoder: the switch decoder template with code read straight
// from the RAM block at MemBase + linear address, without the translation
// cache (so without the A20 wrap, the EMS frame or device pages). Data goes
// through the translation cache as on the normal decoder.
//
// Departures from a bare MemBase + CS base + EIP read, which would let a
// guest reach host memory: the linear address wraps at 32 bits, and code
// bytes beyond the RAM block are read as the normal decoder reads them
// (translation cache, else the page handler). Two instances of the
// template share the work: one for instructions that lie wholly inside the
// block, with unchecked reads, and one with a bound on every fetch for the
// rest. With paging on the decoder never runs: it hands over to the normal
// decoder for good.
#include <cstring>

#include "cpu/decoder_template.h"

namespace {

// Host addresses one past the RAM block and of the last instruction start
// whose bytes all lie inside it; set at every decoder entry.
uintptr_t ram_end = 0;
uintptr_t fast_limit = 0;

struct SimpleCode {
  // MemBase + 32-bit linear address, with -(MemBase + CS base): EIP is
  // p + to_eip.
  struct CodeAddr {
    uintptr_t p;
    uintptr_t to_eip;
  };
  static constexpr CPU_Decoder* Run = &CPU_Core_Simple_Run;
  static constexpr CPU_Decoder* TrapRun = &CPU_Core_Simple_Trap_Run;

  DEC_INLINE static CodeAddr Begin() {
    const uintptr_t mem = reinterpret_cast<uintptr_t>(MemBase);
    return {mem + uint32_t(Segs.base[cs] + reg_eip), 0 - (mem + Segs.base[cs])};
  }
  DEC_INLINE static void JumpTo(CodeAddr& a, uint32_t eip) {
    const uintptr_t mem = reinterpret_cast<uintptr_t>(MemBase);
    a.p = mem + uint32_t(0 - a.to_eip - mem + eip);
  }
  DEC_INLINE static void Skip(CodeAddr& a, unsigned n) { a.p += n; }
  DEC_INLINE static uint32_t EipAt(const CodeAddr& a) { return uint32_t(a.p + a.to_eip); }
  DEC_INLINE static void InstructionStart() {}
  template <unsigned> DEC_INLINE static void Dispatched() {}
  DEC_INLINE static void Refused(uint8_t, Bitu) {}
};

// Instructions wholly inside the RAM block: plain reads.
struct InsideRam : SimpleCode {
  DEC_INLINE static bool Takes(const CodeAddr& a) { return a.p <= fast_limit; }
  template <class T> DEC_INLINE static T Fetch(CodeAddr& a) {
    T v;
    std::memcpy(&v, reinterpret_cast<const void*>(a.p), sizeof(T));
    a.p += sizeof(T);
    return v;
  }
  DEC_INLINE static uint8_t Fetchb(CodeAddr& a) { return Fetch<uint8_t>(a); }
  DEC_INLINE static uint16_t Fetchw(CodeAddr& a) { return Fetch<uint16_t>(a); }
  DEC_INLINE static uint32_t Fetchd(CodeAddr& a) { return Fetch<uint32_t>(a); }
};

// Instructions near the end of the block, past it or past 4 GB: every
// fetch is bounded, and bytes outside the block come one at a time
// through the translation cache (linear address wrapped at 32 bits).
struct NearRamEnd : SimpleCode {
  DEC_INLINE static bool Takes(const CodeAddr& a) { return a.p > fast_limit; }
  template <class T> [[gnu::noinline]] static T FetchOutside(uintptr_t a) {
    const uint32_t linear = uint32_t(a - reinterpret_cast<uintptr_t>(MemBase));
    const uint32_t ram_bytes = uint32_t(ram_end - reinterpret_cast<uintptr_t>(MemBase));
    T v = 0;
    for (unsigned i = 0; i < sizeof(T); i++) {
      const uint32_t at = linear + i;
      const uint8_t b = at < ram_bytes ? MemBase[at] : mem_readb(at);
      v = T(v | T(b) << (8 * i));
    }
    return v;
  }
  template <class T> static T Fetch(CodeAddr& a) {
    T v;
    if (a.p <= ram_end - sizeof(T)) std::memcpy(&v, reinterpret_cast<const void*>(a.p), sizeof(T));
    else v = FetchOutside<T>(a.p);
    a.p += sizeof(T);
    return v;
  }
  static uint8_t Fetchb(CodeAddr& a) { return Fetch<uint8_t>(a); }
  static uint16_t Fetchw(CodeAddr& a) { return Fetch<uint16_t>(a); }
  static uint32_t Fetchd(CodeAddr& a) { return Fetch<uint32_t>(a); }
};

}  // namespace

Bits CPU_Core_Simple_Run() {
  if (paging.enabled) {
    if (cpudecoder == &CPU_Core_Simple_Run) cpudecoder = &CPU_Core_Normal_Run;
    return CPU_Core_Normal_Run();
  }
  ram_end = reinterpret_cast<uintptr_t>(MemBase) + MEM_TotalPages() * MEM_PAGESIZE;
  fast_limit = ram_end - decoder::kMaxInstructionBytes;
  for (;;) {
    Bits ret = decoder::Run<InsideRam>();
    if (ret == decoder::kRunElsewhere) ret = decoder::Run<NearRamEnd>();
    if (ret != decoder::kRunElsewhere) return ret;
  }
}

Bits CPU_Core_Simple_Trap_Run() {
  if (paging.enabled) {
    if (cpudecoder == &CPU_Core_Simple_Trap_Run) cpudecoder = &CPU_Core_Normal_Trap_Run;
    return CPU_Core_Normal_Trap_Run();
  }
  const Bits ret = decoder::TrapRun<SimpleCode>();
  // The stepped instruction may have switched paging on.
  if (paging.enabled && cpudecoder == &CPU_Core_Simple_Run) cpudecoder = &CPU_Core_Normal_Run;
  return ret;
}

void CPU_Core_Simple_Init() {}
