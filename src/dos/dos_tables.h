// The DOS private segment (paragraphs C800h-CFFFh, handed out to internal
// tables and never given back) and the fixed DOS tables in low memory and
// in that segment.
#pragma once

#include <cstdint>

constexpr uint16_t DOS_PRIVATE_SEGMENT = 0xc800;
constexpr uint16_t DOS_PRIVATE_SEGMENT_END = 0xd000;

// The next free paragraph (C800h at power-on).
extern uint16_t dos_memseg;

// Returns the cursor and advances it by pages paragraphs; running past
// CFFFh ends the emulation.
uint16_t DOS_GetMemory(uint16_t pages);
// The same for allocations a guest call asks for: false (nothing taken)
// when the segment has no room.
bool DOS_TryGetMemory(uint16_t pages, uint16_t* segment);
// Hands the whole private segment back; only when the machine is torn
// down, since the modules keep the segments they were given.
void DOS_ResetPrivateMemory();

// The list of lists, SDA, CON header, current directory structure and the
// tables of the private segment; the country record and the case-map
// callback.
void DOS_SetupTables();

// The 34-byte country information record.
constexpr unsigned DOS_COUNTRY_INFO_SIZE = 34;
// Entries of the first system file table (INT 2Fh AX=1216h fills them).
constexpr unsigned DOS_SFT_ENTRIES = 16;
constexpr unsigned DOS_SFT_ENTRY_SIZE = 0x3b;
