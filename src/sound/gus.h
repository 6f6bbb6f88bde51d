// The Gravis UltraSound.
#pragma once

class Section;

void GUS_Init(Section* section);
