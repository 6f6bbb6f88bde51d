// The PC speaker, driven by timer counter 2 and port 61h: level changes
// time-stamped within the millisecond, rendered with a limited slew rate
// into the mixer channel "SPKR".
#pragma once

#include "runtime/types.h"

class Section;
class Section_prop;

// The speaker's settings in the "speaker" section.
void PCSPEAKER_RegisterSettings(Section_prop* secprop);
void PCSPEAKER_Init(Section* section);
void PCSPEAKER_ShutDown(Section* section);
// Counter 2 got a new count (1-65536) or mode; (0, 3) for a control word
// alone.
void PCSPEAKER_SetCounter(Bitu cntr, Bitu mode);
// Port 61h bits 0-1: timer gate and speaker data.
void PCSPEAKER_SetType(Bitu mode);
// The mixer channel's handler: renders one millisecond into len samples.
void PCSPEAKER_CallBack(Bitu len);
