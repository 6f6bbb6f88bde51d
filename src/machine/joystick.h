// The game port at 201h: two two-axis, two-button sticks.
#pragma once

#include "runtime/types.h"

class Section;

enum JoystickType { JOY_NONE, JOY_AUTO, JOY_2AXIS, JOY_4AXIS, JOY_4AXIS_2, JOY_FCS, JOY_CH };
extern JoystickType joytype;

void JOYSTICK_Init(Section* section);
void JOYSTICK_Destroy(Section* section);
void JOYSTICK_Enable(Bitu which, bool enabled);
void JOYSTICK_Button(Bitu which, Bitu num, bool pressed);
void JOYSTICK_Move_X(Bitu which, float x);
void JOYSTICK_Move_Y(Bitu which, float y);
bool JOYSTICK_IsEnabled(Bitu which);
bool JOYSTICK_GetButton(Bitu which, Bitu num);
float JOYSTICK_GetMove_X(Bitu which);
float JOYSTICK_GetMove_Y(Bitu which);
