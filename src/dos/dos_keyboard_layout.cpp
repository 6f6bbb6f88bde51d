// The least form until layouts are built: no layout is loaded (code page
// 437), so every scan code goes on to the BIOS.
#include "dos/dos_keyboard_layout.h"

void DOS_KeyboardLayout_Init(Section*) {}

bool DOS_LayoutKey(Bitu, uint8_t, uint8_t, uint8_t) { return false; }
