// The least forms of the video BIOS services the mouse driver draws its
// cursor with, until the video BIOS exists: a few VGA mode rows, text cells
// at B800h/B000h, the 256-colour pixel, the cursor shape into the BIOS data
// area and the CRTC. Delete this file with the video BIOS.
#include "machine/inout.h"
#include "machine/mem.h"
#include "video/int10.h"

namespace {

// Not const, since CurMode hands out a plain pointer to a row. The mode number in the first column
// is the search key of INT10_SetCurMode.
VideoModeBlock stub_modes[] = {
    {0x00, M_TEXT, 360, 400, 40, 25, 9, 16, 8, 0xb8000, 0x0800, 50, 449, 40, 400, 1},
    {0x01, M_TEXT, 360, 400, 40, 25, 9, 16, 8, 0xb8000, 0x0800, 50, 449, 40, 400, 1},
    {0x02, M_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xb8000, 0x1000, 100, 449, 80, 400, 0},
    {0x03, M_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xb8000, 0x1000, 100, 449, 80, 400, 0},
    {0x04, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 50, 449, 40, 400, 3},
    {0x05, M_CGA4, 320, 200, 40, 25, 8, 8, 1, 0xb8000, 0x4000, 50, 449, 40, 400, 3},
    {0x06, M_CGA2, 640, 200, 80, 25, 8, 8, 1, 0xb8000, 0x4000, 100, 449, 80, 400, 2},
    {0x07, M_TEXT, 720, 400, 80, 25, 9, 16, 8, 0xb0000, 0x1000, 100, 449, 80, 400, 0},
    {0x0d, M_EGA, 320, 200, 40, 25, 8, 8, 8, 0xa0000, 0x2000, 50, 449, 40, 400, 3},
    {0x0e, M_EGA, 640, 200, 80, 25, 8, 8, 4, 0xa0000, 0x4000, 100, 449, 80, 400, 2},
    {0x0f, M_EGA, 640, 350, 80, 25, 8, 14, 2, 0xa0000, 0x8000, 100, 449, 80, 350, 0},
    {0x10, M_EGA, 640, 350, 80, 25, 8, 14, 2, 0xa0000, 0x8000, 100, 449, 80, 350, 0},
    {0x11, M_EGA, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0xa000, 100, 525, 80, 480, 0},
    {0x12, M_EGA, 640, 480, 80, 30, 8, 16, 1, 0xa0000, 0xa000, 100, 525, 80, 480, 0},
    {0x13, M_VGA, 320, 200, 40, 25, 8, 8, 1, 0xa0000, 0x2000, 100, 449, 80, 400, 0},
};

// Uses CurMode unchecked, so callers test it first. In mode 3, page 1, row 2, column 5 is 1000h +
// 165 * 2 = 114Ah, address B914Ah. The mask wraps the offset at 64 KB.
LinearAddr text_cell(uint16_t col, uint16_t row, uint8_t page) {
  const Bitu offset = (page * CurMode->pageLength + (row * CurMode->textCols + col) * 2) & 0xffff;
  return LinearAddr(CurMode->memStart + offset);
}

}  // namespace

// Null until INT10_SetCurMode finds a row; the drawing functions below test for that.
VideoModeBlock* CurMode = nullptr;

// Follows the mode byte in the BIOS data area. A mode without a row leaves CurMode at its former
// value, which may still be null.
void INT10_SetCurMode() {
  const uint8_t mode = mem_readb(0x449);
  if (CurMode && CurMode->modeNumber == mode) return;
  for (VideoModeBlock& row : stub_modes)
    if (row.modeNumber == mode) CurMode = &row;
}

void INT10_SetCursorShape(uint8_t first, uint8_t last) {
  // The start line goes in the high byte: 6 and 7 are stored as 0607h.
  mem_writew(0x460, uint16_t(first << 8 | last));
  // The BIOS data area holds the CRTC's index port, colour or monochrome; the data port is the
  // next one.
  const uint16_t crtc = mem_readw(0x463);
  IO_WriteB(crtc, 0x0a);
  IO_WriteB(crtc + 1u, first);
  IO_WriteB(crtc, 0x0b);
  IO_WriteB(crtc + 1u, last);
}

// The character comes back in the low byte and the attribute in the high byte, or 0 outside text
// modes.
void ReadCharAttr(uint16_t col, uint16_t row, uint8_t page, uint16_t* result) {
  if (!CurMode || CurMode->type != M_TEXT) {
    *result = 0;
    return;
  }
  *result = mem_readw(text_cell(col, row, page));
}

void WriteChar(uint16_t col, uint16_t row, uint8_t page, uint8_t chr, uint8_t attr, bool useattr) {
  if (!CurMode || CurMode->type != M_TEXT) return;
  const LinearAddr at = text_cell(col, row, page);
  mem_writeb(at, chr);
  // Without useattr the cell keeps the attribute it had.
  if (useattr) mem_writeb(at + 1, attr);
}

void INT10_TeletypeOutput(uint8_t, uint8_t) {}

void INT10_PutPixel(uint16_t x, uint16_t y, uint8_t, uint8_t color) {
  if (!CurMode || (CurMode->type != M_VGA && CurMode->type != M_LIN8)) return;
  // The colour is stored whole, so bit 7 is part of it and does not ask for XOR here. At width
  // 320, x = 10, y = 1 is offset 330.
  mem_writeb(LinearAddr(0xa0000 + ((y * CurMode->screenWidth + x) & 0xffff)), color);
}

void INT10_GetPixel(uint16_t x, uint16_t y, uint8_t, uint8_t* color) {
  // In other modes *color keeps what the caller put there.
  if (!CurMode || (CurMode->type != M_VGA && CurMode->type != M_LIN8)) return;
  *color = mem_readb(LinearAddr(0xa0000 + ((y * CurMode->screenWidth + x) & 0xffff)));
}
