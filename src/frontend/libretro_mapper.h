// The input mapper's state shared with the core options and the on-screen
// keyboard, and its libretro-side entry points. The hot-key and keyboard
// interface the emulator calls is in frontend/mapper.h.
#pragma once

#include <cstdint>

// Options (set by the core options; the mapper and on-screen keyboard read
// them).
extern bool emulated_mouse;        // port 0's right stick and shoulders act as a mouse
extern int32_t deadzone;           // percent of the right stick ignored as a mouse
extern float mouse_speed_factor_x;
extern float mouse_speed_factor_y;
extern bool vkbd_enabled;          // Select shows the on-screen keyboard

// retro_set_controller_port_device: the host plugged a device into a port.
// Before the machine exists only the port is recorded.
void MAPPER_SetControllerPortDevice(unsigned port, unsigned device);
// The machine exists (end of retro_load_game): registers the keyboard
// callback and applies ports plugged before.
void MAPPER_StartUp();
// The machine is gone: later port plugs are only recorded again.
void MAPPER_ShutDown();
