// Frame timing set-up: from the CRT controller (EGA/VGA, with the S3
// overflow registers 5Dh/5Eh) or the 6845 (CGA, Tandy, PCjr, Hercules) and
// the dot clock, VGA_SetupDrawing derives the frame period, the retrace and
// blanking times, the output size, format and aspect and the line drawer
// of the mode type, and tells the render front when size or format change.
//
// Every per-mode decision is made here, never per line. Times are doubles
// in ms; event delays are floats.
#include <algorithm>
#include <cmath>

#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

// Positions count from the frame start, in characters across and lines down. The retrace and
// blanking ends are absolute, not the short register fields, so they can pass the total.
// timing_6845 leaves vbend at 0; only blank_skip reads it, and that runs on EGA and VGA alone.
struct Timing {
  Bitu htotal = 0, hdend = 0, hbstart = 0, hbend = 0, hrstart = 0, hrend = 0;
  Bitu vtotal = 0, vdend = 0, vbstart = 0, vbend = 0, vrstart = 0, vrend = 0;
  Bitu clock = 0;  // character clock, Hz
  Bitu width = 0;  // characters
};

bool plain_vga() { return IS_VGA_ARCH() && svgaCard == SVGA_None; }

VGA_DrawScheme draw_scheme() {
  switch (machine) {
    case MCH_CGA: case MCH_TANDY: case MCH_PCJR: return DRAW_LINE;
    case MCH_EGA: return DRAW_EGA_LINE;
    case MCH_VGA: return svgaCard == SVGA_None ? DRAW_LINE : DRAW_PARTS;
    default: return DRAW_PARTS;
  }
}

// The 6845 counts vertically in character rows, so row values are multiplied by the lines per row;
// only the total adjust is in lines. A vertical total of 31 with 8-line rows and an adjust of 6
// gives (31 + 1) * 8 + 6 = 262 lines.
Timing timing_6845() {
  const VGA_6845& r = vga.mc6845;
  Timing t;
  const Bitu rows = Bitu(r.maximum_scan_line) + 1;
  vga.frame.lines_per_row = rows;
  t.htotal = Bitu(r.horizontal_total) + 1;
  t.hdend = t.width = r.horizontal_displayed;
  t.hbstart = r.horizontal_displayed;
  t.hbend = t.htotal;
  t.hrstart = r.horizontal_sync_position;
  t.hrend = t.hrstart + (r.horizontal_sync_width & 0x0f);
  t.vtotal = (Bitu(r.vertical_total) + 1) * rows + r.vertical_total_adjust;
  t.vdend = t.vbstart = Bitu(r.vertical_displayed) * rows;
  t.vrstart = Bitu(r.vertical_sync_position) * rows;
  t.vrend = t.vrstart + 16;
  vga.frame.double_scan = false;
  // The frame rate follows from this clock and the totals: 1789772 / (114 * 262) is about 59.9 Hz.
  if (machine == MCH_HERC) t.clock = (vga.hercules.mode_control & 0x02) ? 1000000 : 2000000;
  else t.clock = (vga.tandy.mode_control & 0x01) ? 1789772 : 894886;
  vga.frame.hd_end = double(r.horizontal_displayed) * 1000.0 / double(t.clock);
  return t;
}

