// The DOS private segment: paragraphs C800h-CFFFh handed out to internal
// tables, never given back.
#pragma once

#include <cstdint>

constexpr uint16_t DOS_PRIVATE_SEGMENT = 0xc800;
constexpr uint16_t DOS_PRIVATE_SEGMENT_END = 0xd000;

// The next free paragraph (C800h at power-on).
extern uint16_t dos_memseg;

// Returns the cursor and advances it by pages paragraphs; running past
// CFFFh ends the emulation.
uint16_t DOS_GetMemory(uint16_t pages);
