// Least forms until the kernel is built: the current DTA in the swappable
// data area.
#include "dos/dos.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"

RealSegOff DOS_GetCurrentDTA() { return mem_readd(DOS_SDA_ADDRESS + 0x0c); }
void DOS_SetCurrentDTA(RealSegOff dta) { mem_writed(DOS_SDA_ADDRESS + 0x0c, dta); }
