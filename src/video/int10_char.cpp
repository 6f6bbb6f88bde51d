// The character services of INT 10h: cursor shape and position, the active
// page, window scrolling, reading and writing characters, teletype and
// string output. Text modes work on video memory directly, graphics modes
// through the pixel services.
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

uint8_t bios_byte(uint16_t off) { return real_readb(BIOSMEM_SEG, off); }
uint16_t bios_word(uint16_t off) { return real_readw(BIOSMEM_SEG, off); }

void crtc_write(uint8_t index, uint8_t val) {
  const uint16_t base = bios_word(BIOSMEM_CRTC_ADDRESS);
  IO_WriteB(base, index);
  IO_WriteB(base + 1u, val);
}

// Rows and character height as the scroll and glyph code count them.
Bitu screen_rows() { return IS_EGAVGA_ARCH() ? Bitu(bios_byte(BIOSMEM_NB_ROWS)) + 1 : 25; }
Bitu char_height() { return IS_EGAVGA_ARCH() ? bios_word(BIOSMEM_CHAR_HEIGHT) : 8; }

// Planar rows through the graphics controller: write mode 1 copies the
// latches, set/reset fills. Right is exclusive.
void EGA16_CopyRow(uint8_t cleft, uint8_t cright, uint8_t rold, uint8_t rnew, PhysAddr base) {
  const Bitu cols = CurMode->textCols;
  const Bitu height = IS_EGAVGA_ARCH() ? char_height() : 8;
  IO_WriteB(0x3ce, 0x05), IO_WriteB(0x3cf, 0x01);
  IO_WriteB(0x3c4, 0x02), IO_WriteB(0x3c5, 0x0f);
  PhysAddr src = base + PhysAddr(cleft + height * cols * rold);
  PhysAddr dest = base + PhysAddr(cleft + height * cols * rnew);
  for (Bitu line = 0; line < height; line++) {
    for (Bitu x = 0; x < Bitu(cright - cleft); x++) mem_writeb(dest + PhysAddr(x), mem_readb(src + PhysAddr(x)));
    src += PhysAddr(cols);
    dest += PhysAddr(cols);
  }
  IO_WriteB(0x3ce, 0x05), IO_WriteB(0x3cf, 0x00);
}

void EGA16_FillRow(uint8_t cleft, uint8_t cright, uint8_t row, PhysAddr base, uint8_t colour) {
  const Bitu cols = CurMode->textCols;
  const Bitu height = IS_EGAVGA_ARCH() ? char_height() : 8;
  IO_WriteB(0x3ce, 0x08), IO_WriteB(0x3cf, 0xff);
  IO_WriteB(0x3ce, 0x00), IO_WriteB(0x3cf, colour);
  IO_WriteB(0x3ce, 0x01), IO_WriteB(0x3cf, 0x0f);
  IO_WriteB(0x3c4, 0x02), IO_WriteB(0x3c5, 0x0f);
  PhysAddr dest = base + PhysAddr(cleft + height * cols * row);
  for (Bitu line = 0; line < height; line++) {
    for (Bitu x = 0; x < Bitu(cright - cleft); x++) mem_writeb(dest + PhysAddr(x), 0xff);
    dest += PhysAddr(cols);
  }
  IO_WriteB(0x3cf, 0x00);  // set/reset off again (the index is still 01h)
}

// LIN4 that the BIOS draws as planar EGA memory.
bool planar_lin4() { return CurMode->type == M_LIN4 && svgaCard == SVGA_TsengET4K && CurMode->screenWidth <= 800; }

void copy_bytes(PhysAddr dest, PhysAddr src, Bitu count) {
  for (Bitu i = 0; i < count; i++) mem_writeb(dest + PhysAddr(i), mem_readb(src + PhysAddr(i)));
}
void fill_bytes(PhysAddr dest, uint8_t val, Bitu count) {
  for (Bitu i = 0; i < count; i++) mem_writeb(dest + PhysAddr(i), val);
}