// Joins each count from its base register and overflow bits, turns the short end fields into
// absolute positions, and adds the fixed offsets to the totals last.
Timing timing_crtc() {
  const VGA_Crtc& c = vga.crtc;
  const bool is_vga = IS_VGA_ARCH();
  const uint8_t h_ovf = vga.s3.ex_hor_overflow, v_ovf = vga.s3.ex_ver_overflow;
  auto bit = [](uint8_t reg, unsigned b, unsigned to) { return Bitu((reg >> b) & 1) << to; };
  Timing t;
  t.htotal = c.horizontal_total | bit(h_ovf, 0, 8);
  // With the 2 added to every total further down, the VGA total is the register plus 5: 95 gives
  // 100 characters. The EGA gets the 2 alone.
  if (is_vga) t.htotal += 3;
  t.hdend = c.horizontal_display_end | bit(h_ovf, 1, 8);
  t.hbstart = c.start_horizontal_blanking | bit(h_ovf, 2, 8);
  Bitu hbend_reg = c.end_horizontal_blanking & 0x1f;
  if (is_vga) hbend_reg |= bit(c.end_horizontal_retrace, 7, 5);
  t.hrstart = c.start_horizontal_retrace | bit(h_ovf, 4, 8);

  t.vtotal = c.vertical_total | bit(c.overflow, 0, 8);
  t.vdend = c.vertical_display_end | bit(c.overflow, 1, 8);
  t.vbstart = c.start_vertical_blanking | bit(c.overflow, 3, 8);
  t.vrstart = c.vertical_retrace_start | bit(c.overflow, 2, 8);
  if (is_vga) {
    t.vtotal |= bit(c.overflow, 5, 9) | bit(v_ovf, 0, 10);
    t.vdend |= bit(c.overflow, 6, 9) | bit(v_ovf, 1, 10);
    t.vbstart |= bit(c.maximum_scan_line, 5, 9) | bit(v_ovf, 2, 10);
    t.vrstart |= bit(c.overflow, 7, 9) | bit(v_ovf, 4, 10);
  }
  const Bitu vbend_reg = c.end_vertical_blanking & (is_vga ? 0x7f : 0x1f);

  // An end register holds only the low bits of the position, so the masked difference is the
  // length, even when the unsigned subtraction wraps. On the VGA, start 80 and end 34 give (34 -
  // 80) & 3Fh = 18, so blanking ends at 98.
  t.hbend = t.hbstart + ((hbend_reg - t.hbstart) & 0x3f);
  // The mask also drops the flag bits above the 5-bit end field. Equal low bits mean a full turn
  // of 32 characters, not an empty pulse; the vertical retrace below does the same with 4 bits and
  // 16 lines.
  Bitu hr_len = (c.end_horizontal_retrace - t.hrstart) & 0x1f;
  t.hrend = t.hrstart + (hr_len ? hr_len : 32);
  Bitu vr_len = (c.vertical_retrace_end - t.vrstart) & 0x0f;
  t.vrend = t.vrstart + (vr_len ? vr_len : 16);
  // A non-zero start takes effect one line after the register value, and the length is measured
  // from there. On the VGA, register 406 and end 57 give start 407, length (57 - 407) & 7Fh = 34
  // and, after the final increment, end 442. A start of 0 blanks from the top, so the end register
  // is already a line number.
  if (t.vbstart != 0) {
    t.vbstart += 1;
    const Bitu len = (vbend_reg - t.vbstart) & 0x7f;
    t.vbend = t.vbstart + (len ? len : 128);
  } else {
    t.vbend = vbend_reg;
  }
  t.vbend += 1;

  Bitu dot_clock;
  if (svga.clock_query) dot_clock = svga.clock_query();
  else if (((vga.misc_output >> 2) & 3) == 0) dot_clock = machine == MCH_EGA ? 14318180 : 25175000;
  else dot_clock = machine == MCH_EGA ? 16257000 : 28322000;
  // A character is 8 or 9 dots wide, so 25175000 / 8 and 28322000 / 9 both come to about 3.147
  // MHz, and text of either width keeps the same line rate.
  t.clock = (vga.sequencer.clocking_mode & 0x01) ? dot_clock / 8 : dot_clock / 9;

  t.htotal += 2;
  // The character clock above stays at the full rate, so the total is doubled instead: 50 slow
  // characters last as long as 100 normal ones.
  if (vga.sequencer.clocking_mode & 0x08) t.htotal <<= 1;  // half dot clock
  t.vtotal += 2;
  t.vdend += 1;
  t.width = std::min(t.hdend + 1, t.hbstart);

  VGA_Frame& f = vga.frame;
  f.lines_per_row = Bitu(c.maximum_scan_line & 0x1f) + 1;
  // Here the doubling goes into the row height, and double_scan stays false so that
  // VGA_SetupDrawing does not halve the height as well.
  if (plain_vga() && (vga.mode == M_EGA || vga.mode == M_VGA)) {
    if (c.maximum_scan_line & 0x80) f.lines_per_row *= 2;  // drawn as repeated lines
    f.double_scan = false;
  } else if (is_vga) {
    f.double_scan = (c.maximum_scan_line & 0x80) != 0;
  } else {
    f.double_scan = t.vtotal == 262;
  }
  return t;
}

