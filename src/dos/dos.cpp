// The least DOS kernel until it is built: the structures the BIOS services
// rely on (list of lists, swappable data area, memory chain, multiplex
// interrupt); no handle is open, so writes fail.
#include "dos/dos.h"

#include "dos/dos_memory.h"
#include "dos/dos_misc.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"

DOS_State dos;

uint16_t DOS_GetCurrentPSP() { return mem_readw(DOS_SDA_ADDRESS + 0x10); }
void DOS_SetCurrentPSP(uint16_t psp) { mem_writew(DOS_SDA_ADDRESS + 0x10, psp); }

void DOS_Init(Section*) {
  dos.errorcode = 0;
  dos_infoblock.SetLocation(DOS_INFOBLOCK_SEG);
  DOS_SDA(DOS_SDA_ADDRESS).Init();
  DOS_SetupMemory();
  DOS_SetupMisc();
}

bool DOS_WriteFile(uint16_t, const uint8_t*, uint16_t* amount, bool) {
  *amount = 0;
  return false;
}
