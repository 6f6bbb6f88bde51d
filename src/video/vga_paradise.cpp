// The Paradise PVGA1A chipset: the registers PR0A-PR5 at graphics
// controller indexes 09h-0Fh, four dot clocks, the BIOS mode finish and
// the Tseng rule of mode-type detection.
//
//   09h PR0A  bank A, in 4 KB units (read and write bank while PR1 bit 3
//             is clear)
//   0Ah PR0B  bank B (stored only)
//   0Bh PR1   bits 6-7 memory size (fixed), bit 3 dual banks (the only
//             writable bit)
//   0Ch PR2, 0Eh PR4  stored only
//   0Dh PR3   bits 3-4: start and cursor address bits 16-17
//   0Fh PR5   lock: PR0A-PR4 answer only while (PR5 AND 7) = 5
#include <array>

#include "machine/inout.h"
#include "runtime/vorlen.h"
#include "video/int10.h"
#include "video/vga.h"

namespace {

constexpr uint32_t KB = 1024;
constexpr Bitu BANK_4K = 4 * KB;
constexpr uint8_t PR1_DUAL_BANK = 0x08;

struct PVGA1A {
  Bitu PR0A, PR0B, PR1, PR2, PR3, PR4, PR5;
  std::array<Bitu, 4> clocks;  // Hz
  Bitu bios_mode;
} pvga1a;

constexpr std::array<Bitu, 4> CLOCKS_KHZ = {25175, 28322, 32400, 35900};

bool locked() { return (pvga1a.PR5 & 7) != 5; }

// PR0A banks reads and writes alike.
void single_bank() {
  vga.banks.bank_read = vga.banks.bank_write = uint8_t(pvga1a.PR0A);
  vga.banks.bank_size = BANK_4K;
  VGA_SetupHandlers();
}

void write_p3cf_pvga1a(Bitu reg, Bitu val, Bitu) {
  if (reg == 0x0f) {
    pvga1a.PR5 = val;
    return;
  }
  if (locked()) return;
  VGA_Derived& d = vga.derived;
  switch (reg) {
    case 0x09:
      pvga1a.PR0A = val;
      if (!(pvga1a.PR1 & PR1_DUAL_BANK)) single_bank();
      break;
    case 0x0a:
      pvga1a.PR0B = val;
      if (!(pvga1a.PR1 & PR1_DUAL_BANK)) single_bank();
      break;
    case 0x0b:
      pvga1a.PR1 = (pvga1a.PR1 & ~Bitu(PR1_DUAL_BANK)) | (val & PR1_DUAL_BANK);
      if (!(pvga1a.PR1 & PR1_DUAL_BANK)) single_bank();
      break;
    case 0x0c: pvga1a.PR2 = val; break;
    case 0x0d:
      pvga1a.PR3 = val;
      d.start_address = (d.start_address & 0xffff) | (val & 0x18) << 13;
      d.cursor_address = (d.cursor_address & 0xffff) | (val & 0x18) << 13;
      break;
    case 0x0e: pvga1a.PR4 = val; break;
    default: break;
  }
}

Bitu read_p3cf_pvga1a(Bitu reg, Bitu) {
  if (reg == 0x0f) return pvga1a.PR5;
  if (locked()) return 0;
  switch (reg) {
    case 0x09: return pvga1a.PR0A;
    case 0x0a: return pvga1a.PR0B;
    case 0x0b: return pvga1a.PR1;
    case 0x0c: return pvga1a.PR2;
    case 0x0d: return pvga1a.PR3;
    case 0x0e: return pvga1a.PR4;
    default: return 0;
  }
}

void write_gfx(uint8_t index, uint8_t val) {
  IO_WriteB(0x3ce, index);
  IO_WriteB(0x3cf, val);
}
uint8_t read_gfx(uint8_t index) {
  IO_WriteB(0x3ce, index);
  return IO_ReadB(0x3cf);
}

void FinishSetMode_PVGA1A(Bitu, VGA_ModeExtraData* modeData) {
  pvga1a.bios_mode = modeData->modeNo;
  const uint8_t lock = read_gfx(0x0f);
  write_gfx(0x0f, 0x05);
  write_gfx(0x09, 0x00);
  write_gfx(0x0a, 0x00);
  write_gfx(0x0b, read_gfx(0x0b) & ~PR1_DUAL_BANK);
  write_gfx(0x0c, 0x00);
  write_gfx(0x0d, 0x00);
  write_gfx(0x0e, 0x00);
  write_gfx(0x0f, lock);
  if (svga.mode_detect) svga.mode_detect();
  const bool vga_mode = vga.mode == M_VGA;
  vga.derived.chain4_compatible = vga_mode;
  vga.vmem_wrap = vga_mode ? 256 * KB : vga.vmem_size;
  VGA_SetupHandlers();
}

void DetermineMode_PVGA1A() { SVGA_TsengDetermineMode(pvga1a.bios_mode); }

void SetClock_PVGA1A(Bitu which, Bitu target) {
  if (which >= pvga1a.clocks.size()) return;
  pvga1a.clocks[which] = target * 1000;
  VGA_StartResize();
}

Bitu GetClock_PVGA1A() { return pvga1a.clocks[(vga.misc_output >> 2) & 3]; }

bool AcceptsMode_PVGA1A(Bitu mode) { return VideoModeMemSize(mode) < vga.vmem_size; }

}  // namespace

void SVGA_Setup_ParadisePVGA1A() {
  pvga1a = PVGA1A{};
  svga.gfx_ext_write = write_p3cf_pvga1a;
  svga.gfx_ext_read = read_p3cf_pvga1a;
  svga.finish_mode_set = FinishSetMode_PVGA1A;
  svga.mode_detect = DetermineMode_PVGA1A;
  svga.clock_program = SetClock_PVGA1A;
  svga.clock_query = GetClock_PVGA1A;
  svga.mode_supported = AcceptsMode_PVGA1A;
  for (Bitu i = 0; i < CLOCKS_KHZ.size(); i++) VGA_SetClock(i, CLOCKS_KHZ[i]);

  const uint32_t preset = vga.vmem_size;
  if (preset == 0 || preset == 512 * KB) {
    vga.vmem_size = 512 * KB;
    pvga1a.PR1 = 0x80;
  } else if (preset < 512 * KB) {
    vga.vmem_size = 256 * KB;
    pvga1a.PR1 = 0x40;
  } else {
    vga.vmem_size = 1024 * KB;
    pvga1a.PR1 = 0xc0;
  }
}
