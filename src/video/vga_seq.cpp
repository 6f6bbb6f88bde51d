// The sequencer: 3C4h index, 3C5h data (write-only on the EGA).
//
//   00h reset   01h clocking mode   02h map mask   03h character map select
//   04h memory mode   05h and up: the chipset's extension registers
#include "runtime/vorlen.h"
#include "video/vga.h"

namespace {

void write_p3c4(Bitu, Bitu val, Bitu) { vga.sequencer.index = uint8_t(val); }
Bitu read_p3c4(Bitu, Bitu) { return vga.sequencer.index; }

}  // namespace

void vga_write_p3c5(Bitu, Bitu val, Bitu iolen) {
  VGA_Seq& seq = vga.sequencer;
  switch (seq.index) {
    case 0x00: seq.reset = uint8_t(val); break;
    case 0x01: {  // clocking mode
      const uint8_t changed = seq.clocking_mode ^ uint8_t(val);
      if (!changed) break;
      seq.clocking_mode = uint8_t(val);
      if (changed & ~0x20) VGA_StartResize();
      // Screen off blanks the lines without a re-timing.
      vga.attribute.disabled = uint8_t((vga.attribute.disabled & ~2) | ((val & 0x20) ? 2 : 0));
      break;
    }
    case 0x02:  // map mask
      seq.map_mask = uint8_t(val & 0x0f);
      vga.derived.plane_mask32 = FillTable[seq.map_mask];
      vga.derived.plane_mask32_not = ~vga.derived.plane_mask32;
      break;
    case 0x03: {  // character map select: two 8 KB font blocks of plane 2
      seq.character_map_select = uint8_t(val);
      Bitu block_a = (val & 0x03) * 16 * 1024;
      Bitu block_b = ((val >> 2) & 0x03) * 16 * 1024;
      if (IS_VGA_ARCH()) {
        if (val & 0x10) block_a += 8 * 1024;
        if (val & 0x20) block_b += 8 * 1024;
      }
      vga.frame.font_table[0] = vga.frame.font + block_a;
      vga.frame.font_table[1] = vga.frame.font + block_b;
      break;
    }
    case 0x04:  // memory mode
      seq.memory_mode = uint8_t(val);
      if (IS_VGA_ARCH()) {
        vga.derived.chain4 = (val & 0x08) != 0;
        VGA_SetupHandlers();
      }
      break;
    default:
      if (svga.seq_ext_write) svga.seq_ext_write(seq.index, val, iolen);
      break;
  }
}

Bitu vga_read_p3c5(Bitu, Bitu iolen) {
  const VGA_Seq& seq = vga.sequencer;
  switch (seq.index) {
    case 0x00: return seq.reset;
    case 0x01: return seq.clocking_mode;
    case 0x02: return seq.map_mask;
    case 0x03: return seq.character_map_select;
    case 0x04: return seq.memory_mode;
    default: return svga.seq_ext_read ? svga.seq_ext_read(seq.index, iolen) : 0;
  }
}

namespace {

constexpr IO_PortRange vga_seq_ports[] = {
    {0x3c4, 1, IO_MB, read_p3c4, write_p3c4, "sequencer index"},
    {0x3c5, 1, IO_MB, vga_read_p3c5, vga_write_p3c5, "sequencer data"},
};
constexpr IO_PortRange ega_seq_ports[] = {
    {0x3c4, 1, IO_MB, nullptr, write_p3c4, "sequencer index"},
    {0x3c5, 1, IO_MB, nullptr, vga_write_p3c5, "sequencer data"},
};

}  // namespace

void VGA_SetupSEQ() {
  if (!IS_EGAVGA_ARCH()) return;
  VGA_InstallPorts(VGA_PORTS_SEQ, IS_VGA_ARCH() ? std::span<const IO_PortRange>(vga_seq_ports)
                                                  : std::span<const IO_PortRange>(ega_seq_ports));
}
