// The least mouse driver the input mapper needs until the BIOS services
// exist: it keeps the buttons and the mickeys it is given, and has no
// guest interface yet.
#include "bios/mouse.h"

static MouseMotion motion;

void MOUSE_Init(Section*) {}

void Mouse_ButtonPressed(uint8_t button) {
  if (button < 3) motion.buttons |= uint8_t(1 << button);
}

void Mouse_ButtonReleased(uint8_t button) {
  if (button < 3) motion.buttons &= uint8_t(~(1 << button));
}

void Mouse_CursorMoved(float xrel, float yrel, float, float, bool) {
  motion.mickey_x += xrel;
  motion.mickey_y += yrel;
}

const MouseMotion& Mouse_GetMotion() { return motion; }

// No cursor is drawn yet: nothing to take off or put back.
void Mouse_BeforeNewVideoMode(bool) {}
void Mouse_AfterNewVideoMode(bool) {}
