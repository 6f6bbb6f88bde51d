// MIDI output to the host.
#pragma once

class Section;

void MIDI_Init(Section* section);
