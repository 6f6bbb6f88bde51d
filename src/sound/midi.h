// MIDI output to the host.
//
// The least form until MIDI output is built: no handler opens, so no byte
// is taken and there is nothing to list.
#pragma once

#include <cstdint>

class Program;
class Section;

void MIDI_Init(Section* section);
// Whether a MIDI handler was opened.
bool MIDI_Available();
// One byte of the MIDI stream.
void MIDI_RawOutByte(uint8_t data);
// The chosen handler lists its devices through the program's output.
void MIDI_ListAll(Program* caller);
