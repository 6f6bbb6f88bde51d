// The game port at 201h: two two-axis, two-button sticks.
#pragma once

#include "runtime/types.h"

class Section;
class Section_prop;

// From "joysticktype"; the input mapper reads it to decide how host
// controllers map onto the two sticks.
enum JoystickType { JOY_NONE, JOY_AUTO, JOY_2AXIS, JOY_4AXIS, JOY_4AXIS_2, JOY_FCS, JOY_CH };
extern JoystickType joytype;
// Read from the configuration; nothing acts on them.
extern bool autofire;
extern bool button_wrapping_enabled;

// The properties of the "joystick" section.
void JOYSTICK_RegisterSettings(Section_prop* section);
void JOYSTICK_Init(Section* section);
void JOYSTICK_Destroy(Section* section);

// Stick indices above 1 and button numbers above 1 are ignored by the
// setters and read false or 0 from the getters. Axis positions run from
// -1.0 to 1.0, 0 being the centre.
void JOYSTICK_Enable(Bitu which, bool enabled);
void JOYSTICK_Button(Bitu which, Bitu num, bool pressed);
void JOYSTICK_Move_X(Bitu which, float x);
void JOYSTICK_Move_Y(Bitu which, float y);
bool JOYSTICK_IsEnabled(Bitu which);
bool JOYSTICK_GetButton(Bitu which, Bitu num);
// Stick 0 answers with its dead-zone transformed position, stick 1 raw.
float JOYSTICK_GetMove_X(Bitu which);
float JOYSTICK_GetMove_Y(Bitu which);