// Line pairs of a CGA-layout character row.
Bitu cga_line_pairs() { return machine == MCH_CGA ? 4 : char_height() / 2; }

// A character row of the packed graphics layouts (CGA2, CGA4, VGA,
// TANDY16): the offset of row r is r x `row_bytes`; within a row the
// window's columns are `spans` runs of `span_bytes` each, the k-th at
// offset(k). No spans for types of other layouts, or rows too short.
struct PackedRow {
  Bitu row_bytes = 0, span_bytes = 0, spans = 0;
  Bitu first = 0, line_step = 0;  // offset(k) = first + (k / banks) x line_step + (k % banks) x 2000h
  Bitu banks = 1;
  PhysAddr offset(Bitu k) const { return PhysAddr(first + (k / banks) * line_step + (k % banks) * 0x2000); }
};

PackedRow packed_row(uint8_t cleft, uint8_t cright) {
  const Bitu cols = CurMode->textCols, width = Bitu(cright - cleft), height = char_height();
  PackedRow p;
  switch (CurMode->type) {
    case M_CGA2:
    case M_CGA4: {
      if (IS_EGAVGA_ARCH() && height < 2) return p;
      const Bitu bytes = CurMode->type == M_CGA4 ? 2 : 1, pairs = cga_line_pairs();
      p.row_bytes = bytes * pairs * cols;
      p.span_bytes = bytes * width;
      p.first = bytes * cleft;
      p.line_step = bytes * cols;
      p.banks = 2;  // even and odd lines
      p.spans = pairs * 2;
      return p;
    }
    case M_VGA:
      p.row_bytes = 8 * height * cols;
      p.span_bytes = 8 * width;
      p.first = 8 * cleft;
      p.line_step = 8 * cols;
      p.spans = height;
      return p;
    case M_TANDY16: {
      const Bitu banks = cols / 10;
      if (!banks || banks > height) return p;
      const Bitu groups = height / banks;
      p.row_bytes = 4 * cols * groups;
      p.span_bytes = 4 * width;
      p.first = 4 * cleft;
      p.line_step = 4 * cols;
      p.banks = banks;
      p.spans = groups * banks;
      return p;
    }
    default: return p;
  }
}

// The fill byte of a cleared packed row.
uint8_t packed_fill(uint8_t attr) {
  switch (CurMode->type) {
    case M_CGA2:
    case M_CGA4: return uint8_t((attr & 3) * 0x55);
    case M_TANDY16: return uint8_t((attr & 0x0f) * 0x11);
    default: return attr;
  }
}

void copy_row(uint8_t cleft, uint8_t cright, uint8_t rold, uint8_t rnew, PhysAddr base) {
  switch (CurMode->type) {
    case M_TEXT: {
      const Bitu nb_cols = bios_word(BIOSMEM_NB_COLS), width = Bitu(cright - cleft);
      MEM_BlockCopy(base + PhysAddr((rnew * nb_cols + cleft) * 2), base + PhysAddr((rold * nb_cols + cleft) * 2),
                    width * 2);
      return;
    }
    case M_EGA: EGA16_CopyRow(cleft, cright, rold, rnew, base); return;
    case M_LIN4:
      if (planar_lin4()) EGA16_CopyRow(cleft, cright, rold, rnew, base);
      return;
    default: {
      const PackedRow p = packed_row(cleft, cright);
      const PhysAddr src = base + PhysAddr(p.row_bytes * rold), dest = base + PhysAddr(p.row_bytes * rnew);
      for (Bitu k = 0; k < p.spans; k++) copy_bytes(dest + p.offset(k), src + p.offset(k), p.span_bytes);
      return;
    }
  }
}

