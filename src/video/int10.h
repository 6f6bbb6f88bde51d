// The video BIOS: INT 10h, the VESA BIOS extension, ROM fonts and mode tables.
#pragma once

#include "runtime/types.h"

class Section;

struct Int10Data {
  bool vesa_nolfb = false;   // offer no linear frame buffer
  bool vesa_oldvbe = false;  // report an old VBE version
};
extern Int10Data int10;

void INT10_Init(Section* section);

// Bytes of video memory a BIOS or VESA mode needs (0 for an unknown mode).
Bitu VideoModeMemSize(Bitu mode);
