// The video BIOS's start-up and its INT 10h entry: one callback at the
// INT 10h vector whose handler decodes the guest registers and calls the
// services of the other int10_ files.
#include "video/int10.h"

#include <algorithm>
#include <memory>

#include "bios/mouse.h"
#include "cpu/regs.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

// Guest software reaches this code through INT 10h. INT10_Handler picks a service by AH and passes
// the guest registers to it; results go back into those same registers, so a function that isn't
// handled leaves them as they were. The palette, font, alternate-select and VESA groups, and the
// Tandy page register, have dispatchers of their own that decode AL, BL, BH or DL. State that
// outlives a call sits in the BIOS data area at segment 40h and in the int10 record. INT10_Init
// has to run first: it hooks the vector, builds the ROM data and only then sets the first mode.
Int10Data int10;

namespace {

// The Tandy's BIOS identification text at F000:C000: 130 bytes, the first
// 21h.
constexpr char kTandyConfig[] = "\x21Vorlen Tandy 1000 video BIOS";
// sizeof counts the closing NUL, which INT10_Init does not copy, so text that passes always fits
// the 130 bytes cleared for it.
static_assert(sizeof(kTandyConfig) <= 130);

// ES:reg as a linear address.
PhysAddr es_address(uint16_t off) { return PhysAddr(SegBase(es) + off); }

// A graphics font's height and the rows BL asks for (DL - 1 for BL = 0).
void font_rows(uint16_t height) {
  real_writew(BIOSMEM_SEG, BIOSMEM_CHAR_HEIGHT, height);
  // The data area holds the row count less one: BL = 01h means 14 rows and stores 13, 03h means 43
  // and stores 42, and other non-zero values get 25 rows, stored as 24.
  uint8_t rows;
  switch (reg_bl) {
    case 0x00: rows = uint8_t(reg_dl - 1); break;
    case 0x01: rows = 13; break;
    case 0x03: rows = 42; break;
    default: rows = 24; break;
  }
  real_writeb(BIOSMEM_SEG, BIOSMEM_NB_ROWS, rows);
}

// Vector 43h is used as a data pointer, not as an interrupt: glyph_address in int10_char.cpp reads
// it for each character drawn in graphics modes. No glyph is copied here, so a table supplied by
// the guest must stay in place while it is in use.
void set_graphics_font(RealSegOff font, uint16_t height) {
  RealSetVec(0x43, font);
  font_rows(height);
}

void palette_functions() {
  // The three tests form a ladder: AL up to 02h works on every machine, 03h needs an EGA or VGA,
  // and anything higher needs a VGA. AL = 10h on an EGA passes the second test and stops at the
  // third, with no register changed.
  if (reg_al > 0x1b) return;
  if (reg_al > 0x02 && !IS_EGAVGA_ARCH()) return;
  if (reg_al > 0x03 && !IS_VGA_ARCH()) return;
  switch (reg_al) {
    case 0x00: INT10_SetSinglePaletteRegister(reg_bl, reg_bh); break;
    case 0x01: INT10_SetOverscanBorderColor(reg_bh); break;
    case 0x02: INT10_SetAllPaletteRegisters(es_address(reg_dx)); break;
    case 0x03: INT10_ToggleBlinkingBit(reg_bl); break;
    case 0x07: INT10_GetSinglePaletteRegister(reg_bl, &reg_bh); break;
    case 0x08: INT10_GetOverscanBorderColor(&reg_bh); break;
    case 0x09: INT10_GetAllPaletteRegisters(es_address(reg_dx)); break;
    case 0x10: INT10_SetSingleDACRegister(reg_bl, reg_dh, reg_ch, reg_cl); break;
    case 0x12: INT10_SetDACBlock(reg_bx, reg_cx, es_address(reg_dx)); break;
    case 0x13: INT10_SelectDACPage(reg_bl, reg_bh); break;
    case 0x15: INT10_GetSingleDACRegister(reg_bl, &reg_dh, &reg_ch, &reg_cl); break;
    case 0x17: INT10_GetDACBlock(reg_bx, reg_cx, es_address(reg_dx)); break;
    case 0x18: INT10_SetPelMask(reg_bl); break;
    case 0x19:
      INT10_GetPelMask(reg_bl);
      // The mask comes back in BL, so clearing BH makes the whole of BX equal to it.
      reg_bh = 0;
      break;
    case 0x1a: INT10_GetDACPage(&reg_bl, &reg_bh); break;
    case 0x1b: INT10_PerformGrayScaleSumming(reg_bx, reg_cx); break;
    default: break;
  }
}

void font_functions() {
  if (!IS_EGAVGA_ARCH()) return;
  // AL from 10h to 1Fh makes the load one with the reload flag set, and those calls are bracketed
  // by the mouse hooks. The range is tested once, up front, so the hook before and the hook after
  // run as a pair. A case that returned instead of breaking would skip the second one.
  const bool text_load = reg_al >= 0x10 && reg_al < 0x20;
  if (text_load) Mouse_BeforeNewVideoMode(false);
  switch (reg_al) {
    case 0x00:
    case 0x10:
      // CX is the glyph count, DX the first character and BH the height. Bit 7 of BL is dropped
      // before it is used as the font map number.
      INT10_LoadFont(es_address(reg_bp), reg_al == 0x10, reg_cx, reg_dx, reg_bl & 0x7f, reg_bh);
      break;
    case 0x01:
    case 0x11:
      INT10_LoadFont(Real2Phys(int10.rom.font_14), reg_al == 0x11, 256, 0, reg_bl & 0x7f, 14);
      break;
    case 0x02:
    case 0x12:
      // All 256 glyphs are read starting from the table of characters 00h-7Fh, so the table for
      // 80h-FFh has to follow it directly, 128 x 8 = 1024 bytes further on.
      INT10_LoadFont(Real2Phys(int10.rom.font_8_first), reg_al == 0x12, 256, 0, reg_bl & 0x7f, 8);
      break;
    case 0x03:
      // Sequencer register 3 selects the character maps; no glyph data moves, and BL goes in
      // unmasked.
      IO_WriteB(0x3c4, 0x03);
      IO_WriteB(0x3c5, reg_bl);
      break;
    case 0x04:
    case 0x14:
      if (IS_VGA_ARCH())
        INT10_LoadFont(Real2Phys(int10.rom.font_16), reg_al == 0x14, 256, 0, reg_bl & 0x7f, 16);
      break;
    // Vector 1Fh supplies only characters 80h and up in the CGA-layout modes, so the character
    // height and row count stay untouched.
    case 0x20: RealSetVec(0x1f, RealMake(SegValue(es), reg_bp)); break;
    case 0x21:
      set_graphics_font(RealMake(SegValue(es), reg_bp), reg_cx);
      break;
    case 0x22: set_graphics_font(int10.rom.font_14, 14); break;
    case 0x23: set_graphics_font(int10.rom.font_8_first, 8); break;
    case 0x24:
      if (IS_VGA_ARCH()) set_graphics_font(int10.rom.font_16, 16);
      break;
    case 0x30: {
      RealSegOff pointer = 0;
      bool answered = true;
      switch (reg_bh) {
        case 0x00: pointer = RealGetVec(0x1f); break;
        case 0x01: pointer = RealGetVec(0x43); break;
        case 0x02: pointer = int10.rom.font_14; break;
        case 0x03: pointer = int10.rom.font_8_first; break;
        case 0x04: pointer = int10.rom.font_8_second; break;
        case 0x05: pointer = int10.rom.font_14_alternate; break;
        // On an EGA the pointer is still assigned, but answered turns false and ES:BP keeps the
        // caller's values.
        case 0x06: answered = IS_VGA_ARCH(), pointer = int10.rom.font_16; break;
        case 0x07: answered = IS_VGA_ARCH(), pointer = int10.rom.font_16_alternate; break;
        default: answered = false; break;
      }
      if (answered) {
        SegSet16(es, RealSeg(pointer));
        reg_bp = RealOff(pointer);
      }
      // This test is separate from answered: BH = 06h on an EGA gets no pointer yet still receives
      // the height in CX and rows less one in DL. The ET4000 reports these two for every BH.
      if (reg_bh < 8 || svgaCard == SVGA_TsengET4K) {
        reg_cx = real_readw(BIOSMEM_SEG, BIOSMEM_CHAR_HEIGHT);
        reg_dl = real_readb(BIOSMEM_SEG, BIOSMEM_NB_ROWS);
      }
      break;
    }
    default: break;
  }
  if (text_load) Mouse_AfterNewVideoMode(false);
}

// AL above 1 on the ET4000 keeps its bit 0; elsewhere it is refused.
bool alternate_flag(uint8_t& al) {
  if (svgaCard == SVGA_TsengET4K) al &= 1;
  return al <= 1;
}

void alternate_functions() {
  if (!IS_EGAVGA_ARCH()) return;
  const bool vga_machine = IS_VGA_ARCH();
  // On an EGA the subfunctions 30h to 36h return with AL unchanged. On a VGA, AL = 12h reports
  // success and 00h a refusal.
  if (!vga_machine && reg_bl >= 0x30 && reg_bl <= 0x36) return;
  auto done = [] { reg_al = 0x12; };
  auto unsupported = [] { reg_al = 0x00; };
  switch (reg_bl) {
    case 0x10:
      reg_bh = real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS) == 0x3b4 ? 1 : 0;
      reg_bl = 0x03;  // 256 KB
      // The switch byte is split into nibbles: the start-up value F9h gives CL = 09h and CH = 0Fh.
      reg_cl = real_readb(BIOSMEM_SEG, BIOSMEM_SWITCHES) & 0x0f;
      reg_ch = real_readb(BIOSMEM_SEG, BIOSMEM_SWITCHES) >> 4;
      return;
    case 0x20: return;
    case 0x30: {
      if (svgaCard != SVGA_None && reg_al > 2) return unsupported();
      uint8_t modeset = real_readb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL);
      uint8_t switches_low;
      // Bits 7 and 4 hold the scan line choice for text modes: 200 lines sets bit 7 alone, 350
      // clears both, 400 sets bit 4 alone. From the start-up value 51h, AL = 00h gives C1h, 01h
      // gives 41h and 02h gives 51h. Only data area bytes change here, no display register.
      switch (reg_al) {
        case 0x00: modeset = uint8_t((modeset & 0xef) | 0x80), switches_low = 0x08; break;
        case 0x01: modeset &= 0x6f, switches_low = 0x09; break;
        case 0x02: modeset = uint8_t((modeset & 0x7f) | 0x10), switches_low = 0x09; break;
        default: modeset &= 0xef, switches_low = 0x08; break;
      }
      real_writeb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL, modeset);
      const uint8_t switches = real_readb(BIOSMEM_SEG, BIOSMEM_SWITCHES);
      real_writeb(BIOSMEM_SEG, BIOSMEM_SWITCHES, uint8_t((switches & 0xf0) | switches_low));
      return done();
    }
    case 0x31: {
      // The check may mask its argument, so it works on a copy and AL itself is not written until
      // the answer is known.
      uint8_t al = reg_al;
      if (!alternate_flag(al)) return unsupported();
      const uint8_t modeset = real_readb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL);
      real_writeb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL, uint8_t((modeset & 0xf7) | (al & 1) << 3));
      return done();
    }
    case 0x32:
      if (reg_al <= 1 || svgaCard == SVGA_TsengET4K) return done();
      return unsupported();
    case 0x33: {
      uint8_t al = reg_al;
      if (!alternate_flag(al)) return unsupported();
      const uint8_t modeset = real_readb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL);
      // The sense is inverted: AL = 00h enables grey-scale summing and sets bit 1, so 51h becomes
      // 53h, while AL = 01h clears it.
      real_writeb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL, uint8_t((modeset & 0xfd) | (al & 1 ? 0 : 2)));
      return done();
    }
    case 0x34: {
      uint8_t al = reg_al;
      if (!alternate_flag(al)) return unsupported();
      const uint8_t ctl = real_readb(BIOSMEM_SEG, BIOSMEM_VIDEO_CTL);
      // INT10_SetCursorShape tests this bit: when it is set, cursor lines are no longer scaled to
      // the character height.
      real_writeb(BIOSMEM_SEG, BIOSMEM_VIDEO_CTL, uint8_t((ctl & 0xfe) | (al & 1)));
      return done();
    }
    case 0x35: return done();
    case 0x36: {
      if (svgaCard == SVGA_S3Trio && reg_al > 1) return unsupported();
      // The index must be selected before the data port is read. Bit 5 of the clocking mode
      // register blanks the screen, so 01h becomes 21h for a non-zero AL; the other bits are kept.
      IO_WriteB(0x3c4, 0x01);
      const uint8_t clocking = IO_ReadB(0x3c5);
      IO_WriteB(0x3c5, uint8_t(reg_al ? clocking | 0x20 : clocking & 0xdf));
      return done();
    }
    default:
      if (vga_machine) unsupported();
      return;
  }
}

