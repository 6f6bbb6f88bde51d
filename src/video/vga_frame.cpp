// Frame events: each frame is a chain of events on the emulated-time queue.
//
//   VGA_VerticalTimer      frame start, every v_total ms
//   VGA_DisplayStartLatch  start address and byte panning (VGA: retrace start,
//                          EGA: retrace end)
//   VGA_PanningLatch       pixel panning (VGA, retrace end)
//   VGA_VertInterrupt      the vertical retrace interrupt (EGA IRQ 9)
//   VGA_Other_VertInterrupt  IRQ 5 of the Tandy and PCjr
//   VGA_DrawSingleLine, VGA_DrawEGASingleLine, VGA_DrawPart
//                          one line per event, or four parts per frame
//
// Register writes change the derived values at any time; only the latches
// copy start address and panning into the frame, so such a change shows at
// the next retrace (the EGA's pixel panning and the split excepted).
#include <algorithm>
#include <cstring>

#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "video/render.h"
#include "video/vga.h"

namespace {

constexpr float VERT_INTERRUPT_DELAY = 0.005f;

uint8_t bg_index = 0;  // background of blank lines, kept between calls

// Past the last line of a character row the address moves to the next row.
// A preset row scan at or beyond the row height wraps at the first line.
void advance_line() {
  VGA_Frame& f = vga.frame;
  if (++f.row_line >= f.lines_per_row) {
    f.row_line = 0;
    f.address += f.row_advance;
  }
  if (++f.lines_done == f.split_line) VGA_ProcessSplit();
}

// new_event: the first line of a drawing event.
void draw_line(Bitu address, bool new_event) {
  VGA_Frame& f = vga.frame;
  VGA_DrawFrameLine(f.lines_done, address, f.row_line, new_event);
  advance_line();
}

uint8_t blank_index() {
  switch (machine) {
    case MCH_CGA: return vga.attribute.overscan_color;
    case MCH_TANDY:
      if (vga.tandy.gfx_control & 0x04) return vga.tandy.border_color;  // border enable
      return vga.mode == M_TANDY4 ? vga.attribute.palette[0] : 0;
    case MCH_PCJR: return vga.tandy.border_color;
    case MCH_EGA:
    case MCH_VGA:
      if (vga.dac.xlat16[bg_index] != 0)
        for (Bitu i = 0; i < 256; i++)
          if (vga.dac.xlat16[i] == 0) return uint8_t(i);
      return bg_index;
    default: return 0;
  }
}

void draw_blank_line() {
  VGA_Frame& f = vga.frame;
  bg_index = blank_index();
  const Bitu bytes = std::min<Bitu>(f.line_bytes, VGA_MAX_LINE_BYTES);
  if (f.bpp == 8) {
    std::memset(TempLine, bg_index, bytes);
  } else if (f.bpp == 16) {
    const uint16_t value = vga.dac.xlat16[bg_index];
    for (Bitu i = 0; i + 1 < bytes; i += 2) std::memcpy(TempLine + i, &value, 2);
  }
  VGA_ForgetFrameLine(f.lines_done);
  RENDER_DrawLine(TempLine);
  advance_line();
}

void queue_next_line(PIC_EventHandler self) {
  const VGA_Frame& f = vga.frame;
  if (f.lines_done < f.lines_total) PIC_AddEvent(self, float(f.h_total), 0, "VGA line");
  else vga_render.EndUpdate(false);
}

}  // namespace

void VGA_ProcessSplit() {
  VGA_Frame& f = vga.frame;
  if (vga.attribute.mode_control & 0x20) {
    f.address = 0;
    f.pel_pan = 0;
  } else {
    f.address = f.pan_shift * f.byte_skip;
    if (vga.mode != M_TEXT && machine != MCH_EGA) f.address += f.pel_pan;
  }
  f.row_line = 0;
}

void VGA_DisplayStartLatch(Bitu) {
  vga.derived.latched_start = vga.derived.start_address & (Bitu(vga.vmem_wrap) - 1);
  vga.frame.byte_skip = vga.derived.byte_pan;
}

void VGA_PanningLatch(Bitu) { vga.frame.pel_pan = vga.derived.pixel_pan; }

