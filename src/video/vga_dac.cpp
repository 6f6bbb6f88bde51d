// The VGA DAC: 256 colours of three 6-bit components.
//
//   3C6h  pel mask (read/write)
//   3C7h  write: read index; read: 3 after a read index, 0 after a write index
//   3C8h  write index (read/write)
//   3C9h  colour data, red, green, blue in turn
//
// Every colour change a slot or entry shows is pushed at once to the
// render palette (8-bit components) and to the RGB565 table the 16-bit
// drawers use.
#include "runtime/vorlen.h"
#include "video/vga.h"

uint32_t VGA_Xlat16Changes = 0;

void VGA_SetXlat16(Bitu index, uint16_t colour) {
  uint16_t& entry = vga.dac.xlat16[index & 0xff];
  if (entry == colour) return;
  entry = colour;
  VGA_Xlat16Changes++;
}

namespace {

uint8_t widen(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

uint16_t rgb565(uint8_t red, uint8_t green, uint8_t blue) {
  return uint16_t(((red >> 1) << 11) | (green << 5) | (blue >> 1));
}

// Render entry and 16-bit colour i from a DAC entry.
void show(Bitu i, Bitu entry, uint8_t green_mask = 0xff) {
  const auto& c = vga.dac.rgb[entry & 0xff];
  VGA_SetXlat16(i, rgb565(c.red, c.green & green_mask, c.blue));
  vga_render.SetPal(uint8_t(i), widen(c.red), widen(c.green), widen(c.blue));
}

void VGA_DAC_UpdateColor(Bitu i) { show(i, i & vga.dac.pel_mask); }

// Plain VGA in mode VGA maps the 16 attribute slots through the DAC; the
// chipsets and the packed modes show the DAC entries themselves.
bool slots_feed_render() {
  if (vga.mode == M_LIN8) return false;
  if (vga.mode == M_VGA && !(IS_VGA_ARCH() && svgaCard == SVGA_None)) return false;
  return true;
}

void write_p3c6(Bitu, Bitu val, Bitu) {
  if (vga.dac.pel_mask == val) return;
  vga.dac.pel_mask = uint8_t(val);
  for (Bitu i = 0; i < 256; i++) VGA_DAC_UpdateColor(i);
}

Bitu read_p3c6(Bitu, Bitu) { return vga.dac.pel_mask; }

void write_p3c7(Bitu, Bitu val, Bitu) {
  vga.dac.read_index = uint8_t(val);
  vga.dac.phase = 0;
  vga.dac.state = 0;
  vga.dac.write_index = uint8_t(val + 1);
}

Bitu read_p3c7(Bitu, Bitu) { return vga.dac.state == 0 ? 3 : 0; }

void write_p3c8(Bitu, Bitu val, Bitu) {
  vga.dac.write_index = uint8_t(val);
  vga.dac.phase = 0;
  vga.dac.state = 1;
  vga.dac.read_index = uint8_t(val - 1);
}

Bitu read_p3c8(Bitu, Bitu) { return vga.dac.write_index; }

void write_p3c9(Bitu, Bitu val, Bitu) {
  VGA_Dac& dac = vga.dac;
  const uint8_t v = uint8_t(val & 0x3f);
  auto& c = dac.rgb[dac.write_index];
  switch (dac.phase) {
    case 0: c.red = v; dac.phase = 1; return;
    case 1: c.green = v; dac.phase = 2; return;
    default: c.blue = v; break;
  }
  const uint8_t index = dac.write_index;
  if (vga.mode == M_VGA || vga.mode == M_LIN8) {
    VGA_DAC_UpdateColor(index);
    // Entries that the pel mask folds onto this one show it too.
    if (dac.pel_mask != 0xff && !(index & ~dac.pel_mask) && index != 0xff)
      for (Bitu i = Bitu(index) + 1; i < 256; i++)
        if ((i & dac.pel_mask) == index) VGA_DAC_UpdateColor(i);
  } else {
    for (Bitu slot = 0; slot < 16; slot++)
      if (dac.combine[slot] == index) show(slot, index);
  }
  dac.write_index++;
  dac.phase = 0;
}

Bitu read_p3c9(Bitu, Bitu) {
  VGA_Dac& dac = vga.dac;
  const auto& c = dac.rgb[dac.read_index];
  switch (dac.phase) {
    case 0: dac.phase = 1; return c.red;
    case 1: dac.phase = 2; return c.green;
    default:
      dac.read_index++;
      dac.phase = 0;
      return c.blue;
  }
}

constexpr IO_PortRange dac_ports[] = {
    {0x3c6, 1, IO_MB, read_p3c6, write_p3c6, "DAC pel mask"},
    {0x3c7, 1, IO_MB, read_p3c7, write_p3c7, "DAC read index, state"},
    {0x3c8, 1, IO_MB, read_p3c8, write_p3c8, "DAC write index"},
    {0x3c9, 1, IO_MB, read_p3c9, write_p3c9, "DAC data"},
};

}  // namespace

void VGA_DAC_CombineColor(uint8_t attr, uint8_t pal) {
  vga.dac.combine[attr & 0x0f] = pal;
  if (slots_feed_render()) show(attr & 0x0f, pal);
}

void VGA_DAC_SetEntry(Bitu entry, uint8_t red, uint8_t green, uint8_t blue) {
  auto& c = vga.dac.rgb[entry & 0xff];
  c = {red, green, blue};
  for (Bitu slot = 0; slot < 16; slot++)
    if (vga.dac.combine[slot] == (entry & 0xff)) show(slot, entry, 0x3f);
}

void VGA_SetupDAC() {
  VGA_Dac& dac = vga.dac;
  dac.bits = 6;
  dac.pel_mask = 0xff;
  dac.phase = 0;
  dac.state = 0;
  dac.write_index = 0;
  dac.read_index = 0;
  if (!IS_VGA_ARCH()) return;
  VGA_InstallPorts(VGA_PORTS_DAC, dac_ports);
}
