// The least forms of the video BIOS services the mouse driver draws its
// cursor with and the DOS console writes through, until the video BIOS
// exists: a few VGA mode rows, text cells at B800h/B000h, the 256-colour
// pixel, the cursor shape and position into the BIOS data area and the
// CRTC, and in text modes the window scroll, repeated characters and the
// teletype (without the bell). Delete this file with the video BIOS.
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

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

LinearAddr text_cell(uint16_t col, uint16_t row, uint8_t page) {
  const Bitu offset = (page * CurMode->pageLength + (row * CurMode->textCols + col) * 2) & 0xffff;
  return LinearAddr(CurMode->memStart + offset);
}

}  // namespace

VideoModeBlock* CurMode = nullptr;

void INT10_SetCurMode() {
  const uint8_t mode = mem_readb(0x449);
  if (CurMode && CurMode->modeNumber == mode) return;
  for (VideoModeBlock& row : stub_modes)
    if (row.modeNumber == mode) CurMode = &row;
}

void INT10_SetCursorShape(uint8_t first, uint8_t last) {
  mem_writew(0x460, uint16_t(first << 8 | last));
  const uint16_t crtc = mem_readw(0x463);
  IO_WriteB(crtc, 0x0a);
  IO_WriteB(crtc + 1u, first);
  IO_WriteB(crtc, 0x0b);
  IO_WriteB(crtc + 1u, last);
}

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
  if (useattr) mem_writeb(at + 1, attr);
}

namespace {

bool text_mode() { return CurMode && CurMode->type == M_TEXT; }
uint16_t columns() { return mem_readw(0x44a); }
uint8_t rows() { return IS_EGAVGA_ARCH() ? uint8_t(mem_readb(0x484) + 1) : 25; }
uint8_t active_page() { return mem_readb(0x462); }
uint8_t cursor_col(uint8_t page) { return mem_readb(0x450 + 2 * LinearAddr(page)); }
uint8_t cursor_row(uint8_t page) { return mem_readb(0x451 + 2 * LinearAddr(page)); }

LinearAddr scroll_base(uint8_t page) {
  const Bitu start = page == 0xff ? mem_readw(0x44e) : page * Bitu(mem_readw(0x44c));
  return LinearAddr(CurMode->memStart + start);
}

void copy_row(LinearAddr base, uint8_t left, uint16_t width, Bitu from, Bitu to) {
  const Bitu cols = columns();
  for (uint16_t x = 0; x < width; x++) {
    const uint16_t cell = mem_readw(base + LinearAddr(((from * cols + left + x) * 2) & 0xffff));
    mem_writew(base + LinearAddr(((to * cols + left + x) * 2) & 0xffff), cell);
  }
}

void clear_row(LinearAddr base, uint8_t left, uint16_t width, Bitu row, uint8_t attr) {
  const Bitu cols = columns();
  for (uint16_t x = 0; x < width; x++)
    mem_writew(base + LinearAddr(((row * cols + left + x) * 2) & 0xffff), uint16_t(attr << 8 | 0x20));
}

}  // namespace

void INT10_SetCursorPos(uint8_t row, uint8_t col, uint8_t page) {
  mem_writeb(0x450 + 2 * LinearAddr(page), col);
  mem_writeb(0x451 + 2 * LinearAddr(page), row);
  if (page != active_page()) return;
  const uint16_t address = uint16_t(columns() * row + col + mem_readw(0x44e) / 2);
  const uint16_t crtc = mem_readw(0x463);
  IO_WriteB(crtc, 0x0e);
  IO_WriteB(crtc + 1u, uint8_t(address >> 8));
  IO_WriteB(crtc, 0x0f);
  IO_WriteB(crtc + 1u, uint8_t(address));
}

void INT10_ScrollWindow(uint8_t rul, uint8_t cul, uint8_t rlr, uint8_t clr, int8_t nlines, uint8_t attr,
                        uint8_t page) {
  if (!text_mode() || rlr < rul || clr < cul) return;
  if (rlr >= rows()) rlr = uint8_t(rows() - 1);
  if (clr >= columns()) clr = uint8_t(columns() - 1);
  if (rlr < rul || clr < cul) return;
  const uint16_t width = uint16_t(clr + 1 - cul);
  const int height = rlr - rul + 1;
  const LinearAddr base = scroll_base(page);
  int count = nlines < 0 ? -nlines : nlines;
  if (count == 0 || count > height) count = height;
  if (nlines < 0) {
    for (int row = rul; row + count <= rlr; row++) copy_row(base, cul, width, Bitu(row + count), Bitu(row));
    for (int row = rlr - count + 1; row <= rlr; row++) clear_row(base, cul, width, Bitu(row), attr);
  } else {
    if (nlines > 0)
      for (int row = rlr; row - count >= rul; row--) copy_row(base, cul, width, Bitu(row - count), Bitu(row));
    for (int row = rul; row < rul + count; row++) clear_row(base, cul, width, Bitu(row), attr);
  }
}

void INT10_WriteChar(uint8_t chr, uint8_t attr, uint8_t page, uint16_t count, bool showattr) {
  if (!text_mode()) return;
  if (IS_EGAVGA_ARCH() && CurMode->pageCount) page = uint8_t(page % CurMode->pageCount);
  uint16_t col = cursor_col(page);
  uint16_t row = cursor_row(page);
  const uint16_t cols = columns();
  while (count--) {
    WriteChar(col, row, page, chr, attr, showattr);
    if (++col >= cols) {
      col = 0;
      row++;
    }
  }
}

void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr, uint8_t page) {
  if (!text_mode()) return;
  const uint16_t cols = columns();
  const uint8_t nrows = rows();
  uint16_t col = cursor_col(page);
  uint16_t row = cursor_row(page);
  switch (chr) {
    case 0x07: return;  // the bell is not sounded here
    case 0x08:
      if (col > 0) col--;
      break;
    case 0x0a: row++; break;
    case 0x0d: col = 0; break;
    default:
      WriteChar(col, row, page, chr, attr, useattr);
      col++;
  }
  if (col >= cols) {
    col = 0;
    row++;
  }
  if (row >= nrows) {
    uint16_t cell = 0;
    ReadCharAttr(cursor_col(page), cursor_row(page), page, &cell);
    INT10_ScrollWindow(0, 0, uint8_t(nrows - 1), uint8_t(cols - 1), -1, uint8_t(cell >> 8), page);
    row = uint16_t(nrows - 1);
  }
  INT10_SetCursorPos(uint8_t(row), uint8_t(col), page);
}

void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr) {
  INT10_TeletypeOutputAttr(chr, attr, useattr, active_page());
}

void INT10_TeletypeOutput(uint8_t chr, uint8_t attr) {
  INT10_TeletypeOutputAttr(chr, attr, !text_mode());
}

void INT10_PutPixel(uint16_t x, uint16_t y, uint8_t, uint8_t color) {
  if (!CurMode || (CurMode->type != M_VGA && CurMode->type != M_LIN8)) return;
  mem_writeb(LinearAddr(0xa0000 + ((y * CurMode->screenWidth + x) & 0xffff)), color);
}

void INT10_GetPixel(uint16_t x, uint16_t y, uint8_t, uint8_t* color) {
  if (!CurMode || (CurMode->type != M_VGA && CurMode->type != M_LIN8)) return;
  *color = mem_readb(LinearAddr(0xa0000 + ((y * CurMode->screenWidth + x) & 0xffff)));
}
