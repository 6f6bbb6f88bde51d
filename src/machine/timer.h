// The 8254 programmable interval timer at ports 40h-43h.
#pragma once

#include "runtime/types.h"

class Section;

void TIMER_Init(Section* section);
void TIMER_Destroy(Section* section);
void TIMER_SetGate2(bool in);
bool TIMER_GetOutput2();
