// The CRT controller: index at 3D4h, data at 3D5h (3B4h/3B5h in mono).
//
//   00h-05h horizontal total, display end, blanking and retrace
//   06h vertical total   07h overflow   08h preset row scan
//   09h maximum scan line   0Ah/0Bh cursor start/end
//   0Ch/0Dh start address   0Eh/0Fh cursor location
//   10h-12h vertical retrace start/end, display end   13h offset
//   14h underline location   15h/16h vertical blanking   17h mode control
//   18h line compare   19h and up: the chipset's extension registers
//
// 11h bit 7 protects 00h-07h, except the line compare bit of 07h. Reads
// are never protected.
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

// Small changes of the display end (a BIOS or game nudging it by a line or
// two) wait longer before re-timing.
constexpr Bitu SMALL_CHANGE_DELAY = 150;

void set_byte(Bitu& field, unsigned shift, Bitu val, Bitu keep_mask) {
  field = (field & keep_mask) | (val << shift);
}

}  // namespace

void vga_write_p3d4(Bitu, Bitu val, Bitu) { vga.crtc.index = uint8_t(val); }
Bitu vga_read_p3d4(Bitu, Bitu) { return vga.crtc.index; }

void vga_write_p3d5(Bitu, Bitu val, Bitu iolen) {
  VGA_Crtc& crtc = vga.crtc;
  VGA_Derived& d = vga.derived;
  const uint8_t v = uint8_t(val);
  switch (crtc.index) {
    case 0x00: if (!crtc.protect) crtc.horizontal_total = v; break;
    case 0x01:
      if (crtc.protect || crtc.horizontal_display_end == v) break;
      crtc.horizontal_display_end = v;
      VGA_StartResize();
      break;
    case 0x02: if (!crtc.protect) crtc.start_horizontal_blanking = v; break;
    case 0x03: if (!crtc.protect) crtc.end_horizontal_blanking = v; break;
    case 0x04: if (!crtc.protect) crtc.start_horizontal_retrace = v; break;
    case 0x05: if (!crtc.protect) crtc.end_horizontal_retrace = v; break;
    case 0x06:
      if (crtc.protect || crtc.vertical_total == v) break;
      crtc.vertical_total = v;
      VGA_StartResize();
      break;
    case 0x07: {
      d.line_compare = (d.line_compare & 0x6ff) | Bitu(v & 0x10) << 4;
      if (crtc.protect) break;
      const uint8_t changed = crtc.overflow ^ v;
      crtc.overflow = v;
      if (changed & 0xd6) VGA_StartResize();
      break;
    }
    case 0x08:
      crtc.preset_row_scan = v;
      d.row_scan_skip = v & 0x1f;
      d.byte_pan = IS_VGA_ARCH() ? (v >> 5) & 3 : 0;
      break;
    case 0x09: {
      const uint8_t changed = crtc.maximum_scan_line ^ v;
      if (IS_VGA_ARCH()) d.line_compare = (d.line_compare & 0x5ff) | Bitu(v & 0x40) << 3;
      crtc.maximum_scan_line = v;
      if (IS_VGA_ARCH() && svgaCard == SVGA_None && (vga.mode == M_EGA || vga.mode == M_VGA)) {
        if (changed & 0x20) VGA_StartResize();
        // The scan doubling of plain VGA graphics is drawn as repeated lines.
        vga.frame.lines_per_row = Bitu(v & 0x1f) + 1;
        if (v & 0x80) vga.frame.lines_per_row *= 2;
      } else if (changed & 0xbf) {
        VGA_StartResize();
      }
      break;
    }
    case 0x0a:
      crtc.cursor_start = v;
      vga.frame.cursor.sline = v & 0x1f;
      vga.frame.cursor.enabled = IS_VGA_ARCH() ? !(v & 0x20) : 1;
      break;
    case 0x0b:
      crtc.cursor_end = v;
      vga.frame.cursor.eline = v & 0x1f;
      break;
    case 0x0c:
      crtc.start_address_high = v;
      set_byte(d.start_address, 8, v, 0xff00ff);
      break;
    case 0x0d:
      crtc.start_address_low = v;
      set_byte(d.start_address, 0, v, 0xffff00);
      break;
    case 0x0e:
      crtc.cursor_location_high = v;
      set_byte(d.cursor_address, 8, v, 0xff00ff);
      break;
    case 0x0f:
      crtc.cursor_location_low = v;
      set_byte(d.cursor_address, 0, v, 0xffff00);
      break;
    case 0x10: crtc.vertical_retrace_start = v; break;
    case 0x11:
      crtc.vertical_retrace_end = v;
      if (IS_EGAVGA_ARCH() && !(v & 0x10)) {
        vga.frame.vretrace_irq_pending = false;
        if (machine == MCH_EGA) PIC_DeActivateIRQ(9);
      }
      crtc.protect = IS_VGA_ARCH() && (v & 0x80);
      break;
    case 0x12: {
      if (crtc.vertical_display_end == v) break;
      const int change = int(v) - int(crtc.vertical_display_end);
      if (change > 2 || change < -2) {
        crtc.vertical_display_end = v;
        VGA_StartResize();
      } else {
        PIC_RemoveEvents(VGA_SetupDrawing);
        vga.frame.resize_pending = false;
        crtc.vertical_display_end = v;
        VGA_StartResize(SMALL_CHANGE_DELAY);
      }
      break;
    }
    case 0x13:
      crtc.offset = v;
      set_byte(d.row_offset, 0, v, 0x300);
      VGA_CheckScanLength();
      break;
    case 0x14: crtc.underline_location = v; break;
    case 0x15:
      if (crtc.start_vertical_blanking == v) break;
      crtc.start_vertical_blanking = v;
      VGA_StartResize();
      break;
    case 0x16:
      if (crtc.end_vertical_blanking == v) break;
      crtc.end_vertical_blanking = v;
      VGA_StartResize();
      break;
    case 0x17: {
      crtc.mode_control = v;
      // Address bit 13 from the row scan counter: the CGA line interleave.
      VGA_Tandy& t = vga.tandy;
      t.line_mask = uint8_t(~v & 3);
      if (t.line_mask) {
        t.line_shift = 13;
        t.addr_mask = 0x1fff;
      } else {
        t.line_shift = 0;
        t.addr_mask = ~Bitu(0);
      }
      break;
    }
    case 0x18:
      crtc.line_compare = v;
      set_byte(d.line_compare, 0, v, 0x700);
      break;
    default:
      if (svga.crtc_ext_write) svga.crtc_ext_write(crtc.index, val, iolen);
      break;
  }
}

