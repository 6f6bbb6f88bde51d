// The normal decoder: the switch decoder template with code fetched
// through the paging translation cache, from the page it holds
// (HeldPageFetch in decode_state.h). Code bytes are read from guest memory
// on every fetch, so self-modifying code shows at once.
#include "cpu/decoder_template.h"
#include "machine/mem.h"

namespace {

struct NormalFetch : decoder::HeldPageFetch {
  static constexpr CPU_Decoder* Run = &CPU_Core_Normal_Run;
  static constexpr CPU_Decoder* TrapRun = &CPU_Core_Normal_Trap_Run;
};

}  // namespace

Bits CPU_Core_Normal_Run() { return decoder::Run<NormalFetch>(); }
Bits CPU_Core_Normal_Trap_Run() { return decoder::TrapRun<NormalFetch>(); }
void CPU_Core_Normal_Init() {}
