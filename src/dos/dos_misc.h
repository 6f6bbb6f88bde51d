// The multiplex interrupt (INT 2Fh) with its list of handlers, and INT 2Ah.
#pragma once

// A multiplex handler: true when it served the call.
using MultiplexHandler = bool (*)();

// Puts a handler at the front of the list.
void DOS_AddMultiplexHandler(MultiplexHandler handler);
// Takes out the first entry equal to the handler, if any.
void DOS_DelMultiplexHandler(MultiplexHandler handler);
// Installs INT 2Fh and INT 2Ah and puts the kernel's own handler into the
// list.
void DOS_SetupMisc();
// Empties the list (the module ends).
void DOS_ShutDownMisc();