// Lines hidden by vertical blanking at the top (VGA), and the display end
// cut to the blanking.
Bitu blank_skip(Timing& t) {
  Bitu skip = 0;
  if (IS_VGA_ARCH() && t.vbstart < t.vtotal) {
    // Blanking runs past the last line into the next frame, where the line counter restarts at 0;
    // the low 7 bits recover the line where it stops. An end of 514 in a 449-line frame skips 2
    // lines. A single line is ignored.
    if (t.vbend > t.vtotal) {
      skip = t.vbend & 0x7f;
      if (skip == 1) skip = 0;
      if (t.vbstart < t.vdend) t.vdend = t.vbstart;
    } else if (t.vbstart < 2) {
      skip = t.vbend;
    } else if (t.vbstart < t.vdend) {
      // Blanking that starts inside the picture cuts it only when it lasts to the display end; a
      // shorter stretch leaves the height alone.
      if (t.vbend >= t.vdend) t.vdend = t.vbstart;
    }
    // The limit keeps the unsigned height from wrapping below zero when the skip exceeds it.
    t.vdend -= std::min(skip, t.vdend);
    return skip;
  }
  // h_total is in ms, so its reciprocal is the line rate in kHz. VGA_SetupDrawing must therefore
  // store h_total before it calls blank_skip.
  if (machine == MCH_EGA) {
    if (!(vga.misc_output & 1)) VGA_ATTR_SetEGAMonitorPalette(EGA_MONITOR_MONO);
    else if (1.0 / vga.frame.h_total > 19.0) VGA_ATTR_SetEGAMonitorPalette(EGA_MONITOR_EGA);  // kHz
    else VGA_ATTR_SetEGAMonitorPalette(EGA_MONITOR_CGA);
  }
  return 0;
}

// The pixel aspect against the monitor's own timing: the VGA's 449 lines
// of 100 characters, the EGA's 262 lines of 114 at 200 lines and 366 of 93
// at 350 lines (polarity 2), so that each fills a 4:3 screen.
double polarity_aspect(Bitu vtotal, Bitu htotal) {
  // The result is pixel height over pixel width. 449 lines of 100 characters at polarity 1 give
  // 1.2, which fits 640x400 on a 4:3 screen; 525 lines at polarity 3 give 1.0.
  const Bitu polarity = (vga.misc_output >> 6) & 3;
  const bool ega_350 = machine == MCH_EGA && polarity == 2;
  const double base = machine != MCH_EGA ? 449.0 : ega_350 ? 366.0 : 262.0;
  const double reference = machine != MCH_EGA ? 100.0 : ega_350 ? 93.0 : 114.0;
  double value;
  switch (polarity) {
    case 0: value = base / double(vtotal) * 1.411764705882353; break;
    case 1: value = base / double(vtotal) * 1.2; break;
    case 2: value = base / double(vtotal) * 1.3714285714285714; break;
    default: value = (vtotal == 527 && vga.mode == M_VGA ? 527.0 : 525.0) / double(vtotal); break;
  }
  return value * double(htotal) / reference;
}

// Kept apart from vga.frame so that VGA_SetupDrawing can compare the new format with the current
// one before storing it.
struct Output {
  Bitu width = 0;
  Bitu bpp = 8;
  bool double_width = false, double_height = false;
  double aspect = 1.0;
};

