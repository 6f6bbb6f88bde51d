// The Sound Blaster and its OPL and CMS companions.
#pragma once

class Section;

void SBLASTER_Init(Section* section);
