// The video BIOS: INT 10h, the VESA BIOS extension, ROM fonts and mode tables.
#pragma once

#include <cstdint>

#include "runtime/types.h"
#include "video/vga.h"

class Section;

struct Int10Data {
  bool vesa_nolfb = false;   // offer no linear frame buffer
  bool vesa_oldvbe = false;  // report an old VBE version
};
extern Int10Data int10;

void INT10_Init(Section* section);

// Bytes of video memory a BIOS or VESA mode needs (0 for an unknown mode).
Bitu VideoModeMemSize(Bitu mode);

// One row of the video mode tables.
struct VideoModeBlock {
  uint16_t modeNumber;
  VGAModes type;
  Bitu screenWidth, screenHeight;
  Bitu textCols, textRows;
  Bitu cellWidth, cellHeight;
  Bitu pageCount;
  Bitu memStart;
  Bitu pageLength;
  Bitu hTotal, vTotal;
  Bitu hDispEnd, vDispEnd;
  Bitu flags;
};
// The row of the active mode; null before the first mode set.
extern VideoModeBlock* CurMode;

// Re-synchronises CurMode with the mode byte at 0040:0049.
void INT10_SetCurMode();
void INT10_SetCursorShape(uint8_t first, uint8_t last);
void ReadCharAttr(uint16_t col, uint16_t row, uint8_t page, uint16_t* result);
void WriteChar(uint16_t col, uint16_t row, uint8_t page, uint8_t chr, uint8_t attr, bool useattr);
void INT10_WriteChar(uint8_t chr, uint8_t attr, uint8_t page, uint16_t count, bool showattr);
void INT10_SetCursorPos(uint8_t row, uint8_t col, uint8_t page);
// lines: negative scrolls up, positive down, 0 clears; page FFh = active.
void INT10_ScrollWindow(uint8_t rul, uint8_t cul, uint8_t rlr, uint8_t clr, int8_t nlines, uint8_t attr,
                        uint8_t page);
void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr, uint8_t page);
void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr);
void INT10_TeletypeOutput(uint8_t chr, uint8_t attr);
void INT10_PutPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t color);
void INT10_GetPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t* color);
