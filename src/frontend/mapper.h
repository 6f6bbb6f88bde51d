// The input mapper: host keys, mouse, joypads and hot keys (the hot-key
// interface the emulation calls is in runtime/host.h).
#pragma once

#include <cstdint>

#include "frontend/vkbd.h"
#include "runtime/host.h"
#include "runtime/types.h"

void MAPPER_Init();
void MAPPER_Run(bool pressed);
void keyboard_event(bool down, unsigned keycode, uint32_t character, uint16_t key_modifiers);
