// The Tseng Labs ET4000 and ET3000 chipsets: extension registers behind the
// CRTC, sequencer and attribute hooks, the segment select register at 3CDh,
// the dot clock tables, the BIOS mode finish and mode-type detection.
//
//   ET4000  CR31 clock bit 3 (bit 6)   CR33 start/cursor address 16-17
//           CR34 clock bit 2 (bit 1)   CR35 vertical overflow, line compare
//           CR37 memory configuration (wrap)   CR3F horizontal overflow
//           CR32, CR36, SR06, SR07, AR16, AR17 stored only
//           3CDh bits 0-3 write bank, 4-7 read bank (64 KB)
//   ET3000  CR23 start/cursor address 16   CR24 clock bit 2 (bit 1)
//           CR25 vertical overflow, line compare
//           CR1B-CR21, SR06, SR07, AR16, AR17 stored only
//           3CDh bits 0-2 write bank, 3-5 read bank, bit 6 64 KB banks
//           (else 128 KB)
//
// Both chips take the overflow bits in their own order and keep them in
// the S3 form the timing set-up reads. The extensions are always enabled
// (no KEY sequence at 3BFh/3D8h is needed).
//
// Departure: CR37 bits 0-1 (the memory bus width) = 0 count as 1, the
// narrowest bus, and the wrap never exceeds the video memory, so guest
// offsets stay inside it whatever CR37 holds.
#include <algorithm>
#include <array>
#include <span>

#include "machine/inout.h"
#include "runtime/vorlen.h"
#include "video/int10.h"
#include "video/vga.h"

