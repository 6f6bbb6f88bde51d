// The graphics controller: 3CEh index (4 bits), 3CFh data (write-only on
// the EGA).
//
//   00h set/reset   01h enable set/reset   02h colour compare
//   03h data rotate (rotate count, ALU function)   04h read map select
//   05h mode (write mode, read mode, shift modes)   06h miscellaneous
//   (graphics, odd/even, memory map)   07h colour don't care   08h bit mask
//   09h-0Fh: the chipset's extension registers
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

// Bits 4-7 are dropped, so a write of 15h selects register 05h and the index stays within 0-15.
void write_p3ce(Bitu, Bitu val, Bitu) { vga.graphics.index = uint8_t(val & 0x0f); }
Bitu read_p3ce(Bitu, Bitu) { return vga.graphics.index; }

// Keeps the register value for read-back and also its decoded form in vga.derived, which the
// planar handlers read on each memory access. A case that stores one without the other would make
// them disagree.
void write_p3cf(Bitu, Bitu val, Bitu iolen) {
  VGA_Gfx& gfx = vga.graphics;
  VGA_Derived& d = vga.derived;
  switch (gfx.index) {
    case 0x00:
      gfx.set_reset = uint8_t(val & 0x0f);
      d.set_reset32 = FillTable[gfx.set_reset];
      // Depends on registers 00h and 01h, so both cases recompute it, whichever is written last.
      d.set_reset_enabled32 = d.set_reset32 & d.enable_set_reset32;
      break;
    case 0x01:
      gfx.enable_set_reset = uint8_t(val & 0x0f);
      d.enable_set_reset32 = FillTable[gfx.enable_set_reset];
      d.enable_set_reset32_not = ~d.enable_set_reset32;
      d.set_reset_enabled32 = d.set_reset32 & d.enable_set_reset32;
      break;
    case 0x02:
      gfx.color_compare = uint8_t(val & 0x0f);
      d.compare_colour = gfx.color_compare;
      break;
    case 0x03:
      gfx.data_rotate = uint8_t(val);
      d.rotate_count = uint8_t(val & 0x07);
      // For example, 1Ah gives a rotate count of 2 and ALU function 3 (XOR with the latch).
      d.alu_function = uint8_t((val >> 3) & 0x03);
      break;
    case 0x04:
      gfx.read_map_select = uint8_t(val & 0x03);
      d.read_plane = gfx.read_map_select;
      break;
    case 0x05: {
      const uint8_t old = gfx.mode;
      gfx.mode = uint8_t(val);
      // Only a change in bits 4-7 redetermines the mode: going from 40h to 41h switches the write
      // mode alone and skips the call.
      if ((old ^ gfx.mode) & 0xf0) VGA_DetermineMode();
      d.write_mode = uint8_t(val & 0x03);
      d.read_mode = uint8_t((val >> 3) & 0x01);
      break;
    }
    case 0x06: {
      const uint8_t old = gfx.miscellaneous;
      gfx.miscellaneous = uint8_t(val);
      if ((old ^ gfx.miscellaneous) & 0x0c) VGA_DetermineMode();
      // Comes after the mode is determined, as the handler is chosen by vga.mode. It is outside
      // the test because bit 1, which the test ignores, selects the text handler.
      VGA_SetupHandlers();
      break;
    }
    case 0x07:
      // With a mask of 0 no plane is compared, so read mode 1 returns FFh for every address.
      gfx.color_dont_care = uint8_t(val & 0x0f);
      d.compare_mask = gfx.color_dont_care;
      break;
    case 0x08:
      gfx.bit_mask = uint8_t(val);
      d.bit_mask32 = ExpandTable[gfx.bit_mask];
      break;
    default:
      // Without a chipset hook the write is dropped, and the matching read returns 0.
      if (svga.gfx_ext_write) svga.gfx_ext_write(gfx.index, val, iolen);
      break;
  }
}

Bitu read_p3cf(Bitu, Bitu iolen) {
  const VGA_Gfx& gfx = vga.graphics;
  switch (gfx.index) {
    case 0x00: return gfx.set_reset;
    case 0x01: return gfx.enable_set_reset;
    case 0x02: return gfx.color_compare;
    case 0x03: return gfx.data_rotate;
    case 0x04: return gfx.read_map_select;
    case 0x05: return gfx.mode;
    case 0x06: return gfx.miscellaneous;
    case 0x07: return gfx.color_dont_care;
    case 0x08: return gfx.bit_mask;
    default: return svga.gfx_ext_read ? svga.gfx_ext_read(gfx.index, iolen) : 0;
  }
}

constexpr IO_PortRange vga_gfx_ports[] = {
    {0x3ce, 1, IO_MB, read_p3ce, write_p3ce, "graphics controller index"},
    {0x3cf, 1, IO_MB, read_p3cf, write_p3cf, "graphics controller data"},
};
// Same ports as the VGA table, but with null read handlers.
constexpr IO_PortRange ega_gfx_ports[] = {
    {0x3ce, 1, IO_MB, nullptr, write_p3ce, "graphics controller index"},
    {0x3cf, 1, IO_MB, nullptr, write_p3cf, "graphics controller data"},
};

}  // namespace

void VGA_SetupGFX() {
  if (!IS_EGAVGA_ARCH()) return;
  VGA_InstallPorts(VGA_PORTS_GFX, IS_VGA_ARCH() ? std::span<const IO_PortRange>(vga_gfx_ports)
                                                  : std::span<const IO_PortRange>(ega_gfx_ports));
}
