// Stand-ins for the simple and prefetch-queue decoders: they use up the
// slice and run no guest code.
#include "cpu/cpu.h"

static Bits burn_slice() { CPU_Cycles = 0; return 0; }
Bits CPU_Core_Simple_Run() { return burn_slice(); }
Bits CPU_Core_Simple_Trap_Run() { return burn_slice(); }
void CPU_Core_Simple_Init() {}
Bits CPU_Core_Prefetch_Run() { return burn_slice(); }
Bits CPU_Core_Prefetch_Trap_Run() { return burn_slice(); }
void CPU_Core_Prefetch_Init() {}
