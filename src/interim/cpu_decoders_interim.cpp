// Stand-in decoders and lazy flags: the decoders use up the slice and run
// no guest code.
#include "cpu/cpu.h"
#include "cpu/lazyflags.h"

static Bits burn_slice() { CPU_Cycles = 0; return 0; }
Bits CPU_Core_Normal_Run() { return burn_slice(); }
Bits CPU_Core_Normal_Trap_Run() { return burn_slice(); }
void CPU_Core_Normal_Init() {}

LazyFlags lflags;
const uint16_t parity_lookup[256] = {};
Bitu get_CF() { return 0; }
Bitu get_AF() { return 0; }
Bitu get_ZF() { return 0; }
Bitu get_SF() { return 0; }
Bitu get_OF() { return 0; }
Bitu get_PF() { return 0; }
Bitu FillFlags() { return reg_flags; }
void FillFlagsNoCFOF() {}
void DestroyConditionFlags() {}
