// Stand-ins for the keyboard controller and the input mapper.
#include "frontend/mapper.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "machine/serialport.h"

void MAPPER_AddHandler(MAPPER_Handler, MapKeys, Bitu, char const*, char const*) {}
void MAPPER_Init() {}
void MAPPER_Run(bool) {}
void Mouse_AutoLock(bool) {}
void keyboard_event(bool, unsigned, uint32_t, uint16_t) {}

void JOYSTICK_Init(Section*) {}
void JOYSTICK_Destroy(Section*) {}
void JOYSTICK_Enable(Bitu, bool) {}
void JOYSTICK_Button(Bitu, Bitu, bool) {}
void JOYSTICK_Move_X(Bitu, float) {}
void JOYSTICK_Move_Y(Bitu, float) {}
bool JOYSTICK_IsEnabled(Bitu) { return false; }
bool JOYSTICK_GetButton(Bitu, Bitu) { return false; }
float JOYSTICK_GetMove_X(Bitu) { return 0.0f; }
float JOYSTICK_GetMove_Y(Bitu) { return 0.0f; }
JoystickType joytype = JOY_NONE;

void SERIAL_Init(Section*) {}
void SERIAL_Destroy(Section*) {}
