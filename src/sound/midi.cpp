// The least MIDI output (see midi.h).
#include "sound/midi.h"

void MIDI_Init(Section*) {}
bool MIDI_Available() { return false; }
void MIDI_RawOutByte(uint8_t) {}
void MIDI_ListAll(Program*) {}
