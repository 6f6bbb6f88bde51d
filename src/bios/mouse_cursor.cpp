// The mouse cursor: an AND/XOR change of one text cell or the hardware
// text cursor, and in graphics modes a 16x16 shape drawn pixel by pixel
// through the video BIOS with the pixels under it kept. Graphics drawing
// keeps the VGA registers the pixel services change.
//
// Box indices are taken relative to the box origin and clipped to 0-15 in
// each direction, whatever position a restored state block left.
#include <algorithm>

#include "bios/mouse.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

// Draws and removes the pointer described by the driver state. DrawCursor picks the text or
// graphics path from the current mode; both put back what the last cursor covered, then save and
// change the new place. The background flag tells whether backData is valid, and backposx and
// backposy say where it belongs, in cells for text and in pixels for graphics. Drawing and
// restoring do nothing while the cursor is hidden or inhibited, so callers have to erase it before
// hiding it.
constexpr int CURSOR_SIZE = 16;

// One word per row, with bit 15 as the leftmost pixel.
const uint16_t defaultScreenMask[16] = {0x3fff, 0x1fff, 0x0fff, 0x07ff, 0x03ff, 0x01ff, 0x00ff, 0x007f,
                                        0x003f, 0x001f, 0x01ff, 0x00ff, 0x30ff, 0xf87f, 0xf87f, 0xfcff};
const uint16_t defaultCursorMask[16] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7c00, 0x7e00, 0x7f00,
                                        0x7f80, 0x7c00, 0x6c00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};

// The visible part of the box at (x0, y0): columns and rows inclusive.
struct Clip {
  int x1, x2, y1, y2;
  bool empty() const { return x1 > x2 || y1 > y2; }
};

// A box at x = -5 keeps columns 0 to 10. One wholly off the screen ends with x1 > x2, and loops
// over it do not run.
Clip clip_box(int x0, int y0) {
  return {std::max(0, x0), std::min(x0 + CURSOR_SIZE - 1, int(mouse.clipx)), std::max(0, y0),
          std::min(y0 + CURSOR_SIZE - 1, int(mouse.clipy))};
}

// The page the BIOS displays; the text path uses it, while the graphics path uses mouse.page.
uint8_t active_page() { return mem_readb(0x462); }

}  // namespace

// Calls must not nest: a second save before the restore would record the changed registers as the
// program's own. On EGA nothing is read back, only the plane mask is opened.
void SaveVgaRegisters() {
  if (machine == MCH_EGA) {
    IO_WriteB(0x3c4, 2);
    IO_WriteB(0x3c5, 0x0f);
    return;
  }
  if (machine != MCH_VGA) return;
  for (uint8_t i = 0; i < 9; i++) {
    IO_WriteB(0x3ce, i);
    mouse.gfxReg3CE[i] = IO_ReadB(0x3cf);
  }
  IO_WriteB(0x3ce, 3);  // rotate and function: none
  IO_WriteB(0x3cf, 0);
  IO_WriteB(0x3ce, 5);  // write mode 0
  IO_WriteB(0x3cf, mouse.gfxReg3CE[5] & 0xf0);
  // Read before index 2 replaces it; the restore writes it last for the same reason.
  mouse.index3C4 = IO_ReadB(0x3c4);
  IO_WriteB(0x3c4, 2);
  mouse.gfxReg3C5 = IO_ReadB(0x3c5);
  IO_WriteB(0x3c5, 0x0f);  // all planes
}

void RestoreVgaRegisters() {
  if (machine != MCH_VGA) return;
  for (uint8_t i = 0; i < 9; i++) {
    IO_WriteB(0x3ce, i);
    IO_WriteB(0x3cf, mouse.gfxReg3CE[i]);
  }
  IO_WriteB(0x3c4, 2);
  IO_WriteB(0x3c5, mouse.gfxReg3C5);
  IO_WriteB(0x3c4, mouse.index3C4);
}

void RestoreCursorBackgroundText() {
  if (mouse.hidden || mouse.inhibit_draw) return;
  if (!mouse.background) return;
  WriteChar(uint16_t(mouse.backposx), uint16_t(mouse.backposy), active_page(), mouse.backData[0], mouse.backData[1],
            true);
  mouse.background = false;
}

