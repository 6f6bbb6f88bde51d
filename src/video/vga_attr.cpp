// The attribute controller: 3C0h takes an index and then a data byte
// through a flip-flop (reset by reading input status 1); 3C1h reads the
// indexed register (VGA), or is a second write port (EGA).
//
//   00h-0Fh palette (written only while bit 5 of the index byte is clear,
//   i.e. the CPU owns the palette)   10h mode control   11h overscan
//   12h colour plane enable   13h horizontal pel panning   14h colour select
//
// Each of the 16 slots maps to a DAC index (VGA_DAC_CombineColor). On the
// EGA the DAC entries 0-63 hold the fixed colours of the monitor type.
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

// The DAC index slot i shows.
void combine_slot(Bitu i) {
  const VGA_Attr& a = vga.attribute;
  uint8_t p = a.palette[i & a.color_plane_enable];
  if (a.mode_control & 0x80) p = uint8_t((p & 0x0f) | (a.color_select << 4));
  p |= (a.color_select << 4) & 0xc0;
  VGA_DAC_CombineColor(uint8_t(i), p);
}

void combine_all() {
  for (Bitu i = 0; i < 16; i++) combine_slot(i);
}

void mask_palette() {
  for (auto& p : vga.attribute.palette) p &= 0x3f;
}

// The pixel panning 13h gives in the current mode type.
uint8_t pixel_pan_of(uint8_t pan) {
  switch (vga.mode) {
    case M_VGA: case M_LIN8: return (pan >> 1) & 3;
    case M_TEXT:
      if (pan > 7) return 0;
      return uint8_t(pan + ((vga.attribute.mode_control & 0x04) ? 1 : 0));
    default: return pan & 7;
  }
}

void write_mode_control(uint8_t val) {
  VGA_Attr& a = vga.attribute;
  const uint8_t value = machine == MCH_EGA ? val & 0x1f : val;
  const uint8_t changed = a.mode_control ^ value;
  a.mode_control = value;
  if (changed & 0x80) {
    mask_palette();
    combine_all();
  }
  if (changed & 0x08) VGA_SetBlinking(value & 0x08);
  if (changed & 0x41) VGA_DetermineMode();
  if ((changed & 0x04) && vga.mode == M_TEXT) {
    const uint8_t pan = a.horizontal_pel_panning;
    if (pan >= 8) vga.derived.pixel_pan = 0;
    else vga.derived.pixel_pan = uint8_t((value & 0x04) ? pan + 1 : pan);
  }
}

void write_p3c0(Bitu, Bitu val, Bitu iolen) {
  VGA_Attr& a = vga.attribute;
  if (!vga.attr_flipflop) {
    a.index = uint8_t(val & 0x1f);
    vga.attr_flipflop = true;
    a.disabled = uint8_t((a.disabled & ~1) | ((val & 0x20) ? 0 : 1));
    return;
  }
  vga.attr_flipflop = false;
  const uint8_t v = uint8_t(val);
  switch (a.index) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
    case 0x08: case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x0e: case 0x0f:
      if (!(a.disabled & 1)) break;  // the display owns the palette
      a.palette[a.index] = v & 0x3f;
      combine_slot(a.index);
      break;
    case 0x10: write_mode_control(v); break;
    case 0x11: a.overscan_color = v; break;
    case 0x12: {
      const uint8_t changed = a.color_plane_enable ^ v;
      a.color_plane_enable = v;
      if (changed & 0x0f) combine_all();
      break;
    }
    case 0x13:
      a.horizontal_pel_panning = v & 0x0f;
      vga.derived.pixel_pan = pixel_pan_of(a.horizontal_pel_panning);
      if (machine == MCH_EGA) vga.frame.pel_pan = vga.derived.pixel_pan;  // shows at once
      break;
    case 0x14:
      if (machine == MCH_EGA) {
        a.color_select = 0;
        break;
      }
      if (a.color_select == v) break;
      a.color_select = v;
      combine_all();
      break;
    default:
      if (svga.attr_ext_write) svga.attr_ext_write(a.index, val, iolen);
      break;
  }
}

Bitu read_p3c0(Bitu, Bitu) {
  const VGA_Attr& a = vga.attribute;
  return (a.disabled & 1) ? a.index : a.index | 0x20;
}

Bitu read_p3c1(Bitu, Bitu iolen) {
  const VGA_Attr& a = vga.attribute;
  if (a.index < 0x10) return a.palette[a.index];
  switch (a.index) {
    case 0x10: return a.mode_control;
    case 0x11: return a.overscan_color;
    case 0x12: return a.color_plane_enable;
    case 0x13: return a.horizontal_pel_panning;
    case 0x14: return a.color_select;
    default: return svga.attr_ext_read ? svga.attr_ext_read(a.index, iolen) : 0;
  }
}

constexpr IO_PortRange vga_attr_ports[] = {
    {0x3c0, 1, IO_MB, read_p3c0, write_p3c0, "attribute controller index/data"},
    {0x3c1, 1, IO_MB, read_p3c1, nullptr, "attribute controller data"},
};
// The EGA's attribute controller is write-only, at both ports.
constexpr IO_PortRange ega_attr_ports[] = {
    {0x3c0, 2, IO_MB, nullptr, write_p3c0, "attribute controller"},
};

}  // namespace

void VGA_ATTR_SetPalette(uint8_t index, uint8_t val) {
  vga.attribute.palette[index & 0x0f] = val & 0x3f;
  combine_slot(index & 0x0f);
}

// DAC entries 0-63 as the monitor shows the six colour bits of an entry.
void VGA_ATTR_SetEGAMonitorPalette(EGAMonitorMode m) {
  if (m <= EGA_MONITOR_MONO) {
    for (Bitu c = 0; c < 64; c++) {
      auto bit = [c](unsigned b) -> uint8_t { return (c >> b) & 1; };
      uint8_t r, g, b;
      switch (m) {
        case EGA_MONITOR_CGA:
          r = uint8_t(42 * bit(2) + 21 * bit(4));
          g = (c & 0x17) == 0x06 ? 21 : uint8_t(42 * bit(1) + 21 * bit(4));  // brown
          b = uint8_t(42 * bit(0) + 21 * bit(4));
          break;
        case EGA_MONITOR_EGA:
          r = uint8_t(42 * bit(2) + 21 * bit(5));
          g = uint8_t(42 * bit(1) + 21 * bit(4));
          b = uint8_t(42 * bit(0) + 21 * bit(3));
          break;
        default:
          r = g = b = uint8_t(42 * bit(3) + 21 * bit(4));
          break;
      }
      vga.dac.rgb[c] = {r, g, b};
    }
    mask_palette();
  }
  combine_all();
}

void VGA_SetupAttr() {
  if (!IS_EGAVGA_ARCH()) return;
  VGA_InstallPorts(VGA_PORTS_ATTR, IS_VGA_ARCH() ? std::span<const IO_PortRange>(vga_attr_ports)
                                                   : std::span<const IO_PortRange>(ega_attr_ports));
}
