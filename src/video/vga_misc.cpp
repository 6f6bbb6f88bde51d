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

// The CRT controller and input status 1, from a base of 3B0h or 3D0h. The
// EGA decodes four index/data pairs.
constexpr IO_PortRange vga_crtc_ports[] = {
    {0x4, 1, IO_MB, vga_read_p3d4, vga_write_p3d4, "CRTC index"},
    {0x5, 1, IO_MB, vga_read_p3d5, vga_write_p3d5, "CRTC data"},
    {0xa, 1, IO_MB, vga_read_p3da, nullptr, "input status 1"},
};
constexpr IO_PortRange ega_crtc_ports[] = {
    {0x0, 1, IO_MB, vga_read_p3d4, vga_write_p3d4, "CRTC index"},
    {0x1, 1, IO_MB, vga_read_p3d5, vga_write_p3d5, "CRTC data"},
    {0x2, 1, IO_MB, vga_read_p3d4, vga_write_p3d4, "CRTC index"},
    {0x3, 1, IO_MB, vga_read_p3d5, vga_write_p3d5, "CRTC data"},
    {0x4, 1, IO_MB, vga_read_p3d4, vga_write_p3d4, "CRTC index"},
    {0x5, 1, IO_MB, vga_read_p3d5, vga_write_p3d5, "CRTC data"},
    {0x6, 1, IO_MB, vga_read_p3d4, vga_write_p3d4, "CRTC index"},
    {0x7, 1, IO_MB, vga_read_p3d5, vga_write_p3d5, "CRTC data"},
    {0xa, 1, IO_MB, vga_read_p3da, nullptr, "input status 1"},
};

constexpr IO_PortRange vga_misc_ports[] = {
    {0x3c2, 1, IO_MB, read_p3c2, vga_write_p3c2, "misc output, input status 0"},
    {0x3ca, 1, IO_MB, read_p3ca, nullptr, "feature control"},
    {0x3cc, 1, IO_MB, read_p3cc, nullptr, "misc output read"},
};
constexpr IO_PortRange ega_misc_ports[] = {
    {0x3c2, 1, IO_MB, read_p3c2, vga_write_p3c2, "misc output, input status 0"},
    {0x3c8, 1, IO_MB, read_p3c8_ega, nullptr, "DAC write index (no DAC)"},
};
constexpr IO_PortRange cga_status_ports[] = {
    {0x3da, 1, IO_MB, vga_read_p3da, nullptr, "status"},
};

}  // namespace

void vga_write_p3c2(Bitu, Bitu val, Bitu) {
  vga.misc_output = uint8_t(val);
  VGA_InstallPorts(VGA_PORTS_CRTC,
                   machine == MCH_EGA ? std::span<const IO_PortRange>(ega_crtc_ports)
                                      : std::span<const IO_PortRange>(vga_crtc_ports),
                   (val & 1) ? 0x3d0 : 0x3b0);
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
    VGA_InstallPorts(VGA_PORTS_MISC, machine == MCH_VGA ? std::span<const IO_PortRange>(vga_misc_ports)
                                                        : std::span<const IO_PortRange>(ega_misc_ports));
  } else if (machine == MCH_CGA || IS_TANDY_ARCH()) {
    VGA_InstallPorts(VGA_PORTS_MISC, cga_status_ports);
  }
}
