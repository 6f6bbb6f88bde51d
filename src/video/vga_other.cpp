// The adapters of the Hercules, CGA, Tandy and PCjr machines: an MC6845 CRT
// controller and a few adapter registers in place of the EGA/VGA ports.
//
//   all four  3DBh w clear the light pen latch, 3DCh w set it
//   Hercules  MC6845 3B0h-3B7h (index even, data odd), 3B8h w mode control,
//             3BAh r status, 3BFh w enable bits (graphics, second page)
//   CGA       MC6845 3D0h-3D7h, 3D8h w mode control, 3D9h w colour select
//   Tandy     MC6845, 3D8h, 3D9h, 3DAh w gate-array index, 3DEh w gate-array
//             data, 3DFh w page register
//   PCjr      MC6845, 3DAh w gate-array index and data through a flip-flop
//             (a 3DAh read resets it), 3DFh w page register
//   (3DAh reads, the status register, belong to vga_misc.cpp.)
//
// Register writes pick the mode type, the CGA 2- and 4-colour tables, the
// composite colours (vga_composite.cpp) and the display and CPU page bases
// that the line drawers and page handlers use. Hot keys: Hercules palette
// (F11), CGA hue (F11), card model and composite output (F12).
//
// Departures: CGA 3D9h in text mode (type TANDY_TEXT) records the border
// colour and clears the overscan colour, as the EGA/VGA text type would.
// The light pen takes the character position in the line as 0 while there
// is no line time or no displayed character (R1 = 0), and its line as 0
// before the first frame timing.
#include <cmath>
#include <cstring>

#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"
#include "video/font_8x14.h"
#include "video/font_8x8.h"
#include "video/vga.h"

uint8_t herc_pal = 0;

