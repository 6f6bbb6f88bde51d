// What the two halves of the INT 21h function table share: the kernel's
// own rows (dos.cpp) and the file, disk, memory and process rows
// (dos_int21_files.cpp).
#pragma once

#include <cstdint>

#include "runtime/types.h"

using DOS_Function = void (*)();
constexpr unsigned DOS_FUNCTIONS = 0x72;

// Fills the file, disk, memory and process rows of the table.
void DOS_AddFileFunctions(DOS_Function table[DOS_FUNCTIONS]);

// AX = the error code of dos, CF = 1.
void DOS_ErrorReturn();
// CF = 0.
void DOS_Success();
// The guest address DS:offset and ES:offset (16-bit offsets).
LinearAddr DOS_DsAddress(uint16_t offset);
LinearAddr DOS_EsAddress(uint16_t offset);

// Standard handles.
enum : uint16_t { STDIN = 0, STDOUT = 1, STDERR = 2 };

// Path arguments are read into buffers of this size.
constexpr Bitu DOSNAMEBUF = 256;
