// The Disney Sound Source.
#pragma once

class Section;

void DISNEY_Init(Section* section);