void clear_row(uint8_t cleft, uint8_t cright, uint8_t row, PhysAddr base, uint8_t attr) {
  switch (CurMode->type) {
    case M_TEXT: {
      const Bitu nb_cols = bios_word(BIOSMEM_NB_COLS), width = Bitu(cright - cleft);
      PhysAddr dest = base + PhysAddr((row * nb_cols + cleft) * 2);
      const uint16_t fill = uint16_t(attr << 8 | ' ');
      for (Bitu x = 0; x < width; x++, dest += 2) mem_writew(dest, fill);
      return;
    }
    case M_EGA: EGA16_FillRow(cleft, cright, row, base, attr); return;
    case M_LIN4:
      if (planar_lin4()) EGA16_FillRow(cleft, cright, row, base, attr);
      return;
    default: {
      const PackedRow p = packed_row(cleft, cright);
      const PhysAddr dest = base + PhysAddr(p.row_bytes * row);
      for (Bitu k = 0; k < p.spans; k++) fill_bytes(dest + p.offset(k), packed_fill(attr), p.span_bytes);
      return;
    }
  }
}

// Text cells of a page: memory start plus the page's offset in the window.
PhysAddr text_cell(uint16_t col, uint16_t row, uint8_t page) {
  const Bitu offset = page * CurMode->pageLength + (row * bios_word(BIOSMEM_NB_COLS) + col) * 2;
  return PhysAddr(CurMode->memStart + (offset & 0xffff));
}

// Where the glyph of a character lies in a graphics mode: the CGA-layout
// modes take characters 80h and up from INT 1Fh, the rest from their
// machine's 8x8 table; other modes find all 256 at INT 43h.
PhysAddr glyph_address(uint8_t chr) {
  const PhysAddr height = PhysAddr(char_height());
  const VGAModes type = CurMode->type;
  if (type == M_CGA2 || type == M_CGA4 || type == M_TANDY16) {
    if (chr >= 0x80) return Real2Phys(RealGetVec(0x1f)) + PhysAddr(chr - 0x80) * height;
    RealSegOff low;
    if (machine == MCH_HERC || machine == MCH_CGA) low = RealMake(0xf000, 0xfa6e);
    else if (IS_TANDY_ARCH()) low = RealGetVec(0x44);
    else low = RealGetVec(0x43);
    return Real2Phys(low) + PhysAddr(chr) * height;
  }
  return Real2Phys(RealGetVec(0x43)) + PhysAddr(chr) * height;
}

// The pixel row y of a character row's top line.
Bitu glyph_top(uint16_t row) {
  const Bitu cols = bios_word(BIOSMEM_NB_COLS);
  const Bitu scale = CurMode->textCols ? cols / CurMode->textCols : 1;
  return scale * char_height() * row;
}

// The emulated bell: PIT channel 2 at 896 Hz through the speaker, 333 ms.
void ring_bell() {
  IO_WriteB(0x43, 0xb6);
  IO_WriteB(0x42, 0x28);
  IO_WriteB(0x42, 0x05);
  IO_WriteB(0x61, uint8_t(IO_ReadB(0x61) | 0x03));
  const double start = PIC_FullIndex();
  while (PIC_FullIndex() - start < 333.0) CALLBACK_Idle();
  IO_WriteB(0x61, uint8_t(IO_ReadB(0x61) & ~0x03));
}

}  // namespace

uint8_t CURSOR_POS_COL(uint8_t page) { return bios_byte(uint16_t(BIOSMEM_CURSOR_POS + page * 2)); }
uint8_t CURSOR_POS_ROW(uint8_t page) { return bios_byte(uint16_t(BIOSMEM_CURSOR_POS + page * 2 + 1)); }