void vesa_functions() {
  // Without the S3 chipset the registers come back untouched, and a caller that finds no 4Fh in AL
  // knows there is no VESA BIOS. In the functions below, AL = 4Fh means supported and AH carries
  // the status, 00h for success.
  if (!IS_VGA_ARCH() || svgaCard != SVGA_S3Trio) return;
  switch (reg_al) {
    case 0x00:
      reg_al = 0x4f;
      reg_ah = VESA_GetSVGAInformation(SegValue(es), reg_di);
      break;
    case 0x01:
      reg_al = 0x4f;
      reg_ah = VESA_GetSVGAModeInformation(reg_cx, SegValue(es), reg_di);
      break;
    case 0x02:
      Mouse_BeforeNewVideoMode(true);
      reg_al = 0x4f;
      reg_ah = VESA_SetSVGAMode(reg_bx);
      Mouse_AfterNewVideoMode(true);
      break;
    case 0x03:
      reg_al = 0x4f;
      reg_ah = VESA_GetSVGAMode(reg_bx);
      break;
    case 0x04:
      reg_al = 0x4f;
      // Failure is assumed first; only a non-zero size or a successful save or restore clears AH,
      // so an unknown DL also reports failure.
      reg_ah = 0x01;
      switch (reg_dl) {
        case 0x00:
          if (const Bitu size = INT10_VideoState_GetSize(reg_cx)) {
            reg_bx = uint16_t(size);
            reg_ah = 0x00;
          }
          break;
        case 0x01:
          if (INT10_VideoState_Save(reg_cx, RealMake(SegValue(es), reg_bx))) reg_ah = 0x00;
          break;
        case 0x02:
          if (INT10_VideoState_Restore(reg_cx, RealMake(SegValue(es), reg_bx))) reg_ah = 0x00;
          break;
        default: break;
      }
      break;
    case 0x05:
      if (reg_bh == 0x00) {
        reg_ah = VESA_SetCPUWindow(reg_bl, reg_dl);
        reg_al = 0x4f;
      } else if (reg_bh == 0x01) {
        reg_ah = VESA_GetCPUWindow(reg_bl, reg_dx);
        reg_al = 0x4f;
      } else {
        reg_ah = 0x01;
      }
      break;
    case 0x06:
      reg_al = 0x4f;
      // CX is passed twice, by value as the requested length and by reference for the pixel
      // result. The value is copied before the call begins, so storing results in BX and CX cannot
      // disturb the inputs.
      reg_ah = VESA_ScanLineLength(reg_bl, reg_cx, reg_bx, reg_cx, reg_dx);
      break;
    case 0x07:
      if (reg_bl == 0x00 || reg_bl == 0x80) {
        reg_al = 0x4f;
        reg_ah = VESA_SetDisplayStart(reg_cx, reg_dx, reg_bl == 0x80);
      } else if (reg_bl == 0x01) {
        reg_al = 0x4f;
        reg_bh = 0x00;
        reg_ah = VESA_GetDisplayStart(reg_cx, reg_dx);
      } else {
        reg_ah = 0x01;
      }
      break;
    case 0x09:
      if (reg_bl == 0x00 || reg_bl == 0x80) {
        reg_ah = VESA_SetPalette(es_address(reg_di), reg_dx, reg_cx, reg_bl == 0x80);
        reg_al = 0x4f;
      } else if (reg_bl == 0x01) {
        reg_ah = VESA_GetPalette(es_address(reg_di), reg_dx, reg_cx);
        reg_al = 0x4f;
      } else {
        reg_ah = 0x01;
      }
      break;
    case 0x0a: {
      if (int10.vesa_oldvbe || reg_bl > 0x03) {
        reg_ax = 0x014f;
        break;
      }
      const Int10Data& i = int10;
      uint16_t start = 0, length = 0;
      // The parts lie in the order window, display start, palette, end, and each length is the
      // distance to the next offset. If display start were at 40h and palette at 90h, BL = 01h
      // would return 50h bytes from offset 40h. Reordering the parts would break these
      // subtractions.
      switch (reg_bl) {
        case 0x00: start = 0, length = i.rom.pmode_interface_size; break;
        case 0x01:
          start = i.rom.pmode_interface_window;
          length = uint16_t(i.rom.pmode_interface_start - i.rom.pmode_interface_window);
          break;
        case 0x02:
          start = i.rom.pmode_interface_start;
          length = uint16_t(i.rom.pmode_interface_palette - i.rom.pmode_interface_start);
          break;
        default:
          start = i.rom.pmode_interface_palette;
          length = uint16_t(i.rom.pmode_interface_size - i.rom.pmode_interface_palette);
          break;
      }
      SegSet16(es, RealSeg(i.rom.pmode_interface));
      reg_di = uint16_t(RealOff(i.rom.pmode_interface) + start);
      reg_cx = length;
      reg_ax = 0x004f;
      break;
    }
    default: reg_al = 0x00; break;  // 08h and above 0Ah
  }
}

