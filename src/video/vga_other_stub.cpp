// Least forms until the adapter's palette and CGA colour services are
// built: they change no colour.
#include "video/vga.h"

uint8_t herc_pal = 0;

void Herc_Palette() {}
void CGA_Composite_Mode(uint8_t) {}
void CGA_Model(bool) {}
