// The ROM BIOS services.
#pragma once

#include "runtime/types.h"

class Section;

void BIOS_Init(Section* section);
// Bases of COM1-COM4 (0 for an absent port) into the BIOS data area.
void BIOS_SetComPorts(uint16_t baseaddr[]);
