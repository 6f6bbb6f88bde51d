// The input mapper: host keys, mouse, joypads and hot keys.
#pragma once

#include <cstdint>

#include "frontend/vkbd.h"
#include "runtime/types.h"

// Hot-key codes passed to MAPPER_AddHandler.
enum MapKeys {
  MK_f1, MK_f2, MK_f3, MK_f4, MK_f5, MK_f6, MK_f7, MK_f8, MK_f9, MK_f10, MK_f11, MK_f12,
  MK_return, MK_kpminus, MK_scrolllock, MK_printscreen, MK_pause, MK_home
};
static_assert(MK_f11 == 10 && MK_f12 == 11 && MK_home == 17);

using MAPPER_Handler = void (*)(bool pressed);

void MAPPER_AddHandler(MAPPER_Handler handler, MapKeys key, Bitu mods, char const* eventname,
                       char const* buttonname);
void MAPPER_Init();
void MAPPER_Run(bool pressed);
void Mouse_AutoLock(bool enable);
void keyboard_event(bool down, unsigned keycode, uint32_t character, uint16_t key_modifiers);
// The host's lock-key states at start-up, read once by the keyboard BIOS.
extern bool startup_state_capslock;
extern bool startup_state_numlock;
