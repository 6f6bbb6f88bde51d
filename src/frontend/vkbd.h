// The on-screen keyboard: a PC keyboard drawn over the picture, driven by
// the first gamepad (Select shows and hides it, the D-pad moves, A presses,
// Y moves it between the bottom and the top).
#pragma once

#include <cstdint>

#include "runtime/types.h"

// Reads port 0's joypad once per host frame (from MAPPER_Run).
void VKBD_Input();
// While shown, port 0's other mappings are suppressed.
bool VKBD_Visible();
// Hides the keyboard, releasing its keys.
void VKBD_Disable();
// Hands the frame to the host's video callback, with the keyboard drawn
// over it when shown; a frame that is not new and has no keyboard over it
// goes out as a repeat (null).
void VKBD_Present(const uint32_t* frame, bool is_new, Bitu width, Bitu height, Bitu pitch);
