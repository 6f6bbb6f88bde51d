// The keyboard BIOS: IRQ 1 turns scan codes into key words in the ring
// buffer of the BIOS data area and keeps the shift and lock bytes; INT 16h
// reads the buffer.
#pragma once

#include "runtime/types.h"

constexpr LinearAddr BIOS_KEYBOARD_STATE = 0x417;
constexpr LinearAddr BIOS_KEYBOARD_FLAGS2 = 0x418;
constexpr LinearAddr BIOS_KEYBOARD_TOKEN = 0x419;
constexpr LinearAddr BIOS_KEYBOARD_BUFFER_HEAD = 0x41a;
constexpr LinearAddr BIOS_KEYBOARD_BUFFER_TAIL = 0x41c;
constexpr LinearAddr BIOS_KEYBOARD_BUFFER_START = 0x480;
constexpr LinearAddr BIOS_KEYBOARD_BUFFER_END = 0x482;
constexpr LinearAddr BIOS_KEYBOARD_FLAGS3 = 0x496;
constexpr LinearAddr BIOS_KEYBOARD_LEDS = 0x497;

// Buffer bounds, the lock states from the host, INT 16h and IRQ 1.
void BIOS_SetupKeyboard();
// Stores a key word; false when the buffer is full. While paused the key
// is dropped and true returned.
bool BIOS_AddKeyToBuffer(uint16_t code);

Bitu IRQ1_Handler();
Bitu INT16_Handler();