void VGA_VertInterrupt(Bitu) {
  VGA_Frame& f = vga.frame;
  if (f.vretrace_irq_pending || (vga.crtc.vertical_retrace_end & 0x30) != 0x10) return;
  f.vretrace_irq_pending = true;
  if (machine == MCH_EGA) PIC_ActivateIRQ(9);
}

void VGA_Other_VertInterrupt(Bitu val) {
  if (val) PIC_ActivateIRQ(5);
  else PIC_DeActivateIRQ(5);
}

void VGA_VerticalTimer(Bitu) {
  VGA_Frame& f = vga.frame;
  VGA_Derived& d = vga.derived;
  f.frame_start = PIC_FullIndex();
  PIC_AddEvent(VGA_VerticalTimer, float(f.v_total), 0, "VGA frame start");

  switch (machine) {
    case MCH_HERC: case MCH_CGA: break;
    case MCH_TANDY: case MCH_PCJR:
      PIC_AddEvent(VGA_Other_VertInterrupt, float(f.vr_start), 1, "Tandy/PCjr retrace IRQ on");
      PIC_AddEvent(VGA_Other_VertInterrupt, float(f.vr_end), 0, "Tandy/PCjr retrace IRQ off");
      break;
    case MCH_EGA:
      PIC_AddEvent(VGA_DisplayStartLatch, float(f.vr_end), 0, "VGA display start latch");
      PIC_AddEvent(VGA_VertInterrupt, float(f.vd_end) + VERT_INTERRUPT_DELAY, 0, "VGA retrace interrupt");
      break;
    case MCH_VGA:
      PIC_AddEvent(VGA_DisplayStartLatch, float(f.vr_start), 0, "VGA display start latch");
      PIC_AddEvent(VGA_PanningLatch, float(f.vr_end), 0, "VGA panning latch");
      PIC_AddEvent(VGA_VertInterrupt, float(f.vd_end) + VERT_INTERRUPT_DELAY, 0, "VGA retrace interrupt");
      break;
    default: E_Exit("This new machine needs implementation in VGA_VerticalTimer too.");
  }
  if (!IS_EGAVGA_ARCH()) {
    d.latched_start = d.start_address & (Bitu(vga.vmem_wrap) - 1);
    f.byte_skip = d.byte_pan;
  }

  f.cursor.count++;
  if (f.override || !vga_render.StartUpdate()) return;
  VGA_RedrawStartFrame();

  f.row_line = d.row_scan_skip;
  if (IS_EGAVGA_ARCH()) {
    Bitu split = (d.line_compare + 1) / f.lines_scaled;
    if (svgaCard == SVGA_S3Trio && d.line_compare == 0) split = 0;
    split -= f.vblank_skip;  // wraps past the frame when the split lies in the blanking
    if (machine == MCH_EGA) split = (split << (f.double_height ? 1 : 0)) + 1;
    f.split_line = split;
  } else {
    f.split_line = 0x10000;
  }

  f.address = d.latched_start;
  f.pan_shift = 0;
  const bool blink_off_phase = f.blinking && (f.cursor.count & 0x10);
  switch (vga.mode) {
    case M_CGA2: case M_CGA4: case M_HERC_GFX: f.address = (d.latched_start & 0xfff) * 2; break;
    case M_CGA16: case M_TANDY2: case M_TANDY4: case M_TANDY16: f.address = d.latched_start * 2; break;
    case M_EGA:
    case M_LIN4:
      if (vga.mode == M_EGA) {
        if (vga.crtc.mode_control & 0x01) f.src_mask |= 0x10000;
        else f.src_mask &= ~Bitu(0x10000);
      }
      f.pan_shift = 8;
      f.address = (f.byte_skip + d.latched_start) * 8;
      if (IS_VGA_ARCH()) f.address += f.pel_pan;
      break;
    case M_VGA:
    case M_LIN8: case M_LIN15: case M_LIN16: case M_LIN32:
      if (vga.mode == M_VGA) {
        if (d.chain4_compatible && (vga.crtc.underline_location & 0x40)) {
          f.src_base = vga.fast_copy;
          f.src_mask = 0xffff;
        } else {
          f.src_base = vga.memory.linear;
          f.src_mask = Bitu(vga.vmem_wrap) - 1;
        }
      }
      f.pan_shift = 4;
      f.address = f.pel_pan + (f.byte_skip + d.latched_start) * 4;
      break;
    case M_TEXT:
    case M_HERC_TEXT: case M_TANDY_TEXT:
      if (vga.mode == M_TEXT) {
        f.pan_shift = 2;
        f.address = d.latched_start + f.byte_skip;
      }
      f.src_mask = machine == MCH_HERC ? 0xfff : IS_EGAVGA_ARCH() ? 0x7fff : 0x3fff;
      f.cursor.address = d.cursor_address * 2;
      f.address *= 2;
      FontMask[1] = blink_off_phase ? 0 : 0xffffffff;
      f.blink_phase = blink_off_phase || !f.blinking;
      break;
    default: break;
  }
  if (f.split_line == 0) VGA_ProcessSplit();

  double delay = 0;
  if (f.vblank_skip) {
    delay = f.h_total * double(f.vblank_skip);
    f.address += (f.vblank_skip / f.lines_per_row) * f.row_advance;
  }

  if (f.draw_scheme == DRAW_PARTS) {
    if (f.parts_left) {
      PIC_RemoveEvents(VGA_DrawPart);
      vga_render.EndUpdate(true);
    }
    f.lines_done = 0;
    f.parts_left = f.parts_total;
    PIC_AddEvent(VGA_DrawPart, float(delay + f.part_time), f.parts_lines, "VGA frame part");
  } else {
    const PIC_EventHandler line_event = f.draw_scheme == DRAW_LINE ? VGA_DrawSingleLine : VGA_DrawEGASingleLine;
    if (f.lines_done < f.lines_total) {
      PIC_RemoveEvents(line_event);
      vga_render.EndUpdate(true);
    }
    f.lines_done = 0;
    PIC_AddEvent(line_event, float(f.h_total / 4.0 + delay), 0, "VGA line");
  }
}

