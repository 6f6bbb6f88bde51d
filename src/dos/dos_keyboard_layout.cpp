// The least form until this service is built: its init function is
// registered in the power-on chain and does nothing yet.
#include "dos/dos_keyboard_layout.h"

void DOS_KeyboardLayout_Init(Section*) {}
