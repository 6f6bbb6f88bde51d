// The normal decoder: the switch decoder template with code fetched
// through the paging translation cache (host pointer, else the page's
// read handler; a word or dword crossing a page end is assembled from both
// pages). Code bytes are read afresh on every fetch, so self-modifying code
// shows at once.
#include "cpu/decoder_template.h"
#include "machine/mem.h"

namespace {

struct NormalFetch {
  using CodeAddr = uint32_t;
  static constexpr CPU_Decoder* Run = &CPU_Core_Normal_Run;
  static constexpr CPU_Decoder* TrapRun = &CPU_Core_Normal_Trap_Run;

  DEC_INLINE static CodeAddr CodeAt(uint32_t eip) { return Segs.base[cs] + eip; }
  DEC_INLINE static CodeAddr Begin() { return CodeAt(reg_eip); }
  DEC_INLINE static uint32_t EipAt(CodeAddr a) { return a - Segs.base[cs]; }
  DEC_INLINE static void InstructionStart() {}
  DEC_INLINE static void OpcodeFetched(uint8_t) {}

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

}  // namespace

Bits CPU_Core_Normal_Run() { return decoder::Run<NormalFetch>(); }
Bits CPU_Core_Normal_Trap_Run() { return decoder::TrapRun<NormalFetch>(); }
void CPU_Core_Normal_Init() {}
