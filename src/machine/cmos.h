// The CMOS real-time clock and its 64 bytes of memory at ports 70h/71h.
#pragma once

#include <ctime>

#include "runtime/types.h"

class Section;

// Stores a byte as is (register number taken modulo 40h).
void CMOS_SetRegister(Bitu regNr, uint8_t val);
// Register with the changeable flag (AddInitFunction(CMOS_Init, true)):
// it registers CMOS_Destroy that way, and a run-time rebuild of the section
// must bring the ports back.
void CMOS_Init(Section* section);
void CMOS_Destroy(Section* section);

// Every time or date read asks this function for the local time (fields as
// localtime fills them); false means no time is known and reads as all
// fields 0. Tests replace it; nullptr restores the host's local time.
using CMOS_TimeSource = bool (*)(std::tm& out);
void CMOS_SetTimeSource(CMOS_TimeSource source);