namespace {

constexpr Bitu KB = 1024;
constexpr Bitu BANK_64K = 64 * KB;
constexpr Bitu BANK_128K = 128 * KB;

// Two stored registers at `First` and First + 1; other indexes write
// nothing and read 0.
template <Bitu First>
struct RegisterPair {
  std::array<Bitu, 2> value;
  void write(Bitu index, Bitu val) {
    if (index - First < 2) value[index - First] = val;
  }
  Bitu read(Bitu index) const { return index - First < 2 ? value[index - First] : 0; }
};

// Extension CRTC registers by index; only the chip's own are kept.
using ExtendedCrtc = std::array<Bitu, 0x40>;
constexpr bool et4k_has(Bitu reg) { return (reg >= 0x31 && reg <= 0x37) || reg == 0x3f; }
constexpr bool et3k_has(Bitu reg) { return reg >= 0x1b && reg <= 0x25 && reg != 0x22; }

struct ET4K {
  ExtendedCrtc crtc;            // CR31-CR37, CR3F
  RegisterPair<0x06> sequencer; // SR06, SR07
  RegisterPair<0x16> attribute; // AR16, AR17
  std::array<Bitu, 16> clocks;  // Hz
  Bitu bios_mode;
} et4k;

struct ET3K {
  ExtendedCrtc crtc;            // CR1B-CR21, CR23-CR25
  RegisterPair<0x06> sequencer;
  RegisterPair<0x16> attribute;
  std::array<Bitu, 8> clocks;   // Hz
  Bitu bios_mode;
} et3k;

constexpr std::array<Bitu, 16> CLOCKS_KHZ = {25175, 28322, 32400, 35900, 39900, 44700, 31400, 37500,
                                             50000, 56500, 64900, 71900, 79900, 89600, 62800, 74800};

constexpr uint8_t bit_to(Bitu v, unsigned from, unsigned to) { return uint8_t(((v >> from) & 1) << to); }

// The Tseng vertical overflow (CR35, CR25) in the S3 form of CR5E, and back.
constexpr uint8_t s3_vertical_overflow(Bitu v) {
  return bit_to(v, 1, 0) | bit_to(v, 2, 1) | bit_to(v, 0, 2) | bit_to(v, 3, 4) | bit_to(v, 4, 6);
}
constexpr uint8_t tseng_vertical_overflow(Bitu v) {
  return bit_to(v, 0, 1) | bit_to(v, 1, 2) | bit_to(v, 2, 0) | bit_to(v, 4, 3) | bit_to(v, 6, 4);
}

// CR35 / CR25: line compare bit 10 and the vertical overflow.
void write_vertical_overflow(Bitu old, Bitu val) {
  const Bitu changed = old ^ val;
  VGA_Derived& d = vga.derived;
  d.line_compare = (d.line_compare & 0x3ff) | (val & 0x10) << 6;
  vga.s3.ex_ver_overflow = s3_vertical_overflow(val);
  if (changed & 0x03) VGA_StartResize();
}

// The entry of `clocks` nearest to a 60 Hz frame of htotal x vtotal
// characters of 8 dots; the first of equal distances wins.
Bitu nearest_clock(std::span<const Bitu> clocks, Bitu htotal, Bitu vtotal) {
  const Bitu target = htotal * vtotal * 8 * 60;
  Bitu best = 1, distance = 100000000;
  for (Bitu i = 0; i < clocks.size(); i++) {
    const Bitu d = target > clocks[i] ? target - clocks[i] : clocks[i] - target;
    if (d < distance) {
      best = i;
      distance = d;
    }
  }
  return best;
}

uint8_t read_crtc(Bitu base, uint8_t index) {
  IO_WriteB(base, index);
  return IO_ReadB(base + 1);
}
void write_crtc(Bitu base, uint8_t index, uint8_t val) {
  IO_WriteB(base, index);
  IO_WriteB(base + 1, val);
}
void write_seq(uint8_t index, uint8_t val) {
  IO_WriteB(0x3c4, index);
  IO_WriteB(0x3c5, val);
}
// AR16 and AR17 <- 0; the status read first puts 3C0h at its index.
void clear_attr_extensions(Bitu crtc_base) {
  IO_ReadB(crtc_base + 6);
  for (uint8_t index : {0x16, 0x17}) {
    IO_WriteB(0x3c0, index);
    IO_WriteB(0x3c0, 0x00);
  }
}
// Misc output bits 2-3 become the clock select bits 0-1.
void select_clock_bits(Bitu best) { IO_WriteB(0x3c2, uint8_t((IO_ReadB(0x3cc) & ~0x0c) | (best & 3) << 2)); }

// The end of both mode finishes: the mode type, compatible chain-4 off and
// the wrap at the memory size.
void finish_mapping() {
  if (svga.mode_detect) svga.mode_detect();
  vga.derived.chain4_compatible = false;
  vga.vmem_wrap = vga.vmem_size;
  VGA_SetupHandlers();
}

// ------------------------------------------------------------------- ET4000

void write_p3d5_et4k(Bitu reg, Bitu val, Bitu) {
  if (!et4k_has(reg)) return;
  const Bitu old = et4k.crtc[reg];
  et4k.crtc[reg] = val;
  VGA_Derived& d = vga.derived;
  switch (reg) {
    case 0x33:
      d.start_address = (d.start_address & 0xffff) | (val & 0x03) << 16;
      d.cursor_address = (d.cursor_address & 0xffff) | (val & 0x0c) << 14;
      break;
    case 0x35: write_vertical_overflow(old, val); break;
    case 0x37: {
      if (val == old) break;
      const Bitu width = std::max<Bitu>(val & 3, 1);  // 1 8-bit, 2 16-bit, 3 32-bit bus
      const Bitu wrap = (BANK_64K * ((val & 0x08) ? 4 : 1)) << (width - 1);
      vga.vmem_wrap = uint32_t(std::min<Bitu>(wrap, vga.vmem_size));
      VGA_SetupHandlers();
      break;
    }
    case 0x3f:
      vga.s3.ex_hor_overflow = uint8_t(val & 0x15);
      if ((old ^ val) & 0x03) VGA_StartResize();
      break;
    default: break;
  }
}

Bitu read_p3d5_et4k(Bitu reg, Bitu) { return et4k_has(reg) ? et4k.crtc[reg] : 0; }
void write_p3c5_et4k(Bitu reg, Bitu val, Bitu) { et4k.sequencer.write(reg, val); }
Bitu read_p3c5_et4k(Bitu reg, Bitu) { return et4k.sequencer.read(reg); }
void write_p3c0_et4k(Bitu reg, Bitu val, Bitu) { et4k.attribute.write(reg, val); }
Bitu read_p3c1_et4k(Bitu reg, Bitu) { return et4k.attribute.read(reg); }

void write_p3cd_et4k(Bitu, Bitu val, Bitu) {
  vga.banks.bank_write = uint8_t(val & 0x0f);
  vga.banks.bank_read = uint8_t((val >> 4) & 0x0f);
  VGA_SetupHandlers();
}
Bitu read_p3cd_et4k(Bitu, Bitu) { return vga.banks.bank_write | vga.banks.bank_read << 4; }

void FinishSetMode_ET4K(Bitu crtc_base, VGA_ModeExtraData* modeData) {
  et4k.bios_mode = modeData->modeNo;
  IO_WriteB(0x3cd, 0x00);
  write_crtc(crtc_base, 0x3f, uint8_t(modeData->hor_overflow & 0x15));
  write_crtc(crtc_base, 0x35, tseng_vertical_overflow(modeData->ver_overflow));
  for (uint8_t reg : {0x31, 0x32, 0x33, 0x34, 0x36}) write_crtc(crtc_base, reg, 0x00);
  const uint8_t memory = vga.vmem_size >= 1024 * KB ? 0x0f : vga.vmem_size >= 512 * KB ? 0x0e : 0x0d;
  write_crtc(crtc_base, 0x37, memory);
  write_seq(0x06, 0x00);
  write_seq(0x07, 0x00);
  clear_attr_extensions(crtc_base);
  if (modeData->modeNo > 0x13) {
    const Bitu best = nearest_clock(et4k.clocks, modeData->htotal, modeData->vtotal);
    select_clock_bits(best);
    write_crtc(crtc_base, 0x34, uint8_t((read_crtc(crtc_base, 0x34) & ~0x02) | (best & 4) >> 1));
    write_crtc(crtc_base, 0x31, uint8_t((read_crtc(crtc_base, 0x31) & 0x3f) | (best & 8) << 3));
  }
  finish_mapping();
}

void DetermineMode_ET4K() { SVGA_TsengDetermineMode(et4k.bios_mode); }

void SetClock_ET4K(Bitu which, Bitu target) {
  et4k.clocks[which & 15] = target * 1000;
  VGA_StartResize();
}

Bitu GetClock_ET4K() {
  const Bitu index = ((vga.misc_output >> 2) & 3) | (et4k.crtc[0x34] & 0x02) << 1 | (et4k.crtc[0x31] & 0x40) >> 3;
  return et4k.clocks[index];
}

bool AcceptsMode_ET4K(Bitu mode) { return VideoModeMemSize(mode) < vga.vmem_size; }

constexpr IO_PortRange et4k_ports[] = {
    {0x3cd, 1, IO_MB, read_p3cd_et4k, write_p3cd_et4k, "ET4000 segment select"},
};

// ------------------------------------------------------------------- ET3000

void write_p3d5_et3k(Bitu reg, Bitu val, Bitu) {
  if (!et3k_has(reg)) return;
  const Bitu old = et3k.crtc[reg];
  et3k.crtc[reg] = val;
  VGA_Derived& d = vga.derived;
  if (reg == 0x23) {
    d.start_address = (d.start_address & 0xffff) | (val & 0x02) << 15;
    d.cursor_address = (d.cursor_address & 0xffff) | (val & 0x01) << 16;
  } else if (reg == 0x25) {
    write_vertical_overflow(old, val);
  }
}

Bitu read_p3d5_et3k(Bitu reg, Bitu) { return et3k_has(reg) ? et3k.crtc[reg] : 0; }
void write_p3c5_et3k(Bitu reg, Bitu val, Bitu) { et3k.sequencer.write(reg, val); }
Bitu read_p3c5_et3k(Bitu reg, Bitu) { return et3k.sequencer.read(reg); }
void write_p3c0_et3k(Bitu reg, Bitu val, Bitu) { et3k.attribute.write(reg, val); }
Bitu read_p3c1_et3k(Bitu reg, Bitu) { return et3k.attribute.read(reg); }

void write_p3cd_et3k(Bitu, Bitu val, Bitu) {
  vga.banks.bank_write = uint8_t(val & 0x07);
  vga.banks.bank_read = uint8_t((val >> 3) & 0x07);
  vga.banks.bank_size = (val & 0x40) ? BANK_64K : BANK_128K;
  VGA_SetupHandlers();
}
Bitu read_p3cd_et3k(Bitu, Bitu) {
  return vga.banks.bank_write | vga.banks.bank_read << 3 | (vga.banks.bank_size == BANK_128K ? 0x00 : 0x40);
}

void FinishSetMode_ET3K(Bitu crtc_base, VGA_ModeExtraData* modeData) {
  et3k.bios_mode = modeData->modeNo;
  IO_WriteB(0x3cd, 0x40);
  write_crtc(crtc_base, 0x25, tseng_vertical_overflow(modeData->ver_overflow));
  for (uint8_t reg : {0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21, 0x23, 0x24}) write_crtc(crtc_base, reg, 0x00);
  write_seq(0x06, 0x00);
  write_seq(0x07, 0x40);
  clear_attr_extensions(crtc_base);
  if (modeData->modeNo > 0x13) {
    const Bitu best = nearest_clock(et3k.clocks, modeData->htotal, modeData->vtotal);
    select_clock_bits(best);
    write_crtc(crtc_base, 0x24, uint8_t((read_crtc(crtc_base, 0x24) & ~0x02) | (best & 4) >> 1));
  }
  finish_mapping();
}

void DetermineMode_ET3K() { SVGA_TsengDetermineMode(et3k.bios_mode); }

void SetClock_ET3K(Bitu which, Bitu target) {
  et3k.clocks[which & 7] = target * 1000;
  VGA_StartResize();
}

Bitu GetClock_ET3K() { return et3k.clocks[((vga.misc_output >> 2) & 3) | (et3k.crtc[0x24] & 0x02) << 1]; }

bool AcceptsMode_ET3K(Bitu mode) {
  if (mode > 0x37 || mode == 0x2f) return false;
  return VideoModeMemSize(mode) < vga.vmem_size;
}

constexpr IO_PortRange et3k_ports[] = {
    {0x3cd, 1, IO_MB, read_p3cd_et3k, write_p3cd_et3k, "ET3000 segment select"},
};

}  // namespace

