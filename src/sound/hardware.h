// Capture of OPL register logs and MIDI streams.
#pragma once

class Section;

void HARDWARE_Init(Section* section);