Bitu vga_read_p3d5(Bitu, Bitu iolen) {
  const VGA_Crtc& crtc = vga.crtc;
  switch (crtc.index) {
    case 0x00: return crtc.horizontal_total;
    case 0x01: return crtc.horizontal_display_end;
    case 0x02: return crtc.start_horizontal_blanking;
    case 0x03: return crtc.end_horizontal_blanking;
    case 0x04: return crtc.start_horizontal_retrace;
    case 0x05: return crtc.end_horizontal_retrace;
    case 0x06: return crtc.vertical_total;
    case 0x07: return crtc.overflow;
    case 0x08: return crtc.preset_row_scan;
    case 0x09: return crtc.maximum_scan_line;
    case 0x0a: return crtc.cursor_start;
    case 0x0b: return crtc.cursor_end;
    case 0x0c: return crtc.start_address_high;
    case 0x0d: return crtc.start_address_low;
    case 0x0e: return crtc.cursor_location_high;
    case 0x0f: return crtc.cursor_location_low;
    case 0x10: return crtc.vertical_retrace_start;
    case 0x11: return crtc.vertical_retrace_end;
    case 0x12: return crtc.vertical_display_end;
    case 0x13: return crtc.offset;
    case 0x14: return crtc.underline_location;
    case 0x15: return crtc.start_vertical_blanking;
    case 0x16: return crtc.end_vertical_blanking;
    case 0x17: return crtc.mode_control;
    case 0x18: return crtc.line_compare;
    default: return svga.crtc_ext_read ? svga.crtc_ext_read(crtc.index, iolen) : 0;
  }
}

// The address step from one character row to the next, by mode type.
void VGA_CheckScanLength() {
  VGA_Frame& f = vga.frame;
  const Bitu offset = vga.derived.row_offset;
  switch (vga.mode) {
    case M_CGA2: case M_CGA4: case M_CGA16: f.row_advance = 80; break;
    case M_EGA: case M_LIN4: f.row_advance = offset * 16; break;
    case M_VGA: case M_LIN8: case M_LIN15: case M_LIN16: case M_LIN32: f.row_advance = offset * 8; break;
    case M_TEXT: f.row_advance = offset * 4; break;
    case M_HERC_GFX: case M_TANDY4: case M_TANDY16: f.row_advance = f.char_blocks; break;
    case M_HERC_TEXT: case M_TANDY_TEXT: f.row_advance = f.char_blocks * 2; break;
    case M_TANDY2: f.row_advance = f.char_blocks / 4; break;
    default: break;
  }
}
