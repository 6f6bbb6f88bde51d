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
// Where counter 2 reports each new count and mode: the PC speaker
// (PCSPEAKER_SetCounter) unless a test puts its own listener in; null puts
// the speaker back.
using TIMER_Counter2Listener = void (*)(Bitu cntr, Bitu mode);
void TIMER_SetCounter2Listener(TIMER_Counter2Listener listener);
