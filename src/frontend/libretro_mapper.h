// The input mapper: host keys, mouse, joypads and hot keys. Its state shared
// with the core options and the on-screen keyboard, and its entry points;
// the hot-key interface the emulation calls (MAPPER_AddHandler) is in
// runtime/host.h.
#pragma once

#include <cstddef>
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

// Registers the keyboard callback and builds the mouse and joypad bindings
// of the plugged ports.
void MAPPER_Init();
// One pass of the per-frame input mapping: poll, on-screen keyboard, mouse,
// joypads.
void MAPPER_Run(bool pressed);
// The hot keys registered (each name once), and dropping one by name.
size_t MAPPER_HotKeyCount();
void MAPPER_RemoveHandler(const char* eventname);
// The host's keyboard callback.
void keyboard_event(bool down, unsigned keycode, uint32_t character, uint16_t key_modifiers);