void SVGA_TsengDetermineMode(Bitu bios_mode) {
  const bool svga_mode = bios_mode >= 0x14;
  if (!(vga.attribute.mode_control & 0x01)) VGA_SetMode(M_TEXT);
  else if (vga.graphics.mode & 0x40) VGA_SetMode(svga_mode ? M_LIN8 : M_VGA);
  else if (vga.graphics.mode & 0x20) VGA_SetMode(M_CGA4);
  else if ((vga.graphics.miscellaneous & 0x0c) != 0x0c) VGA_SetMode(svga_mode ? M_LIN4 : M_EGA);
  else VGA_SetMode(M_CGA2);
}

void SVGA_Setup_TsengET4K() {
  et4k = ET4K{};
  svga.crtc_ext_write = write_p3d5_et4k;
  svga.crtc_ext_read = read_p3d5_et4k;
  svga.seq_ext_write = write_p3c5_et4k;
  svga.seq_ext_read = read_p3c5_et4k;
  svga.attr_ext_write = write_p3c0_et4k;
  svga.attr_ext_read = read_p3c1_et4k;
  svga.finish_mode_set = FinishSetMode_ET4K;
  svga.mode_detect = DetermineMode_ET4K;
  svga.clock_program = SetClock_ET4K;
  svga.clock_query = GetClock_ET4K;
  svga.mode_supported = AcceptsMode_ET4K;
  for (Bitu i = 0; i < CLOCKS_KHZ.size(); i++) VGA_SetClock(i, CLOCKS_KHZ[i]);
  VGA_InstallPorts(VGA_PORTS_BANK, et4k_ports);

  const Bitu preset = vga.vmem_size;
  if (preset == 0 || preset >= 1024 * KB) vga.vmem_size = uint32_t(1024 * KB);
  else if (preset < 512 * KB) vga.vmem_size = uint32_t(256 * KB);
  else vga.vmem_size = uint32_t(512 * KB);
}

void SVGA_Setup_TsengET3K() {
  et3k = ET3K{};
  svga.crtc_ext_write = write_p3d5_et3k;
  svga.crtc_ext_read = read_p3d5_et3k;
  svga.seq_ext_write = write_p3c5_et3k;
  svga.seq_ext_read = read_p3c5_et3k;
  svga.attr_ext_write = write_p3c0_et3k;
  svga.attr_ext_read = read_p3c1_et3k;
  svga.finish_mode_set = FinishSetMode_ET3K;
  svga.mode_detect = DetermineMode_ET3K;
  svga.clock_program = SetClock_ET3K;
  svga.clock_query = GetClock_ET3K;
  svga.mode_supported = AcceptsMode_ET3K;
  for (Bitu i = 0; i < et3k.clocks.size(); i++) VGA_SetClock(i, CLOCKS_KHZ[i]);
  VGA_InstallPorts(VGA_PORTS_BANK, et3k_ports);
  vga.vmem_size = uint32_t(512 * KB);
}