namespace {

// Composite output: 0 auto (640-dot colour modes), 1 on, 2 off.
enum CompositeMode : uint8_t { COMPOSITE_AUTO = 0, COMPOSITE_ON = 1, COMPOSITE_OFF = 2 };

struct {
  uint8_t cga_comp = COMPOSITE_AUTO;
  bool new_cga = false;      // the late CGA card's composite colours
  uint8_t cga16_select = 0;  // the colour select the composite colours use
  double hue_offset = 0.0;   // degrees
} composite;

constexpr uint32_t PAGE_BYTES = 0x4000;  // one Tandy/PCjr video page
constexpr Bitu RESIZE_DELAY = 50;

void update_cga16_color() {
  ::update_cga16_color({composite.new_cga, composite.hue_offset, composite.cga16_select, vga.tandy.mode_control});
}

// ---------------------------------------------------------------- MC6845

void write_crtc_index_other(Bitu, Bitu val, Bitu) { vga.mc6845.index = uint8_t(val); }
Bitu read_crtc_index_other(Bitu, Bitu) { return vga.mc6845.index; }

// Stores a register that changes the picture's geometry.
void set_geometry(uint8_t& reg, uint8_t val) {
  if (reg == val) return;
  reg = val;
  VGA_StartResize(RESIZE_DELAY);
}

void write_crtc_data_other(Bitu, Bitu val, Bitu) {
  VGA_6845& r = vga.mc6845;
  VGA_Derived& d = vga.derived;
  const uint8_t v = uint8_t(val);
  switch (r.index) {
    case 0x00: set_geometry(r.horizontal_total, v); break;
    case 0x01: set_geometry(r.horizontal_displayed, v); break;
    case 0x02: r.horizontal_sync_position = v; break;
    case 0x03:
      r.horizontal_sync_width = v & 0x0f;
      r.vertical_sync_width = machine == MCH_TANDY ? v >> 4 : 16;
      break;
    case 0x04: set_geometry(r.vertical_total, v); break;
    case 0x05: set_geometry(r.vertical_total_adjust, v); break;
    case 0x06: set_geometry(r.vertical_displayed, v); break;
    case 0x07: r.vertical_sync_position = v; break;
    case 0x09: set_geometry(r.maximum_scan_line, v & 0x1f); break;
    case 0x0a:
      r.cursor_start = v & 0x3f;
      vga.frame.cursor.sline = v & 0x1f;
      vga.frame.cursor.enabled = (v & 0x60) != 0x20;
      break;
    case 0x0b:
      r.cursor_end = v & 0x1f;
      vga.frame.cursor.eline = v & 0x1f;
      break;
    case 0x0c: d.start_address = (d.start_address & 0xff) | Bitu(v & 0x3f) << 8; break;
    case 0x0d: d.start_address = (d.start_address & 0xff00) | v; break;
    case 0x0e: d.cursor_address = (d.cursor_address & 0xff) | Bitu(v) << 8; break;
    case 0x0f: d.cursor_address = (d.cursor_address & 0xff00) | v; break;
    case 0x10: r.lightpen = uint16_t((r.lightpen & 0xff) | (v & 0x3f) << 8); break;
    case 0x11: r.lightpen = uint16_t((r.lightpen & 0xff00) | v); break;
    default: break;
  }
}

Bitu read_crtc_data_other(Bitu, Bitu) {
  const VGA_6845& r = vga.mc6845;
  const VGA_Derived& d = vga.derived;
  switch (r.index) {
    case 0x00: return r.horizontal_total;
    case 0x01: return r.horizontal_displayed;
    case 0x02: return r.horizontal_sync_position;
    case 0x03:
      return machine == MCH_TANDY ? r.horizontal_sync_width | (r.vertical_sync_width << 4) : r.horizontal_sync_width;
    case 0x04: return r.vertical_total;
    case 0x05: return r.vertical_total_adjust;
    case 0x06: return r.vertical_displayed;
    case 0x07: return r.vertical_sync_position;
    case 0x09: return r.maximum_scan_line;
    case 0x0a: return r.cursor_start;
    case 0x0b: return r.cursor_end;
    case 0x0c: return (d.start_address >> 8) & 0xff;
    case 0x0d: return d.start_address & 0xff;
    case 0x0e: return (d.cursor_address >> 8) & 0xff;
    case 0x0f: return d.cursor_address & 0xff;
    case 0x10: return r.lightpen >> 8;
    case 0x11: return r.lightpen & 0xff;
    default: return 0xff;
  }
}

void write_crtc_other(Bitu port, Bitu val, Bitu iolen) {
  if (port & 1) write_crtc_data_other(port, val, iolen);
  else write_crtc_index_other(port, val, iolen);
}

Bitu read_crtc_other(Bitu port, Bitu iolen) {
  return (port & 1) ? read_crtc_data_other(port, iolen) : read_crtc_index_other(port, iolen);
}

// ------------------------------------------------------------- light pen

// A time as a whole count, 0 where it is no number.
Bitu whole(double v) {
  if (!(v > 0)) return 0;
  return v < 1e15 ? Bitu(v) : Bitu(1e15);
}

void write_lightpen(Bitu port, Bitu, Bitu) {
  VGA_6845& r = vga.mc6845;
  if (port == 0x3db) {
    r.lightpen_triggered = false;
    return;
  }
  if (r.lightpen_triggered) return;
  r.lightpen_triggered = true;
  const VGA_Frame& f = vga.frame;
  const double t = PIC_FullIndex() - f.frame_start;
  const Bitu half_row = f.row_advance >> 1;
  Bitu line = 0, column = 0;
  // Before the first frame timing, or with no displayed characters, the
  // position within the line counts as 0.
  if (f.h_total > 0) {
    line = whole(t / f.h_total);
    if (f.hd_end > 0) column = whole(std::fmod(t, f.h_total) / f.hd_end * double(half_row));
  }
  r.lightpen = uint16_t((line >> 1) * half_row + column);
}

// ------------------------------------------------------------------ CGA

void write_cga_color_select(uint8_t val) {
  VGA_Tandy& t = vga.tandy;
  t.color_select = val;
  switch (vga.mode) {
    case M_TEXT:
    case M_TANDY_TEXT:  // the CGA's text type: its border
      t.border_color = val & 0x0f;
      vga.attribute.overscan_color = 0;
      break;
    case M_CGA16:
      composite.cga16_select = val;
      update_cga16_color();
      break;
    case M_TANDY2:
      VGA_SetCGA2Table(0, val & 0x0f);
      vga.attribute.overscan_color = 0;
      break;
    case M_TANDY4: {
      const uint8_t i = (val & 0x10) ? 8 : 0;
      const bool s = (val & 0x20) != 0, m = (t.mode_control & 0x04) != 0;
      VGA_SetCGA4Table(val & 0x0f, uint8_t(2 + ((s || m) ? 1 : 0) + i), uint8_t(4 + ((s && !m) ? 1 : 0) + i),
                       uint8_t(6 + ((s || m) ? 1 : 0) + i));
      t.border_color = val & 0x0f;
      vga.attribute.overscan_color = val & 0x0f;
      break;
    }
    default: break;
  }
}

// The graphics mode type of the CGA mode control and composite setting.
VGAModes cga_graphics_mode() {
  const uint8_t mc = vga.tandy.mode_control;
  if (mc & 0x10) {
    const bool colour = composite.cga_comp == COMPOSITE_ON || (composite.cga_comp == COMPOSITE_AUTO && !(mc & 0x04));
    return colour ? M_CGA16 : M_TANDY2;
  }
  return composite.cga_comp == COMPOSITE_ON ? M_CGA16 : M_TANDY4;
}

// Video enable, mode type, colours and blink of a CGA graphics mode control.
void cga_apply_graphics() {
  const uint8_t mc = vga.tandy.mode_control;
  vga.attribute.disabled = (mc & 0x08) ? 0 : 1;
  VGA_SetMode(cga_graphics_mode());
  write_cga_color_select(vga.tandy.color_select);
  VGA_SetBlinking(mc & 0x20);
}

void write_cga(Bitu port, Bitu val, Bitu) {
  if (port == 0x3d9) {
    write_cga_color_select(uint8_t(val));
    return;
  }
  vga.tandy.mode_control = uint8_t(val);
  if (val & 0x02) {
    cga_apply_graphics();
    return;
  }
  vga.attribute.disabled = (val & 0x08) ? 0 : 1;
  VGA_SetMode(M_TANDY_TEXT);
  VGA_SetBlinking(val & 0x20);
}

// --------------------------------------------------------- Tandy and PCjr

// The drawers' bank interleave from extended RAM, graphics and line mask.
void apply_line_state(bool setup_handlers) {
  VGA_Tandy& t = vga.tandy;
  if (t.extended_ram & 0x01) {
    t.line_mask = 0;
    t.addr_mask = ~Bitu(0);
    t.line_shift = 0;
  } else if (t.mode_control & 0x02) {
    t.line_mask |= 1;
    t.line_shift = 13;
    t.addr_mask = 0x1fff;
  } else if (t.line_mask) {
    t.line_shift = 13;
    t.addr_mask = 0x1fff;
  } else {
    t.addr_mask = ~Bitu(0);
    t.line_shift = 0;
  }
  if (setup_handlers) VGA_SetupHandlers();
}

void tandy_update_palette() {
  const VGA_Tandy& t = vga.tandy;
  const uint8_t* p = vga.attribute.palette;
  if (machine == MCH_TANDY) {
    switch (vga.mode) {
      case M_TANDY4:
        if (t.gfx_control & 0x08) {
          VGA_SetCGA4Table(p[0], p[1], p[2], p[3]);
        } else {
          const unsigned i = (t.color_select & 0x10) ? 8 : 0;
          const unsigned c = ((t.mode_control & 0x04) || (t.color_select & 0x20)) ? 1 : 0;
          const unsigned k = t.palette_mask;
          const unsigned c4 = (t.mode_control & 0x04) ? 0 : c;
          VGA_SetCGA4Table(p[t.color_select & 0x0f], p[k & (i + c + 2) & 0x0f], p[k & (i + c4 + 4) & 0x0f],
                           p[k & (i + c + 6) & 0x0f]);
        }
        break;
      case M_TANDY2: VGA_SetCGA2Table(p[0], p[t.color_select & 0x0f]); break;
      default: break;
    }
    return;
  }
  switch (vga.mode) {
    case M_TANDY4: VGA_SetCGA4Table(p[0], p[1], p[2], p[3]); break;
    case M_TANDY2: VGA_SetCGA2Table(p[0], p[1]); break;
    default: break;
  }
}

// Switching between the 4- and 16-colour types re-times at once.
void set_mode_switching(VGAModes mode, VGAModes at_once_from) {
  if (vga.mode == at_once_from) VGA_SetModeNow(mode);
  else VGA_SetMode(mode);
}

void TANDY_FindMode() {
  const VGA_Tandy& t = vga.tandy;
  if (!(t.mode_control & 0x02)) {
    VGA_SetMode(M_TANDY_TEXT);
    return;
  }
  if (t.gfx_control & 0x10) set_mode_switching(M_TANDY16, M_TANDY4);
  else if (t.gfx_control & 0x08) VGA_SetMode(M_TANDY4);
  else if (t.mode_control & 0x10) VGA_SetMode(M_TANDY2);
  else set_mode_switching(M_TANDY4, M_TANDY16);
  tandy_update_palette();
}

void PCJr_FindMode() {
  const VGA_Tandy& t = vga.tandy;
  if (!(t.mode_control & 0x02)) {
    VGA_SetMode(M_TANDY_TEXT);
    return;
  }
  if (t.mode_control & 0x10) set_mode_switching(M_TANDY16, M_TANDY4);
  else if (t.gfx_control & 0x08) VGA_SetMode(M_TANDY2);
  else set_mode_switching(M_TANDY4, M_TANDY16);
  tandy_update_palette();
}

void find_mode() {
  if (machine == MCH_PCJR) PCJr_FindMode();
  else TANDY_FindMode();
}

void set_video_enable(uint8_t mode_control) {
  if (mode_control & 0x08) vga.attribute.disabled &= uint8_t(~1);
  else vga.attribute.disabled |= 1;
}

void write_tandy_reg(uint8_t val) {
  VGA_Tandy& t = vga.tandy;
  switch (t.reg_index) {
    case 0x00:  // mode control, PCjr only
      if (machine != MCH_PCJR) break;
      t.mode_control = val;
      VGA_SetBlinking(val & 0x20);
      PCJr_FindMode();
      set_video_enable(val);
      break;
    case 0x01:
      t.palette_mask = val;
      tandy_update_palette();
      break;
    case 0x02: t.border_color = val; break;
    case 0x03:
      t.gfx_control = val;
      find_mode();
      break;
    case 0x05:
      t.extended_ram = val;
      apply_line_state(true);
      break;
    default:
      if (t.reg_index >= 0x10 && t.reg_index <= 0x1f) {
        vga.attribute.palette[t.reg_index - 0x10] = val & 0x0f;
        tandy_update_palette();
      }
      break;
  }
}

// Page register: display page (bits 0-2, even pages only with bit 7),
// CPU page (bits 3-5) and the line interleave (bits 6-7).
void write_page_register(uint8_t val) {
  VGA_Tandy& t = vga.tandy;
  t.line_mask = val >> 6;
  t.draw_bank = (val & 0x80) ? val & 0x06 : val & 0x07;
  t.mem_bank = (val >> 3) & 0x07;
  if (machine == MCH_PCJR) {
    t.draw_base = MemBase + t.draw_bank * PAGE_BYTES;
    t.mem_base = MemBase + t.mem_bank * PAGE_BYTES;
  }
  apply_line_state(true);
}

void write_tandy(Bitu port, Bitu val, Bitu) {
  VGA_Tandy& t = vga.tandy;
  const uint8_t v = uint8_t(val);
  switch (port) {
    case 0x3d8: {
      const uint8_t mc = v & 0x3f;
      if (mc == t.mode_control) break;
      t.mode_control = mc;
      set_video_enable(mc);
      apply_line_state(false);
      VGA_SetBlinking(mc & 0x20);
      TANDY_FindMode();
      VGA_StartResize(RESIZE_DELAY);
      break;
    }
    case 0x3d9:
      t.color_select = v;
      tandy_update_palette();
      break;
    case 0x3da: t.reg_index = v; break;
    case 0x3de: write_tandy_reg(v); break;
    case 0x3df: write_page_register(v); break;
    default: break;
  }
}

void write_pcjr(Bitu port, Bitu val, Bitu) {
  VGA_Tandy& t = vga.tandy;
  const uint8_t v = uint8_t(val);
  if (port == 0x3df) {
    write_page_register(v);
    return;
  }
  if (t.pcjr_flipflop) {
    write_tandy_reg(v);
    t.pcjr_flipflop = false;
    return;
  }
  t.reg_index = v;
  if (v & 0x10) vga.attribute.disabled |= 2;
  else vga.attribute.disabled &= uint8_t(~2);
  t.pcjr_flipflop = true;
}

// ------------------------------------------------------------- Hercules

void write_hercules(Bitu port, Bitu val, Bitu) {
  VGA_Herc& h = vga.hercules;
  if (port == 0x3bf) {
    if (h.enable_bits == val) return;
    h.enable_bits = uint8_t(val);
    VGA_SetupHandlers();
    return;
  }
  uint8_t kept = h.mode_control;
  if ((kept & 0x02) && !(val & 0x02)) {
    kept &= uint8_t(~0x02);
    VGA_SetMode(M_HERC_TEXT);
  } else if (!(kept & 0x02) && (val & 0x02) && (h.enable_bits & 0x01)) {
    kept |= 0x02;
    VGA_SetMode(M_HERC_GFX);
  }
  if ((kept & 0x80) && !(val & 0x80)) {
    vga.tandy.draw_base = vga.memory.linear;
    kept &= uint8_t(~0x80);
  } else if (!(kept & 0x80) && (val & 0x80) && (h.enable_bits & 0x02)) {
    vga.tandy.draw_base = vga.memory.linear + 0x8000;
    kept |= 0x80;
  }
  vga.frame.blinking = (val & 0x20) != 0;
  h.mode_control = uint8_t((kept & 0x82) | (val & 0x7d));
}

Bitu read_herc_status(Bitu, Bitu) {
  const VGA_Frame& f = vga.frame;
  const double t = PIC_FullIndex() - f.frame_start;
  Bitu status = 0x72;
  if (t < f.vr_start || t > f.vr_end) status |= 0x80;
  if (f.h_total > 0) {
    const double in_line = std::fmod(t, f.h_total);
    if (in_line >= f.hr_start && in_line <= f.hr_end) status |= 0x01;
  }
  if ((status & 0x81) == 0x80) status |= 0x08;
  return status;
}

// -------------------------------------------------------------- hot keys

void CycleHercPal(bool pressed) {
  if (!pressed) return;
  herc_pal = herc_pal < 2 ? uint8_t(herc_pal + 1) : 0;
  Herc_Palette();
  VGA_DAC_CombineColor(1, 7);
}

void change_hue(double degrees) {
  composite.hue_offset += degrees;
  update_cga16_color();
  GFX_ShowMsg("Hue at %f", composite.hue_offset);
}

void IncreaseHue(bool pressed) {
  if (pressed) change_hue(5.0);
}

void DecreaseHue(bool pressed) {
  if (pressed) change_hue(-5.0);
}

void CGAModel(bool pressed) {
  if (!pressed) return;
  composite.new_cga = !composite.new_cga;
  update_cga16_color();
  GFX_ShowMsg("%s model CGA selected", composite.new_cga ? "Late" : "Early");
}

void Composite(bool pressed) {
  if (!pressed) return;
  composite.cga_comp = composite.cga_comp < COMPOSITE_OFF ? uint8_t(composite.cga_comp + 1) : uint8_t(COMPOSITE_AUTO);
  static const char* const names[] = {"auto", "on", "off"};
  GFX_ShowMsg("Composite output: %s", names[composite.cga_comp]);
  if (vga.tandy.mode_control & 0x02) cga_apply_graphics();
}

// ----------------------------------------------------------------- ports

constexpr IO_PortRange herc_ports[] = {
    {0x3b0, 8, IO_MB, read_crtc_other, write_crtc_other, "MC6845 index/data"},
    {0x3b8, 1, IO_MB, nullptr, write_hercules, "Hercules mode control"},
    {0x3ba, 1, IO_MB, read_herc_status, nullptr, "Hercules status"},
    {0x3bf, 1, IO_MB, nullptr, write_hercules, "Hercules enable bits"},
    {0x3db, 2, IO_MB, nullptr, write_lightpen, "light pen latch clear/set"},
};
constexpr IO_PortRange cga_ports[] = {
    {0x3d0, 8, IO_MB, read_crtc_other, write_crtc_other, "MC6845 index/data"},
    {0x3d8, 2, IO_MB, nullptr, write_cga, "CGA mode control, colour select"},
    {0x3db, 2, IO_MB, nullptr, write_lightpen, "light pen latch clear/set"},
};
constexpr IO_PortRange tandy_ports[] = {
    {0x3d0, 8, IO_MB, read_crtc_other, write_crtc_other, "MC6845 index/data"},
    {0x3d8, 3, IO_MB, nullptr, write_tandy, "Tandy mode control, colour select, gate-array index"},
    {0x3db, 2, IO_MB, nullptr, write_lightpen, "light pen latch clear/set"},
    {0x3de, 2, IO_MB, nullptr, write_tandy, "Tandy gate-array data, page register"},
};
constexpr IO_PortRange pcjr_ports[] = {
    {0x3d0, 8, IO_MB, read_crtc_other, write_crtc_other, "MC6845 index/data"},
    {0x3da, 1, IO_MB, nullptr, write_pcjr, "PCjr gate-array index/data"},
    {0x3db, 2, IO_MB, nullptr, write_lightpen, "light pen latch clear/set"},
    {0x3df, 1, IO_MB, nullptr, write_pcjr, "PCjr page register"},
};

// The ROM font with `height` rows per glyph, glyph n at byte 32n.
void load_font(uint8_t const* glyphs, Bitu height) {
  VGA_Frame& f = vga.frame;
  for (Bitu n = 0; n < 256; n++) std::memcpy(f.font + n * 32, glyphs + n * height, height);
  f.font_table[0] = f.font_table[1] = f.font;
}

}  // namespace

