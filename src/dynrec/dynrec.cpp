// Until the recompiler exists, "dynamic" and "auto" run the normal decoder.
#include "dynrec/dynrec.h"

Bits CPU_Core_Dynrec_Run() { return CPU_Core_Normal_Run(); }
void CPU_Core_Dynrec_Init() {}
void CPU_Core_Dynrec_Cache_Init(bool) {}
void CPU_Core_Dynrec_Cache_Close() {}