void INT10_SetCursorShape(uint8_t first, uint8_t last) {
  real_writew(BIOSMEM_SEG, BIOSMEM_CURSOR_TYPE, uint16_t(last | first << 8));
  const bool emulate = machine == MCH_HERC || (IS_EGAVGA_ARCH() && !(bios_byte(BIOSMEM_VIDEO_CTL) & 0x08));
  if (emulate) {
    const uint8_t lines = machine == MCH_HERC ? 13 : uint8_t(char_height() - 1);
    if ((first & 0x60) == 0x20) {
      first = 0x1e;  // cursor off
      last = 0x00;
    } else if ((first | last) < 0x20 && !(IS_EGAVGA_ARCH() && (bios_byte(BIOSMEM_VIDEO_CTL) & 0x01))) {
      if (first > last) {
        if (last != 0) {
          first = last;
          last = lines;
        }
      } else if (last >= 4) {
        if (last > first + 2) {
          if (first >= 3) first = uint8_t((lines + 1) / 2);
          last = lines;
        } else {
          first = uint8_t(lines + first - last);
          last = lines;
          if (lines >= 13) {
            first--;
            last--;
          }
        }
      }
    }
  }
  crtc_write(0x0a, first);
  crtc_write(0x0b, last);
}

void INT10_SetCursorPos(uint8_t row, uint8_t col, uint8_t page) {
  // The data area holds eight pages; a mode has no more than its own.
  if (page >= 8 || (CurMode && page >= CurMode->pageCount)) return;
  real_writeb(BIOSMEM_SEG, uint16_t(BIOSMEM_CURSOR_POS + page * 2), col);
  real_writeb(BIOSMEM_SEG, uint16_t(BIOSMEM_CURSOR_POS + page * 2 + 1), row);
  if (page != bios_byte(BIOSMEM_CURRENT_PAGE)) return;
  const uint16_t address =
      uint16_t(bios_word(BIOSMEM_NB_COLS) * row + col + bios_word(BIOSMEM_CURRENT_START) / 2);
  crtc_write(0x0e, uint8_t(address >> 8));
  crtc_write(0x0f, uint8_t(address));
}

void INT10_SetActivePage(uint8_t page) {
  if (IS_EGAVGA_ARCH() && svgaCard == SVGA_S3Trio) page &= 7;
  const uint16_t mem_address = uint16_t(page * bios_word(BIOSMEM_PAGE_SIZE));
  real_writew(BIOSMEM_SEG, BIOSMEM_CURRENT_START, mem_address);
  if (!IS_EGAVGA_ARCH() || CurMode->modeNumber < 8) {
    crtc_write(0x0c, uint8_t((mem_address >> 9) & 0x7f));
    crtc_write(0x0d, uint8_t(mem_address >> 1));
  } else {
    crtc_write(0x0c, uint8_t(mem_address >> 8));
    crtc_write(0x0d, uint8_t(mem_address));
  }
  real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAGE, page);
  INT10_SetCursorPos(CURSOR_POS_ROW(page), CURSOR_POS_COL(page), page);
}

void INT10_ScrollWindow(uint8_t rul, uint8_t cul, uint8_t rlr, uint8_t clr, int8_t nlines, uint8_t attr,
                        uint8_t page) {
  if (rlr < rul || clr < cul) return;
  const Bitu rows = screen_rows();
  const Bitu cols = bios_word(BIOSMEM_NB_COLS);
  if (rlr >= rows) rlr = uint8_t(rows - 1);
  if (clr >= cols) clr = uint8_t(cols - 1);
  if (rlr < rul || clr < cul) return;
  const uint8_t cright = uint8_t(clr + 1);  // exclusive

  Bitu page_offset;
  if (CurMode->type == M_TEXT && page != 0xff) page_offset = page * bios_word(BIOSMEM_PAGE_SIZE);
  else page_offset = bios_word(BIOSMEM_CURRENT_START);
  PhysAddr base = PhysAddr(CurMode->memStart + page_offset);
  if (machine == MCH_PCJR && CurMode->modeNumber > 0x08)
    base = PhysAddr(((bios_byte(BIOSMEM_CRTCPU_PAGE) >> 3) & 7) * 0x4000 + page_offset);

  const Bitu height = Bitu(rlr - rul + 1);
  const Bitu count = nlines < 0 ? Bitu(-nlines) : Bitu(nlines);
  // A count of the window's height or more only clears it.
  if (nlines != 0 && count < height) {
    if (nlines < 0) {
      for (Bitu r = rul; r + count <= rlr; r++) copy_row(cul, cright, uint8_t(r + count), uint8_t(r), base);
    } else {
      for (Bitu r = rlr; r >= rul + count; r--) copy_row(cul, cright, uint8_t(r - count), uint8_t(r), base);
    }
  }
  Bitu first_clear = rul, clear_count = height;
  if (nlines != 0 && count < height) {
    clear_count = count;
    if (nlines < 0) first_clear = rlr - count + 1;
  }
  for (Bitu r = first_clear; r < first_clear + clear_count; r++) clear_row(cul, cright, uint8_t(r), base, attr);
}

