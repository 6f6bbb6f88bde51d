// Miscellaneous output, feature control and the input status registers.
//
//   3C2h  write: miscellaneous output; read: input status 0
//   3CCh  read: miscellaneous output (VGA)
//   3CAh  read: feature control, always 0 (VGA)
//   3C8h  read: 10h on the EGA, which has no DAC
//   3DAh  read: input status 1 (3BAh with misc bit 0 clear)
//
// Misc output bit 0 places the CRT controller at 3D4h/3D5h (colour) or
// 3B4h/3B5h (mono); the EGA decodes four index/data pairs there. Bits 2-3
// choose the dot clock and bits 6-7 the sync polarity (aspect) at the next
// re-timing; the write itself does not start one.
#include <cmath>

#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

Bitu read_p3c2(Bitu, Bitu) {
  Bitu status = machine == MCH_EGA ? 0x0f : machine == MCH_VGA ? 0x60 : 0;
  const uint8_t clock = (vga.misc_output >> 2) & 3;
  if (IS_VGA_ARCH() || clock == 0 || clock == 3) status |= 0x10;  // switch sense
  if (vga.frame.vretrace_irq_pending) status |= 0x80;
  return status;
}

Bitu read_p3cc(Bitu, Bitu) { return vga.misc_output; }
Bitu read_p3ca(Bitu, Bitu) { return 0; }
Bitu read_p3c8_ega(Bitu, Bitu) { return 0x10; }

// The CRTC ports at one base (3B0h or 3D0h).
void place_crtc(Bitu base) {
  if (machine == MCH_EGA) {
    VGA_PortEntry table[9];
    for (Bitu pair = 0; pair < 4; pair++) {
      table[pair * 2] = {base + pair * 2, vga_read_p3d4, vga_write_p3d4};
      table[pair * 2 + 1] = {base + pair * 2 + 1, vga_read_p3d5, vga_write_p3d5};
    }
    table[8] = {base + 0x0a, vga_read_p3da, nullptr};
    VGA_InstallCrtcPorts(table, 9);
  } else {
    const VGA_PortEntry table[] = {
        {base + 4, vga_read_p3d4, vga_write_p3d4},
        {base + 5, vga_read_p3d5, vga_write_p3d5},
        {base + 0x0a, vga_read_p3da, nullptr},
    };
    VGA_InstallCrtcPorts(table, 3);
  }
}

}  // namespace

void vga_write_p3c2(Bitu, Bitu val, Bitu) {
  vga.misc_output = uint8_t(val);
  place_crtc(val & 1 ? 0x3d0 : 0x3b0);
}

Bitu vga_read_p3da(Bitu, Bitu) {
  vga.attr_flipflop = false;
  vga.tandy.pcjr_flipflop = false;
  const VGA_Frame& f = vga.frame;
  const double t = PIC_FullIndex() - f.frame_start;
  Bitu status = 4;  // always set
  if (t >= f.vr_start && t <= f.vr_end) status |= 8;
  if (t >= f.vd_end) {
    status |= 1;
  } else if (f.h_total > 0) {
    const double in_line = std::fmod(t, f.h_total);
    if (in_line >= f.hb_start && in_line <= f.hb_end) status |= 1;
  }
  return status;
}

void VGA_SetupMisc() {
  if (IS_EGAVGA_ARCH()) {
    vga.frame.vretrace_irq_pending = false;
    const VGA_PortEntry ports[] = {{0x3c2, read_p3c2, vga_write_p3c2}};
    VGA_InstallPorts(ports, 1);
    if (machine == MCH_VGA) {
      const VGA_PortEntry vga_ports[] = {{0x3ca, read_p3ca, nullptr}, {0x3cc, read_p3cc, nullptr}};
      VGA_InstallPorts(vga_ports, 2);
    } else {
      const VGA_PortEntry ega_ports[] = {{0x3c8, read_p3c8_ega, nullptr}};
      VGA_InstallPorts(ega_ports, 1);
    }
  } else if (machine == MCH_CGA || IS_TANDY_ARCH()) {
    const VGA_PortEntry ports[] = {{0x3da, vga_read_p3da, nullptr}};
    VGA_InstallPorts(ports, 1);
  }
}
