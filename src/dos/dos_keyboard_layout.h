// Keyboard layouts and code pages.
#pragma once

#include "runtime/types.h"

class Section;

void DOS_KeyboardLayout_Init(Section* section);
// Offers a scan code to the loaded layout before the BIOS translates it;
// true when the layout consumed it.
bool DOS_LayoutKey(Bitu key, uint8_t flags1, uint8_t flags2, uint8_t flags3);
