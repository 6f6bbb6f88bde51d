// Stand-in for the table-driven full decoder: uses up the slice and runs no
// guest code.
#include "cpu/cpu.h"

Bits CPU_Core_Full_Run() { CPU_Cycles = 0; return 0; }
void CPU_Core_Full_Init() {}