void VGA_DrawSingleLine(Bitu) {
  if (vga.attribute.disabled) draw_blank_line();
  else draw_line(vga.frame.address, true);
  queue_next_line(VGA_DrawSingleLine);
}

void VGA_DrawEGASingleLine(Bitu) {
  VGA_Frame& f = vga.frame;
  if (vga.attribute.disabled) {
    std::memset(TempLine, 0, std::min<Bitu>(f.line_bytes, VGA_MAX_LINE_BYTES));
    VGA_ForgetFrameLine(f.lines_done);
    RENDER_DrawLine(TempLine);
    advance_line();
  } else {
    draw_line(vga.mode == M_TEXT ? f.address : f.address + f.pel_pan, true);
  }
  queue_next_line(VGA_DrawEGASingleLine);
}

void VGA_DrawPart(Bitu lines) {
  VGA_Frame& f = vga.frame;
  // The display cannot change within one event: all lines blank or none.
  if (vga.attribute.disabled)
    for (Bitu i = 0; i < lines; i++) draw_blank_line();
  else
    for (Bitu i = 0; i < lines; i++) draw_line(f.address, i == 0);
  if (--f.parts_left == 0) {
    vga_render.EndUpdate(false);
    return;
  }
  PIC_AddEvent(VGA_DrawPart, float(f.part_time), f.parts_left == 1 ? f.lines_total - f.lines_done : f.parts_lines,
               "VGA frame part");
}

void VGA_KillDrawing() {
  PIC_RemoveEvents(VGA_DrawPart);
  PIC_RemoveEvents(VGA_DrawSingleLine);
  PIC_RemoveEvents(VGA_DrawEGASingleLine);
  vga.frame.parts_left = 0;
  vga.frame.lines_done = ~Bitu(0);
  if (!vga.frame.override) vga_render.EndUpdate(true);
}

void VGA_SetOverride(bool vga_override) {
  if (vga.frame.override == vga_override) return;
  if (vga_override) {
    VGA_KillDrawing();
    vga.frame.override = true;
  } else {
    vga.frame.override = false;
    vga.frame.width = 0;  // forces a new RENDER_SetSize
    VGA_SetupDrawing(0);
  }
}