// Drawer, format and doubling of the mode type (W: width in characters).
Output choose_drawer(Bitu chars, double aspect) {
  VGA_Frame& f = vga.frame;
  const bool half_clock = (vga.sequencer.clocking_mode & 0x08) != 0;
  const bool hw_cursor = svga.hw_cursor_active && svga.hw_cursor_active();
  Output o;
  o.aspect = aspect;
  f.char9 = false;
  switch (vga.mode) {
    case M_CGA2:
      VGA_LineDrawer = VGA_Draw_1BPP_Line;
      o.width = 8 * chars;
      f.char_blocks = 2 * chars;
      o.double_height = true;
      break;
    case M_CGA4:
      VGA_LineDrawer = VGA_Draw_2BPP_Line;
      o.width = 8 * chars;
      f.char_blocks = 2 * chars;
      o.double_width = true;
      break;
    case M_EGA:
    case M_LIN4:
      if (vga.mode == M_EGA && plain_vga()) {
        VGA_LineDrawer = VGA_Draw_Xlat16_Linear_Line;
        o.bpp = 16;
      } else {
        VGA_LineDrawer = VGA_Draw_Linear_Line;
      }
      o.width = 8 * chars;
      f.char_blocks = chars;
      o.double_width = half_clock;
      // These replace the linear-memory defaults that VGA_SetupDrawing stores just before the
      // call. The mask covers twice the wrap: 256 KB gives 7FFFFh.
      f.src_base = vga.fast_copy;
      f.src_mask = 2 * Bitu(vga.vmem_wrap) - 1;
      break;
    case M_VGA:
      if (plain_vga()) {
        VGA_LineDrawer = VGA_Draw_Xlat16_Linear_Line;
        o.bpp = 16;
      } else {
        VGA_LineDrawer = VGA_Draw_Linear_Line;
      }
      o.width = 4 * chars;
      o.double_width = true;
      break;
    case M_LIN8: {
      Bitu w = chars;
      if ((vga.crtc.mode_control & 0x08) || (svgaCard == SVGA_S3Trio && !(vga.s3.reg_3a & 0x10))) {
        w /= 2;
        o.double_width = true;
      }
      o.width = 8 * w;
      VGA_LineDrawer = hw_cursor ? VGA_Draw_VGA_Line_HWMouse : VGA_Draw_Linear_Line;
      break;
    }
    case M_LIN15:
    case M_LIN16:
      o.bpp = vga.mode == M_LIN15 ? 15 : 16;
      o.width = 4 * chars;
      if ((vga.crtc.mode_control & 0x08) || (vga.s3.pll_control & 0x10)) o.double_width = true;
      else o.aspect /= 2;
      VGA_LineDrawer = hw_cursor ? VGA_Draw_LIN16_Line_HWMouse : VGA_Draw_Linear_Line;
      break;
    case M_LIN32:
      o.bpp = 32;
      o.width = 8 * chars;
      if (vga.crtc.mode_control & 0x08) {
        o.double_width = true;
        o.aspect *= 2;
      }
      VGA_LineDrawer = hw_cursor ? VGA_Draw_LIN32_Line_HWMouse : VGA_Draw_Linear_Line;
      break;
    case M_TEXT:
      if (plain_vga()) {
        VGA_LineDrawer = VGA_TEXT_Xlat16_Draw_Line;
        o.bpp = 16;
        // Nine-dot text is wider: 80 characters make 720 pixels, and an aspect of 1.2 becomes 1.35
        // so the picture still fills the same screen.
        f.char9 = !(vga.sequencer.clocking_mode & 0x01);
        if (f.char9) o.aspect *= 1.125;
        o.width = (f.char9 ? 9 : 8) * chars;
      } else {
        VGA_LineDrawer = VGA_TEXT_Draw_Line;
        o.width = 8 * chars;
      }
      f.char_blocks = chars;
      o.double_width = half_clock;
      break;
    case M_HERC_GFX:
      VGA_LineDrawer = VGA_Draw_1BPP_Line;
      o.width = 16 * chars;
      f.char_blocks = 2 * chars;
      break;
    case M_HERC_TEXT:
      VGA_LineDrawer = VGA_TEXT_Herc_Draw_Line;
      o.width = 8 * chars;
      f.char_blocks = chars;
      o.aspect = 1.3714285714285714;
      break;
    case M_CGA16:
      VGA_LineDrawer = VGA_Draw_CGA16_Line;
      o.width = 16 * chars;
      f.char_blocks = 2 * chars;
      o.double_height = true;
      o.aspect = 1.2;
      break;
    case M_TANDY2: {
      const bool hires = machine == MCH_PCJR ? (vga.tandy.gfx_control & 0x08) : (vga.tandy.mode_control & 0x10);
      VGA_LineDrawer = VGA_Draw_1BPP_Line;
      // 40 characters give 320 blocks and 640 pixels in high resolution, or 160 blocks and 320
      // doubled pixels otherwise.
      f.char_blocks = (hires ? 8 : 4) * chars;
      o.width = 2 * f.char_blocks;
      o.double_width = !hires;
      o.double_height = true;
      o.aspect = 1.2;
      break;
    }
    case M_TANDY4: {
      const bool hires_planes = (machine == MCH_TANDY && (vga.tandy.gfx_control & 0x08)) ||
                                (machine == MCH_PCJR && vga.tandy.mode_control == 0x0b);
      VGA_LineDrawer = hires_planes ? VGA_Draw_2BPPHiRes_Line : VGA_Draw_2BPP_Line;
      o.width = 8 * chars;
      f.char_blocks = 2 * chars;
      o.double_width = (vga.tandy.mode_control & (machine == MCH_TANDY ? 0x10 : 0x01)) == 0;
      o.double_height = true;
      o.aspect = 1.2;
      break;
    }
    case M_TANDY16: {
      const bool tandy_hires = machine == MCH_TANDY && (vga.tandy.mode_control & 0x10);
      if (vga.tandy.mode_control & 0x01) {
        VGA_LineDrawer = VGA_Draw_4BPP_Line;
        o.width = (tandy_hires ? 8 : 4) * chars;
        f.char_blocks = (tandy_hires ? 4 : 2) * chars;
        o.double_width = !tandy_hires;
      } else {
        VGA_LineDrawer = VGA_Draw_4BPP_Line_Double;
        o.width = 8 * chars;
        f.char_blocks = 2 * chars;
        o.double_width = true;
      }
      o.double_height = true;
      o.aspect = 1.2;
      break;
    }
    case M_TANDY_TEXT:
      VGA_LineDrawer = VGA_TEXT_Draw_Line;
      o.width = 8 * chars;
      f.char_blocks = chars;
      o.double_width = !(vga.tandy.mode_control & 0x01);
      o.double_height = true;
      o.aspect = 1.2;
      break;
    default:
      break;
  }
  return o;
}

}  // namespace

