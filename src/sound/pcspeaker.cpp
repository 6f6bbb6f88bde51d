// The least PC speaker the timer and keyboard controller need until the
// sound devices exist: it accepts the timer's and port 61h's settings and
// produces no sound yet.
#include "sound/pcspeaker.h"

void PCSPEAKER_Init(Section*) {}
void PCSPEAKER_SetCounter(Bitu, Bitu) {}
void PCSPEAKER_SetType(Bitu) {}