void Herc_Palette() {
  switch (herc_pal) {
    case 0:
      VGA_DAC_SetEntry(0x7, 0x2a, 0x2a, 0x2a);
      VGA_DAC_SetEntry(0xf, 0x3f, 0x3f, 0x3f);
      break;
    case 1:
      VGA_DAC_SetEntry(0x7, 0x34, 0x20, 0x00);
      VGA_DAC_SetEntry(0xf, 0x3f, 0x34, 0x00);
      break;
    case 2:
      VGA_DAC_SetEntry(0x7, 0x00, 0x26, 0x00);
      VGA_DAC_SetEntry(0xf, 0x00, 0x3f, 0x00);
      break;
    default: break;
  }
}

void CGA_Composite_Mode(uint8_t mode) {
  composite.cga_comp = mode;
  if (vga.tandy.mode_control & 0x02) cga_apply_graphics();
  update_cga16_color();
}

void CGA_Model(bool late) {
  composite.new_cga = late;
  update_cga16_color();
}

void VGA_SetupOther() {
  vga.attribute.disabled = 0;
  vga.derived.byte_pan = 0;
  VGA_Tandy& t = vga.tandy;
  t = VGA_Tandy{};
  t.draw_base = t.mem_base = vga.memory.linear;
  t.addr_mask = 0x1fff;
  t.line_mask = 3;
  t.line_shift = 13;
  if (machine == MCH_CGA || IS_TANDY_ARCH()) load_font(int10_font_08, 8);
  switch (machine) {
    case MCH_HERC:
      load_font(int10_font_14, 14);
      MAPPER_AddHandler(CycleHercPal, MK_f11, 0, "hercpal", "Herc Pal");
      vga.hercules.mode_control = 0x0a;
      vga.hercules.enable_bits = 0x00;
      vga.crtc.underline_location = 0x0d;
      VGA_InstallPorts(VGA_PORTS_OTHER, herc_ports);
      break;
    case MCH_CGA:
      VGA_InstallPorts(VGA_PORTS_OTHER, cga_ports);
      MAPPER_AddHandler(IncreaseHue, MK_f11, 2, "inchue", "Inc Hue");
      MAPPER_AddHandler(DecreaseHue, MK_f11, 0, "dechue", "Dec Hue");
      MAPPER_AddHandler(CGAModel, MK_f11, 3, "cgamodel", "CGA Model");
      MAPPER_AddHandler(Composite, MK_f12, 0, "cgacomp", "CGA Comp");
      break;
    case MCH_TANDY:
      t.line_mask = 0;
      t.draw_bank = t.mem_bank = 0;
      apply_line_state(true);
      VGA_InstallPorts(VGA_PORTS_OTHER, tandy_ports);
      break;
    case MCH_PCJR:
      t.line_mask = 0;
      t.draw_bank = t.mem_bank = 7;
      t.draw_base = t.mem_base = MemBase + 7 * PAGE_BYTES;
      apply_line_state(true);
      VGA_InstallPorts(VGA_PORTS_OTHER, pcjr_ports);
      break;
    default: break;
  }
}
