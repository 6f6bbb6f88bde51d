// Stand-ins for the event queue, port space, interrupt controllers, timer,
// DMA and CMOS.
#include "machine/cmos.h"
#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "machine/timer.h"




// Answers DMA and CMOS calls with almost no behaviour: transfers move 0 units and leave the buffer
// alone, and CMOS writes are dropped. A DmaChannel stores its mask and callback, but nothing here
// calls that callback.
DmaChannel::DmaChannel(uint8_t num, bool dma16) : channum(num), DMA16(dma16 ? 1 : 0) {}
void DmaChannel::SetMask(bool mask) { masked = mask; }
void DmaChannel::Register_Callback(DMA_CallBack cb) { callback = cb; }
void DmaChannel::ReachedTC() {}
void DmaChannel::SetPage(uint8_t) {}
Bitu DmaChannel::Read(Bitu, uint8_t*) { return 0; }
Bitu DmaChannel::Write(Bitu, uint8_t*) { return 0; }
// Null for every channel number, so callers must test the result.
DmaChannel* GetDMAChannel(uint8_t) { return nullptr; }
bool SecondDMAControllerAvailable() { return false; }
void CloseSecondDMAController() {}
void DMA_SetWrapping(uint32_t) {}
void DMA_Init(Section*) {}
void DMA_Destroy(Section*) {}

void CMOS_SetRegister(Bitu, uint8_t) {}
void CMOS_Init(Section*) {}
void CMOS_Destroy(Section*) {}
void CMOS_SetTimeSource(CMOS_TimeSource) {}
