// The least mouse driver the input mapper needs until the BIOS services
// exist: it accepts movement and buttons and does nothing with them yet.
#include "bios/mouse.h"

void MOUSE_Init(Section*) {}
void Mouse_ButtonPressed(uint8_t) {}
void Mouse_ButtonReleased(uint8_t) {}
void Mouse_CursorMoved(float, float, float, float, bool) {}
