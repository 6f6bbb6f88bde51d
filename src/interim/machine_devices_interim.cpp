// Stand-ins for the event queue, port space, interrupt controllers, timer,
// DMA and CMOS.
#include "machine/cmos.h"
#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "machine/timer.h"





void CMOS_SetRegister(Bitu, uint8_t) {}
void CMOS_Init(Section*) {}
void CMOS_Destroy(Section*) {}
void CMOS_SetTimeSource(CMOS_TimeSource) {}
