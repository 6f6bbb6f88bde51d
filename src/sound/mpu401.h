// The MPU-401 MIDI interface.
#pragma once

class Section;

void MPU401_Init(Section* section);