void DrawCursorText() {
  // Without this, a cursor that stays on its cell would save its own inverted image as background.
  RestoreCursorBackgroundText();
  if (mouse.y >= mouse.updateRegion_y[0] && mouse.y <= mouse.updateRegion_y[1] &&
      mouse.x >= mouse.updateRegion_x[0] && mouse.x <= mouse.updateRegion_x[1])
    return;
  const uint16_t xs = uint16_t(int32_t(mouse.x) & mouse.gran_x);
  // Cells are 16 units wide in modes 0 and 1, else 8: x = 123 gives column 7 or 15.
  const uint16_t column = mouse.mode < 2 ? uint16_t(xs >> 4) : uint16_t(xs >> 3);
  const uint16_t row = uint16_t((int32_t(mouse.y) & mouse.gran_y) >> 3);
  const uint8_t page = active_page();
  if (mouse.cursorType == MouseCursorType::Software) {
    uint16_t result = 0;
    ReadCharAttr(column, row, page, &result);
    mouse.backData[0] = uint8_t(result & 0xff);
    mouse.backData[1] = uint8_t(result >> 8);
    mouse.backposx = int16_t(column);
    mouse.backposy = int16_t(row);
    mouse.background = true;
    result = uint16_t((result & mouse.textAndMask) ^ mouse.textXorMask);
    WriteChar(column, row, page, uint8_t(result & 0xff), uint8_t(result >> 8), true);
  } else {
    // The page size is in bytes, hence the halving to cells: column 5, row 2, page 1 of 4096 bytes
    // and 80 columns give 5 + 2048 + 160 = 2213.
    const uint16_t offset = uint16_t(column + ((mem_readw(0x44c) * page) & 0xfffe) / 2 + mem_readw(0x44a) * row);
    const uint16_t crtc = mem_readw(0x463);
    IO_WriteB(crtc, 0x0e);
    IO_WriteB(crtc + 1u, uint8_t((offset >> 8) & 0x7f));
    IO_WriteB(crtc, 0x0f);
    IO_WriteB(crtc + 1u, uint8_t(offset & 0xff));
  }
}

void RestoreCursorBackground() {
  if (mouse.hidden || mouse.inhibit_draw) return;
  SaveVgaRegisters();
  if (mouse.background) {
    // Clipped like the drawing, so the pixels written back are those that were saved.
    const Clip c = clip_box(mouse.backposx, mouse.backposy);
    for (int y = c.y1; y <= c.y2; y++)
      for (int x = c.x1; x <= c.x2; x++)
        INT10_PutPixel(uint16_t(x), uint16_t(y), mouse.page,
                       mouse.backData[(y - mouse.backposy) * CURSOR_SIZE + (x - mouse.backposx)]);
    mouse.background = false;
  }
  RestoreVgaRegisters();
}

void DrawCursor() {
  if (mouse.hidden || mouse.inhibit_draw) return;
  INT10_SetCurMode();
  if (!CurMode) return;
  if (CurMode->type == M_TEXT) {
    DrawCursorText();
    return;
  }
  mouse.clipx = int16_t(CurMode->screenWidth - 1);
  mouse.clipy = int16_t(CurMode->screenHeight - 1);
  // Converts 640-unit x to pixels: 320 columns give 2, and 800 give 0, which the next line raises
  // to 1 to avoid dividing by zero.
  Bitu ratio = CurMode->screenWidth ? 640 / CurMode->screenWidth : 640;
  if (ratio == 0) ratio = 1;

  // Completes its own register save and restore before the save below begins.
  RestoreCursorBackground();
  SaveVgaRegisters();
  // At x = 321 in a 320-wide mode: masked to 320, halved to 160, less the hot spot.
  const int x0 = int16_t(int16_t((int32_t(mouse.x) & mouse.gran_x) / int32_t(ratio)) - mouse.hotx);
  const int y0 = int16_t((int32_t(mouse.y) & mouse.gran_y) - mouse.hoty);
  mouse.backposx = int16_t(x0);
  mouse.backposy = int16_t(y0);
  mouse.background = true;
  const Clip c = clip_box(x0, y0);
  if (!c.empty()) {
    for (int y = c.y1; y <= c.y2; y++)
      for (int x = c.x1; x <= c.x2; x++)
        INT10_GetPixel(uint16_t(x), uint16_t(y), mouse.page, &mouse.backData[(y - y0) * CURSOR_SIZE + (x - x0)]);
    const uint16_t* screen = mouse.user_masks ? mouse.userdefScreenMask : defaultScreenMask;
    const uint16_t* cursor = mouse.user_masks ? mouse.userdefCursorMask : defaultCursorMask;
    for (int y = c.y1; y <= c.y2; y++) {
      for (int x = c.x1; x <= c.x2; x++) {
        const uint16_t bit = uint16_t(0x8000 >> (x - x0));
        // A set screen bit keeps the pixel, a clear one makes it 0; a set cursor bit then inverts
        // the low four bits. Pixel 5 becomes 0Ah when both are set.
        uint8_t value = (screen[y - y0] & bit) ? mouse.backData[(y - y0) * CURSOR_SIZE + (x - x0)] : 0;
        if (cursor[y - y0] & bit) value ^= 0x0f;
        INT10_PutPixel(uint16_t(x), uint16_t(y), mouse.page, value);
      }
    }
  }
  RestoreVgaRegisters();
}
