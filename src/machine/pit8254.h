// The 8254 programmable interval timer at ports 40h-43h (pit8254.cpp).
#pragma once

#include "runtime/types.h"

class Section;

void TIMER_Init(Section* section);
void TIMER_Destroy(Section* section);
// Counter 2's gate input (port 61h bit 0): starts, restarts or holds the
// count by mode.
void TIMER_SetGate2(bool in);
// Counter 2's output level (port 61h bit 5).
bool TIMER_GetOutput2();
