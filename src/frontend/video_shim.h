// The host video shim's frame memory: two XRGB frame buffers of the largest
// output size the render front draws into (through the GFX_ functions of
// runtime/host.h) and the front end hands to the host.
#pragma once

#include <cstdint>

#include "runtime/host.h"
#include "runtime/types.h"

// Frame memory: pixels 0x00RRGGBB, lines packed at RDOSGFXpitch.
extern uint32_t vorlen_framebuffers[2][GFX_MAX_WIDTH * GFX_MAX_HEIGHT];
extern uint32_t* vorlen_frontbuffer;  // the last finished frame
extern uint32_t* vorlen_backbuffer;   // drawn into in the internal timing modes
extern bool vorlen_frontbuffer_uploaded;  // the host has taken the front buffer
extern bool vorlen_backbuffer_new;        // the back buffer holds a finished frame not yet swapped in
extern Bitu RDOSGFXwidth, RDOSGFXheight, RDOSGFXpitch;
extern float vorlen_aspect_ratio;

// Internal timing modes: swaps a finished frame that waits in the back
// buffer to the front once the host has taken the front buffer.
void GFX_SwapInPendingFrame();
