// The PC speaker, driven by timer counter 2 and port 61h.
#pragma once

#include "runtime/types.h"

class Section;

void PCSPEAKER_Init(Section* section);
// A complete count (or 0 for a control word alone) reached timer counter 2.
void PCSPEAKER_SetCounter(Bitu cntr, Bitu mode);
// Port 61h bits 0-1: timer gate and speaker data.
void PCSPEAKER_SetType(Bitu mode);

// The least form makes no sound; it keeps the last counter setting so the
// timer's tests can see what reached the speaker.
struct PCSPEAKER_CounterCalls {
  Bitu calls = 0;
  Bitu cntr = 0;
  Bitu mode = 0;
};
extern PCSPEAKER_CounterCalls pcspeaker_counter_calls;
