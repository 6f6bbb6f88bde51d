// The CMOS real-time clock and its 64 bytes of memory at ports 70h/71h.
#pragma once

#include <ctime>

#include "runtime/types.h"

class Section;

void CMOS_SetRegister(Bitu regNr, uint8_t val);
void CMOS_Init(Section* section);
void CMOS_Destroy(Section* section);

// The clock reads host local time through this function; tests replace it.
using CMOS_TimeSource = bool (*)(std::tm& out);
void CMOS_SetTimeSource(CMOS_TimeSource source);  // nullptr restores host time