void ReadCharAttr(uint16_t col, uint16_t row, uint8_t page, uint16_t* result) {
  if (CurMode->type == M_TEXT) {
    *result = mem_readw(text_cell(col, row, page));
    return;
  }
  const Bitu height = char_height();
  *result = 0;
  if (!height) return;
  const uint16_t x = uint16_t(col * 8);
  const Bitu y = glyph_top(row);
  for (Bitu chr = 0; chr < 256; chr++) {
    const PhysAddr glyph = glyph_address(uint8_t(chr));
    bool match = true;
    for (Bitu line = 0; line < height && match; line++) {
      const uint8_t bitsel = mem_readb(glyph + PhysAddr(line));
      uint8_t seen = 0;
      for (uint8_t k = 0; k < 8; k++) {
        uint8_t colour = 0;
        INT10_GetPixel(uint16_t(x + k), uint16_t(y + line), page, &colour);
        if (colour) seen |= uint8_t(0x80 >> k);
      }
      match = seen == bitsel;
    }
    if (match) {
      *result = uint16_t(chr);
      return;
    }
  }
}

void INT10_ReadCharAttr(uint16_t* result, uint8_t page) {
  if (CurMode->pageCount == 1) page = 0;
  if (page == 0xff) page = bios_byte(BIOSMEM_CURRENT_PAGE);
  ReadCharAttr(CURSOR_POS_COL(page), CURSOR_POS_ROW(page), page, result);
}

void WriteChar(uint16_t col, uint16_t row, uint8_t page, uint8_t chr, uint8_t attr, bool useattr) {
  if (CurMode->type == M_TEXT) {
    const PhysAddr at = text_cell(col, row, page);
    mem_writeb(at, chr);
    if (useattr) mem_writeb(at + 1, attr);
    return;
  }
  const PhysAddr glyph = glyph_address(chr);
  if (!useattr) attr = CurMode->type == M_CGA4 ? 3 : CurMode->type == M_CGA2 ? 1 : 0x0f;
  const uint8_t xor_flag = attr & 0x80;
  uint8_t background = xor_flag;
  uint8_t pixel_page = page;
  if (CurMode->type == M_VGA || CurMode->type == M_LIN8) {
    background = page;  // the page argument is the background colour
    pixel_page = 0;
  } else if (CurMode->type == M_EGA) {
    IO_WriteB(0x3c4, 0x02), IO_WriteB(0x3c5, 0x0f);
  }
  if (CurMode->modeNumber == 0x06) attr = uint8_t(xor_flag | 1);
  const Bitu height = char_height();
  if (!height) return;
  const uint16_t x = uint16_t(col * 8);
  Bitu y = glyph_top(row);
  for (Bitu line = 0; line < height; line++, y++) {
    const uint8_t bits = mem_readb(glyph + PhysAddr(line));
    // Planar memory takes a glyph line in two writes, its set bits and the
    // rest, each through the bit mask.
    if (INT10_PutPlanarPixels(x, uint16_t(y), pixel_page, bits, attr)) {
      INT10_PutPlanarPixels(x, uint16_t(y), pixel_page, uint8_t(~bits), background);
      continue;
    }
    for (uint8_t k = 0; k < 8; k++)
      INT10_PutPixel(uint16_t(x | k), uint16_t(y), pixel_page, (bits & (0x80 >> k)) ? attr : background);
  }
}