void tandy_page_register() {
  // The current value is taken from the data area copy, not from the port. Bits 0-2 are the
  // displayed page (BH) and bits 3-5 the processor's page (BL); with 00h stored, AL = 83h, BH = 2
  // and BL = 5 give 2Ah.
  uint8_t value = real_readb(BIOSMEM_SEG, BIOSMEM_CRTCPU_PAGE);
  switch (reg_al) {
    case 0x80:
      reg_bh = value & 7;
      reg_bl = (value >> 3) & 7;
      break;
    case 0x81: value = uint8_t((value & 0xc7) | (reg_bl & 7) << 3); break;
    case 0x82: value = uint8_t((value & 0xf8) | (reg_bh & 7)); break;
    case 0x83: value = uint8_t((value & 0xc0) | (reg_bh & 7) | (reg_bl & 7) << 3); break;
    default: break;
  }
  if (machine == MCH_PCJR) {
    reg_bh = value & 7;
    reg_bl = (value >> 3) & 7;
  }
  // Port and data area are written together so they stay in step; the PCjr scroll code in
  // INT10_ScrollWindow finds its memory from bits 3-5 of the stored byte.
  IO_WriteB(0x3df, value);
  real_writeb(BIOSMEM_SEG, BIOSMEM_CRTCPU_PAGE, value);
}

