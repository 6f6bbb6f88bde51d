// The VGA adapter with its CGA, Hercules, Tandy, PCjr and EGA modes and the
// SVGA chipsets.
#pragma once

class Section;

void VGA_Init(Section* section);