void INT10_WriteChar(uint8_t chr, uint8_t attr, uint8_t page, uint16_t count, bool showattr) {
  uint8_t cursor_page = page;
  if (CurMode->type != M_TEXT) {
    showattr = true;  // graphics modes always use the attribute
    if (IS_EGAVGA_ARCH()) {
      if (CurMode->type == M_VGA || CurMode->type == M_LIN8) cursor_page = 0;
      else cursor_page = page = uint8_t(page % CurMode->pageCount);
    } else if (machine == MCH_CGA || machine == MCH_PCJR) {
      cursor_page = page = 0;
    }
  }
  uint16_t col = CURSOR_POS_COL(cursor_page);
  uint16_t row = CURSOR_POS_ROW(cursor_page);
  const uint16_t cols = bios_word(BIOSMEM_NB_COLS);
  // In graphics modes the characters end with the page's last row, and
  // only cells on the screen are drawn: one call costs at most a screen of
  // glyphs, whatever CX or the data area say.
  const bool graphics = CurMode->type != M_TEXT;
  const Bitu rows = screen_rows();
  while (count > 0) {
    if (graphics && row >= rows) break;
    if (!graphics || (Bitu(col) * 8 < CurMode->screenWidth && glyph_top(row) < CurMode->screenHeight))
      WriteChar(col, row, page, chr, attr, showattr);
    count--;
    if (++col == cols) {
      col = 0;
      row++;
    }
  }
  if (CurMode->type == M_EGA) IO_WriteB(0x3ce, 0x03), IO_WriteB(0x3cf, 0x00);
}

void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr, uint8_t page) {
  const Bitu cols = bios_word(BIOSMEM_NB_COLS);
  const Bitu rows = screen_rows();
  Bitu col = CURSOR_POS_COL(page);
  Bitu row = CURSOR_POS_ROW(page);
  switch (chr) {
    case 7:
      ring_bell();
      return;
    case 8:
      if (col > 0) col--;
      break;
    case '\n': row++; break;
    case '\r': col = 0; break;
    default:
      WriteChar(uint16_t(col), uint16_t(row), page, chr, attr, useattr);
      col++;
      break;
  }
  if (col == cols) {
    col = 0;
    row++;
  }
  if (row == rows) {
    uint8_t fill = 0;
    if (CurMode->type == M_TEXT) {
      uint16_t cell = 0;
      INT10_ReadCharAttr(&cell, page);
      fill = uint8_t(cell >> 8);
    }
    INT10_ScrollWindow(0, 0, uint8_t(rows - 1), uint8_t(cols - 1), -1, fill, page);
    row--;
  }
  INT10_SetCursorPos(uint8_t(row), uint8_t(col), page);
}

void INT10_TeletypeOutputAttr(uint8_t chr, uint8_t attr, bool useattr) {
  INT10_TeletypeOutputAttr(chr, attr, useattr, bios_byte(BIOSMEM_CURRENT_PAGE));
}

void INT10_TeletypeOutput(uint8_t chr, uint8_t attr) {
  INT10_TeletypeOutputAttr(chr, attr, CurMode->type != M_TEXT);
}

void INT10_WriteString(uint8_t row, uint8_t col, uint8_t flag, uint8_t attr, PhysAddr string, uint16_t count,
                       uint8_t page) {
  const uint8_t saved_row = CURSOR_POS_ROW(page);
  const uint8_t saved_col = CURSOR_POS_COL(page);
  if (row != 0xff) INT10_SetCursorPos(row, col, page);
  while (count > 0) {
    const uint8_t chr = mem_readb(string++);
    if (flag & 2) attr = mem_readb(string++);
    INT10_TeletypeOutputAttr(chr, attr, true, page);
    count--;
  }
  if (!(flag & 1)) INT10_SetCursorPos(saved_row, saved_col, page);
}