Bitu INT10_Handler() {
  // The guest can change the mode byte in the data area between calls, so CurMode is matched to it
  // first; the character services dereference it without a null test.
  INT10_SetCurMode();
  switch (reg_ah) {
    case 0x00:
      Mouse_BeforeNewVideoMode(true);
      INT10_SetVideoMode(reg_al);
      Mouse_AfterNewVideoMode(true);
      break;
    case 0x01: INT10_SetCursorShape(reg_ch, reg_cl); break;
    case 0x02: INT10_SetCursorPos(reg_dh, reg_dl, reg_bh); break;
    case 0x03:
      reg_dl = CURSOR_POS_COL(reg_bh);
      reg_dh = CURSOR_POS_ROW(reg_bh);
      reg_cx = real_readw(BIOSMEM_SEG, BIOSMEM_CURSOR_TYPE);
      break;
    case 0x04: reg_ax = 0x0000; break;  // light pen not triggered
    case 0x05:
      if (reg_al >= 0x80 && IS_TANDY_ARCH()) tandy_page_register();
      else INT10_SetActivePage(reg_al);
      break;
    // A negative count scrolls up, so AL = 3 is passed as -3, and zero clears the window. Page FFh
    // makes the scroll use the current display start instead of a given page.
    case 0x06: INT10_ScrollWindow(reg_ch, reg_cl, reg_dh, reg_dl, int8_t(-reg_al), reg_bh, 0xff); break;
    case 0x07: INT10_ScrollWindow(reg_ch, reg_cl, reg_dh, reg_dl, int8_t(reg_al), reg_bh, 0xff); break;
    case 0x08: INT10_ReadCharAttr(&reg_ax, reg_bh); break;
    case 0x09: {
      // Mode 11h has two colours, so the attribute is forced to 3Fh to light set dots in every
      // plane. Bit 7, which asks for XOR drawing, survives: BL = 81h becomes BFh.
      const uint8_t attr = real_readb(BIOSMEM_SEG, BIOSMEM_CURRENT_MODE) == 0x11 ? (reg_bl & 0x80) | 0x3f : reg_bl;
      INT10_WriteChar(reg_al, attr, reg_bh, reg_cx, true);
      break;
    }
    // The false flag keeps the existing attributes in text modes only; INT10_WriteChar turns it on
    // again for graphics modes, where BL is the colour.
    case 0x0a: INT10_WriteChar(reg_al, reg_bl, reg_bh, reg_cx, false); break;
    case 0x0b:
      if (reg_bh) INT10_SetColorSelect(reg_bl);
      else INT10_SetBackgroundBorder(reg_bl);
      break;
    case 0x0c: INT10_PutPixel(reg_cx, reg_dx, reg_bh, reg_al); break;
    case 0x0d: INT10_GetPixel(reg_cx, reg_dx, reg_bh, &reg_al); break;
    case 0x0e: INT10_TeletypeOutput(reg_al, reg_bl); break;
    case 0x0f:
      reg_bh = real_readb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAGE);
      reg_al = real_readb(BIOSMEM_SEG, BIOSMEM_CURRENT_MODE);
      // Bit 7 of the control byte is reported with the mode, so mode 03h reads as 83h while that
      // bit is set.
      if (IS_EGAVGA_ARCH()) reg_al |= real_readb(BIOSMEM_SEG, BIOSMEM_VIDEO_CTL) & 0x80;
      reg_ah = uint8_t(real_readw(BIOSMEM_SEG, BIOSMEM_NB_COLS));
      break;
    case 0x10: palette_functions(); break;
    case 0x11: font_functions(); break;
    case 0x12: alternate_functions(); break;
    case 0x13: INT10_WriteString(reg_dh, reg_dl, reg_al, reg_bl, es_address(reg_bp), reg_cx, reg_bh); break;
    case 0x1a:
      if (!IS_VGA_ARCH() || reg_al > 0x01) break;
      INT10_DisplayCombinationCode(&reg_bx, reg_al == 0x01);
      reg_ax = 0x001a;
      break;
    case 0x1b:
      if (!IS_VGA_ARCH()) break;
      if (reg_bx == 0) {
        INT10_GetFuncStateInformation(es_address(reg_di));
        reg_al = 0x1b;
      } else {
        reg_al = 0x00;
      }
      break;
    case 0x1c: {
      if (!IS_VGA_ARCH()) break;
      const RealSegOff buffer = RealMake(SegValue(es), reg_bx);
      switch (reg_al) {
        case 0x00: {
          const Bitu size = INT10_VideoState_GetSize(reg_cx);
          if (size) {
            reg_al = 0x1c;
            reg_bx = uint16_t(size);
          } else {
            reg_al = 0x00;
          }
          break;
        }
        case 0x01: reg_al = INT10_VideoState_Save(reg_cx, buffer) ? 0x1c : 0x00; break;
        case 0x02: reg_al = INT10_VideoState_Restore(reg_cx, buffer) ? 0x1c : 0x00; break;
        default:
          // The ET4000 clears AH as well as AL for an unknown subfunction; other VGA machines
          // leave AH at 1Ch.
          if (svgaCard == SVGA_TsengET4K) reg_ax = 0x0000;
          else reg_al = 0x00;
          break;
      }
      break;
    }
    case 0x4f: vesa_functions(); break;
    case 0xf0: INT10_EGA_RIL_ReadRegister(reg_bl, reg_dx); break;
    case 0xf1: INT10_EGA_RIL_WriteRegister(reg_bl, reg_bh, reg_dx); break;
    case 0xf2: INT10_EGA_RIL_ReadRegisterRange(reg_ch, reg_cl, reg_dx, es_address(reg_bx)); break;
    case 0xf3: INT10_EGA_RIL_WriteRegisterRange(reg_ch, reg_cl, reg_dx, es_address(reg_bx)); break;
    case 0xf4: INT10_EGA_RIL_ReadRegisterSet(reg_cx, es_address(reg_bx)); break;
    case 0xf5: INT10_EGA_RIL_WriteRegisterSet(reg_cx, es_address(reg_bx)); break;
    case 0xfa: {
      const RealSegOff pointer = INT10_EGA_RIL_GetVersionPt();
      SegSet16(es, RealSeg(pointer));
      reg_bx = RealOff(pointer);
      break;
    }
    default: break;
  }
  return 0;
}

