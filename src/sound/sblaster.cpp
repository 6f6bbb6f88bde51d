// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet.
#include "sound/sblaster.h"

uint8_t adlib_commandreg = 0;

void SBLASTER_Init(Section*) {}
void SBLASTER_ShutDown(Section*) {}
bool SB_Get_Address(Bitu& sbaddr, Bitu& sbirq, Bitu& sbdma) {
  sbaddr = sbirq = sbdma = 0;
  return false;
}
