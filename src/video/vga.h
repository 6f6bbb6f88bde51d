// The VGA adapter with its CGA, Hercules, Tandy, PCjr and EGA modes and the
// SVGA chipsets.
#pragma once

#include <cstdint>

class Section;

void VGA_Init(Section* section);

// Maps attribute entry attr to DAC entry pal and refreshes that colour in
// the render front's palette.
void VGA_DAC_CombineColor(uint8_t attr, uint8_t pal);

// The Hercules colour choice: 0 white, 1 amber, 2 green.
extern uint8_t herc_pal;
// Sets DAC entries 7 and 15 for herc_pal; other values change nothing.
void Herc_Palette();
// CGA composite output: 0 auto, 1 on, 2 off.
void CGA_Composite_Mode(uint8_t mode);
// The late (true) or early CGA model's composite colours.
void CGA_Model(bool late);