// Works out the new timing and format first, restarts the frame events only if the period changed,
// and calls SetSize only if the period or the format did.
void VGA_SetupDrawing(Bitu) {
  VGA_Frame& f = vga.frame;
  // The queued call has run: a later request queues a new one.
  f.resize_pending = false;
  if (vga.mode == M_ERROR) {
    PIC_RemoveEvents(VGA_VerticalTimer);
    PIC_RemoveEvents(VGA_PanningLatch);
    PIC_RemoveEvents(VGA_DisplayStartLatch);
    return;
  }
  f.draw_scheme = draw_scheme();
  const bool crtc_machine = IS_EGAVGA_ARCH();
  Timing t = crtc_machine ? timing_crtc() : timing_6845();

  const double clk = double(t.clock);
  f.h_total = double(t.htotal) * 1000.0 / clk;
  f.hb_start = double(t.hbstart) * 1000.0 / clk;
  f.hb_end = double(t.hbend) * 1000.0 / clk;
  f.hr_start = double(t.hrstart) * 1000.0 / clk;
  f.hr_end = double(t.hrend) * 1000.0 / clk;
  f.vr_start = f.h_total * double(t.vrstart);
  f.vr_end = f.h_total * double(t.vrend);

  // blank_skip may shorten t.vdend, so the display end time and the height must be taken after it.
  const Bitu skip = crtc_machine ? blank_skip(t) : 0;
  f.vd_end = f.h_total * double(t.vdend);

  double aspect = crtc_machine ? polarity_aspect(t.vtotal, t.htotal) : 1.0;
  f.parts_total = 4;
  f.part_time = f.vd_end / 4.0;
  f.vretrace_irq_pending = false;

  Bitu height = t.vdend;
  if (!IS_VGA_ARCH() && t.vbstart < height) height = t.vbstart;
  f.src_base = vga.memory.linear;
  f.src_mask = Bitu(vga.vmem_wrap) - 1;

  Output o = choose_drawer(t.width, aspect);
  VGA_CheckScanLength();

  // On the VGA the counted lines include the repeats, so 400 become 200 doubled ones. The EGA's
  // count has no repeats and keeps its height.
  if (f.double_scan) {
    o.double_height = true;
    if (IS_VGA_ARCH()) height /= 2;
  }
  f.vblank_skip = skip;
  double fps = clk / (double(t.htotal) * double(t.vtotal));

  // An even row height means lines repeat in pairs, so half are drawn and the output doubles them:
  // 400 lines at 2 per row become 200 at 1. The mode comparison depends on the order of the mode
  // enum.
  if (!o.double_height && vga.mode <= M_LIN32 && !(plain_vga() && (vga.mode == M_EGA || vga.mode == M_VGA)) &&
      f.lines_per_row % 2 == 0) {
    f.lines_per_row /= 2;
    height /= 2;
    o.double_height = true;
  }

  f.lines_total = height;
  f.parts_lines = height / 4;
  // Adding 1 before the division rounds 15 bits up to 2 bytes and leaves 8, 16 and 32 bits at 1, 2
  // and 4.
  f.line_bytes = ((o.bpp + 1) / 8) * o.width;
  // Derives the pixel shape from a 4:3 screen: 720x348 gives about 1.55.
  if (vga.mode == M_HERC_GFX) o.aspect = double(o.width) / double(height) * 0.75;
  if (height > 479 && o.width > 639) o.aspect = 1.0;

  // Tiny totals would fire the frame events every few ns.
  double period = 1000.0 / fps;
  if (period < VGA_MIN_FRAME_PERIOD) {
    period = VGA_MIN_FRAME_PERIOD;
    fps = 1000.0 / period;
  }
  const bool period_changed = std::fabs(period - f.v_total) > 0.0001;
  // Events queued for the old period are removed before VGA_VerticalTimer starts the new frame;
  // otherwise they would still fire at the old times.
  if (period_changed) {
    f.v_total = period;
    VGA_KillDrawing();
    PIC_RemoveEvents(VGA_Other_VertInterrupt);
    PIC_RemoveEvents(VGA_VerticalTimer);
    PIC_RemoveEvents(VGA_PanningLatch);
    PIC_RemoveEvents(VGA_DisplayStartLatch);
    VGA_VerticalTimer(0);
  }

  // A changed period goes on even when the format is the same, because SetSize also takes the
  // frame rate.
  if (o.width == f.width && height == f.height && o.double_width == f.double_width &&
      o.double_height == f.double_height && o.bpp == f.bpp && std::fabs(o.aspect - f.aspect) <= 0.0001 &&
      !period_changed)
    return;
  VGA_KillDrawing();
  f.width = o.width;
  f.height = height;
  f.double_width = o.double_width;
  f.double_height = o.double_height;
  f.bpp = o.bpp;
  f.aspect = o.aspect;
  f.lines_scaled = o.double_height ? 2 : 1;
  // With override set, the frame fields are still updated, but the render front is not told.
  if (!f.override)
    vga_render.SetSize(f.width, f.height, f.bpp, float(fps), f.aspect, f.double_width, f.double_height);
}
