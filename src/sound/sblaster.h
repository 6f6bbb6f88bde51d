// The Sound Blaster family: the DSP with its DMA playback and ADPCM, the
// mixer chip, and the FM part it builds (the OPL module or the Game Blaster
// chips).
#pragma once

#include <cstdint>

#include "runtime/types.h"

class Section;
class Section_prop;

// Card types; the number is the T value of the BLASTER line.
enum SB_TYPES { SBT_NONE = 0, SBT_1 = 1, SBT_PRO1 = 2, SBT_2 = 3, SBT_PRO2 = 4, SBT_16 = 6, SBT_GB = 7 };
// The FM part, chosen once by the Sound Blaster module.
enum OPL_Mode { OPL_none = 0, OPL_cms = 1, OPL_opl2 = 2, OPL_dualopl2 = 3, OPL_opl3 = 4, OPL_opl3gold = 5 };

// The last value written to the AdLib address port 388h while no OPL claims
// it (the Gravis UltraSound reads it).
extern uint8_t adlib_commandreg;

// The "sblaster" section's settings, the OPL module's among them.
void SBLASTER_RegisterSettings(Section_prop* secprop);
void SBLASTER_Init(Section* section);
void SBLASTER_ShutDown(Section* section);
// Base port, IRQ and 8-bit DMA channel of the card; false (all 0) when the
// type is none.
bool SB_Get_Address(Bitu& sbaddr, Bitu& sbirq, Bitu& sbdma);
