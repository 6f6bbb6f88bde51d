// The mouse driver's entry points used by the input mapper.
#pragma once

#include "runtime/types.h"

class Section;

void MOUSE_Init(Section* section);
// Buttons: 0 left, 1 right, 2 middle. A press of a button already down and
// a release of one already up are ignored.
void Mouse_ButtonPressed(uint8_t button);
void Mouse_ButtonReleased(uint8_t button);
// Relative motion in mickeys (absolute 0-1 positions are unused when
// emulate is set, the only way the front end calls it).
void Mouse_CursorMoved(float xrel, float yrel, float x, float y, bool emulate);

// What the driver has been told: the mickeys moved since start and the
// buttons down (bit 0 left, 1 right, 2 middle).
struct MouseMotion {
  float mickey_x = 0.0f, mickey_y = 0.0f;
  uint8_t buttons = 0;
};
const MouseMotion& Mouse_GetMotion();

// The video mode set around a mode change (setmode true) or a font load
// (false): the cursor is taken off the screen before and drawn again after.
void Mouse_BeforeNewVideoMode(bool setmode);
void Mouse_AfterNewVideoMode(bool setmode);
