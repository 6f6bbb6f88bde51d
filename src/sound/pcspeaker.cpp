// The least PC speaker the timer and keyboard controller need until the
// sound devices exist: it accepts the timer's and port 61h's settings and
// produces no sound yet.
#include "sound/pcspeaker.h"

PCSPEAKER_CounterCalls pcspeaker_counter_calls;

void PCSPEAKER_Init(Section*) {}
void PCSPEAKER_SetCounter(Bitu cntr, Bitu mode) {
  pcspeaker_counter_calls.calls++;
  pcspeaker_counter_calls.cntr = cntr;
  pcspeaker_counter_calls.mode = mode;
}
void PCSPEAKER_SetType(Bitu) {}
