// The mouse driver's entry points used by the input mapper.
#pragma once

#include "runtime/types.h"

class Section;

void MOUSE_Init(Section* section);
void Mouse_ButtonPressed(uint8_t button);
void Mouse_ButtonReleased(uint8_t button);
void Mouse_CursorMoved(float xrel, float yrel, float x, float y, bool emulate);