// Owns the INT 10h callback; its end gives the callbacks back and the
// video BIOS state to its power-on values (the two VESA flags stay, the
// machine set-up owns them).
class Int10Module final : public Module_base {
public:
  explicit Int10Module(Section* section) : Module_base(section) {}
  ~Int10Module() override {
    // The VESA callbacks go first, before the record is wiped. The callback member is destroyed
    // after this body ends, so the INT 10h callback is the last to go.
    INT10_ShutdownVESA();
    const bool nolfb = int10.vesa_nolfb, oldvbe = int10.vesa_oldvbe;
    int10 = Int10Data{};
    int10.vesa_nolfb = nolfb;
    int10.vesa_oldvbe = oldvbe;
    CurMode = nullptr;
  }
  CALLBACK_HandlerObject callback;
};

std::unique_ptr<Int10Module> int10_module;

void INT10_Destroy(Section*) { int10_module.reset(); }

}  // namespace

void INT10_Init(Section* section) {
  // Assignment alone would build the new module before destroying the old one; resetting first
  // lets the old destructor restore the state beforehand.
  int10_module.reset();
  int10_module = std::make_unique<Int10Module>(section);
  if (section) section->AddDestroyFunction(INT10_Destroy);
  int10.vesa_setmode = 0xffff;
  CurMode = nullptr;

  if (IS_EGAVGA_ARCH()) {
    IO_WriteB(0x3c2, 0xc3);
    IO_WriteB(0x3c4, 0x04);
    IO_WriteB(0x3c5, 0x02);
    if (IS_VGA_ARCH()) {
      IO_WriteB(0x3c8, 0x00);  // every colour black
      // The DAC index moves on by itself after each red, green and blue triple, so one index write
      // serves all 256 x 3 bytes.
      for (int i = 0; i < 768; i++) IO_WriteB(0x3c9, 0x00);
    }
  }
  if (machine == MCH_TANDY) {
    // F000:C000 is linear FC000h. The area is zeroed first, so the bytes after the text read as
    // 00h.
    std::fill_n(MemBase + 0xfc000, 130, uint8_t(0));
    std::copy_n(kTandyConfig, sizeof(kTandyConfig) - 1, MemBase + 0xfc000);
  }
  int10_module->callback.Install(INT10_Handler, CallbackKind::InterruptReturn, "Int 10 video");
  int10_module->callback.Set_RealVec(0x10);
  // This must precede the save pointer write below, which stores an address from int10.rom, and
  // the mode set at the end.
  INT10_SetupRomMemory();

  real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, 0x09);
  if (IS_EGAVGA_ARCH()) {
    real_writew(BIOSMEM_SEG, BIOSMEM_CHAR_HEIGHT, 16);
    real_writeb(BIOSMEM_SEG, BIOSMEM_VIDEO_CTL, 0x60);
    real_writeb(BIOSMEM_SEG, BIOSMEM_SWITCHES, 0xf9);
    // Bit 4 of 51h selects 400-line text, the same choice as function 12h, BL = 30h with AL = 02h,
    // and the low nibble of F9h agrees with it.
    real_writeb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL, 0x51);
    real_writed(BIOSMEM_SEG, BIOSMEM_VS_POINTER, int10.rom.video_save_pointers);
  }
  // The first mode set comes last, once the vector, ROM data and data area defaults are in place;
  // CurMode is null until then.
  INT10_SetVideoMode(0x0003);
}
