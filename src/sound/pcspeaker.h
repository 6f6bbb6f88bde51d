// The PC speaker, driven by timer counter 2 and port 61h.
#pragma once

#include "runtime/types.h"

class Section;

void PCSPEAKER_Init(Section* section);
// A complete count (or 0 for a control word alone) reached timer counter 2.
void PCSPEAKER_SetCounter(Bitu cntr, Bitu mode);
// Port 61h bits 0-1: timer gate and speaker data.
void PCSPEAKER_SetType(Bitu mode);
