// The S3 Trio64 extension registers, reached through the CRTC (index 19h
// and up) and sequencer (05h and up) hooks.
//
//   CR31 memory configuration (enhanced mapping, start address 16-17)
//   CR35/CR51/CR6A banks   CR38/CR39 register locks   CR43 offset bit 8
//   CR45-CR4F hardware cursor   CR50 accelerator width and colour mode
//   CR53 MMIO at A0000h   CR59/CR5A LFB base   CR5D/CR5E overflow
//   CR67 pixel format   CR69 start address 16-20
//   SR08 PLL unlock   SR10/SR11 memory clock   SR12/SR13 dot clock 3
//   SR15 PLL control (bit 4 halves the dot clock)
#include "runtime/vorlen.h"
#include "video/int10.h"
#include "video/vga.h"

namespace {

// CR35 writes count only while CR38 holds this value; the sequencer PLL registers likewise need
// the value below in SR08.
constexpr uint8_t UNLOCK_CR35 = 0x48;
constexpr uint8_t UNLOCK_PLL = 0x06;

// Fills three slots in turn and wraps only at the next push: after three bytes pos is 3, and a
// fourth byte goes to slot 0 and leaves pos at 1. Reading CR45 puts pos back to 0, so a colour is
// loaded by reading CR45 and then writing its bytes.
void push_stack(uint8_t* stack, uint8_t& pos, uint8_t val) {
  if (pos > 2) pos = 0;
  stack[pos++] = val;
}

}  // namespace

// Start address, row offset and bank have no register copy of their own. Several registers each
// replace a slice of the shared field, so the last write to a bit wins, and SVGA_S3_ReadCRTC
// rebuilds the registers from those fields. A bit kept in a shared field must therefore stay
// masked out of the stored reg_ value.
void SVGA_S3_WriteCRTC(Bitu reg, Bitu val, Bitu) {
  VGA_S3& s3 = vga.s3;
  VGA_Derived& d = vga.derived;
  VGA_Banks& banks = vga.banks;
  const uint8_t v = uint8_t(val);
  switch (reg) {
    case 0x31:
      s3.reg_31 = v;
      // Bit 3 opens all video memory; while it is clear, addresses wrap at 256 KB and chain-4
      // stays VGA compatible.
      vga.vmem_wrap = (v & 0x08) ? vga.vmem_size : 256 * 1024;
      d.chain4_compatible = !(v & 0x08);
      // Bits 4-5 land on address bits 16-17: 30h shifted left by 12 is 30000h.
      d.start_address = (d.start_address & ~Bitu(0x30000)) | Bitu(v & 0x30) << 12;
      VGA_DetermineMode();
      VGA_SetupHandlers();
      break;
    case 0x35:
      if (s3.reg_lock1 != UNLOCK_CR35) break;
      s3.reg_35 = v & 0xf0;
      // The low nibble is bank bits 0-3. The handlers are set up again only when it really
      // changes.
      if ((v & 0x0f) != (banks.bank_read & 0x0f)) {
        banks.bank_read = banks.bank_write = uint8_t((banks.bank_read & 0xf0) | (v & 0x0f));
        VGA_SetupHandlers();
      }
      break;
    case 0x38: s3.reg_lock1 = v; break;
    case 0x39: s3.reg_lock2 = v; break;
    case 0x3a: s3.reg_3a = v; break;
    case 0x40: s3.reg_40 = v; break;
    case 0x41: s3.reg_41 = v; break;
    case 0x43:
      // Bit 2 is left out because it lives on as row offset bit 8: 04h shifted left by 6 is 100h.
      // CR51 bits 4-5 write that same bit.
      s3.reg_43 = v & 0xfb;
      if (((v >> 2) & 1) != ((d.row_offset >> 8) & 1)) {
        d.row_offset = (d.row_offset & ~Bitu(0x100)) | Bitu(v & 0x04) << 6;
        VGA_CheckScanLength();
      }
      break;
    case 0x45:
      s3.hgc.curmode = v;
      VGA_ActivateHardwareCursor();
      break;
    case 0x46: s3.hgc.originx = uint16_t((s3.hgc.originx & 0x00ff) | v << 8); break;
    case 0x47: s3.hgc.originx = uint16_t((s3.hgc.originx & 0xff00) | v); break;
    case 0x48: s3.hgc.originy = uint16_t((s3.hgc.originy & 0x00ff) | v << 8); break;
    case 0x49: s3.hgc.originy = uint16_t((s3.hgc.originy & 0xff00) | v); break;
    case 0x4a: push_stack(s3.hgc.forestack, s3.hgc.fstackpos, v); break;
    case 0x4b: push_stack(s3.hgc.backstack, s3.hgc.bstackpos, v); break;
    case 0x4c:
      // The high nibble alone decides whether the pattern fits, since the memory sizes set up
      // below are multiples of 256 KB; a later low byte from CR4D cannot cross the end. With 2 MB,
      // start 7FFh ends exactly at the limit and is kept, while 800h falls back to its low byte.
      s3.hgc.startaddr = uint16_t((s3.hgc.startaddr & 0xf0ff) | (v & 0x0f) << 8);
      // The 1 KB pattern must lie inside video memory.
      if (Bitu(s3.hgc.startaddr) * 1024 + 1024 > vga.vmem_size) s3.hgc.startaddr &= 0x00ff;
      break;
    case 0x4d: s3.hgc.startaddr = uint16_t((s3.hgc.startaddr & 0xff00) | v); break;
    case 0x4e: s3.hgc.posx = v & 0x3f; break;
    case 0x4f: s3.hgc.posy = v & 0x3f; break;
    case 0x50:
      s3.reg_50 = v;
      // The value 20h matches no case and leaves the previous colour mode in force.
      switch (v & 0x30) {
        case 0x00: s3.xga_color_mode = M_LIN8; break;
        case 0x10: s3.xga_color_mode = M_LIN16; break;
        case 0x30: s3.xga_color_mode = M_LIN32; break;
        default: break;
      }
      // The width code is split over bits 0, 6 and 7. Zero and the combinations not listed give
      // 1024.
      switch (v & 0xc1) {
        case 0x01: s3.xga_screen_width = 1152; break;
        case 0x40: s3.xga_screen_width = 640; break;
        case 0x80: s3.xga_screen_width = 800; break;
        case 0xc0: s3.xga_screen_width = 1280; break;
        default: s3.xga_screen_width = 1024; break;
      }
      break;
    case 0x51:
      // Only bits 6-7 are stored. Bits 0-1 become start address bits 18-19, bits 2-3 bank bits
      // 4-5, and bits 4-5 row offset bits 8-9. For example, 14h selects bank bit 4 and row offset
      // 100h.
      s3.reg_51 = v & 0xc0;
      d.start_address = ((d.start_address & ~Bitu(0xc0000)) | Bitu(v & 0x03) << 18) & 0xffffff;
      if ((v & 0x0c) != ((banks.bank_read >> 2) & 0x0c)) {
        banks.bank_read = banks.bank_write = uint8_t((banks.bank_read & 0xcf) | (v & 0x0c) << 2);
        VGA_SetupHandlers();
      }
      if (((v & 0x30) << 4) != (d.row_offset & 0x300)) {
        d.row_offset = (d.row_offset & 0xff) | Bitu(v & 0x30) << 4;
        VGA_CheckScanLength();
      }
      break;
    case 0x52: s3.reg_52 = v; break;
    case 0x53:
      // Rewriting the same value must not cost a new set-up of the memory handlers.
      if (s3.ext_mem_ctrl == v) break;
      s3.ext_mem_ctrl = v;
      VGA_SetupHandlers();
      break;
    case 0x55: s3.reg_55 = v; break;
    case 0x58: s3.reg_58 = v; break;
    case 0x59:
    case 0x5a: {
      // CR59 is the high byte and CR5A the low byte of one 16-bit window. Each write replaces its
      // half, so a change of both halves updates the LFB twice.
      const uint16_t window = reg == 0x59 ? uint16_t((s3.la_window & 0x00ff) | v << 8)
                                          : uint16_t((s3.la_window & 0xff00) | v);
      if (window == s3.la_window) break;
      s3.la_window = window;
      VGA_StartUpdateLFB();
      break;
    }
    case 0x5d: {
      // The XOR leaves the bits that changed; only a change in bits 0-1 starts a resize, the
      // others are just stored.
      const uint8_t changed = s3.ex_hor_overflow ^ v;
      s3.ex_hor_overflow = v;
      if (changed & 0x03) VGA_StartResize();
      break;
    }
    case 0x5e: {
      // Bit 6 becomes line compare bit 10, and the lower ten bits are kept.
      d.line_compare = (d.line_compare & 0x3ff) | Bitu(v & 0x40) << 4;
      const uint8_t changed = s3.ex_ver_overflow ^ v;
      s3.ex_ver_overflow = v;
      if (changed & 0x03) VGA_StartResize();
      break;
    }
    case 0x67:
      s3.misc_control_2 = v;
      VGA_DetermineMode();
      break;
    case 0x69:
      // Replaces bits 16-20 at once, overriding what CR31 and CR51 put there.
      if (Bitu(v & 0x1f) != ((d.start_address >> 16) & 0x1f))
        d.start_address = (d.start_address & 0xffff) | Bitu(v & 0x1f) << 16;
      break;
    case 0x6a:
      // Sets all seven bank bits together, replacing the parts from CR35 and CR51, and needs no
      // unlock through CR38.
      banks.bank_read = banks.bank_write = v & 0x7f;
      VGA_SetupHandlers();
      break;
    case 0x6b: s3.reg_6b = v; break;
    default: break;
  }
}

Bitu SVGA_S3_ReadCRTC(Bitu reg, Bitu) {
  const VGA_S3& s3 = vga.s3;
  const VGA_Derived& d = vga.derived;
  switch (reg) {
    case 0x24:
    case 0x26: {
      const VGA_Attr& a = vga.attribute;
      // Bit 5 reads as set while bit 0 of the attribute controller's disabled flags is clear.
      return (a.index & 0x1f) | ((a.disabled & 1) ? 0 : 0x20);
    }
    case 0x2d: return 0x88;  // chip id high
    case 0x2e: return 0x11;  // chip id low: Trio64
    case 0x30: return 0xe1;  // chip id/revision
    case 0x31: return s3.reg_31;
    case 0x35: return s3.reg_35 | (vga.banks.bank_read & 0x0f);
    case 0x36: return s3.reg_36;
    case 0x37: return 0x2b;
    case 0x38: return s3.reg_lock1;
    case 0x39: return s3.reg_lock2;
    case 0x3a: return s3.reg_3a;
    case 0x40: return s3.reg_40;
    case 0x41: return s3.reg_41;
    case 0x42: return 0x0d;
    case 0x43: return s3.reg_43 | ((d.row_offset >> 6) & 0x04);
    case 0x45:
      // This read has a side effect: both colour stacks start again at slot 0. It goes through
      // vga.s3 because the local reference is const.
      vga.s3.hgc.fstackpos = vga.s3.hgc.bstackpos = 0;
      return s3.hgc.curmode | 0xa0;
    case 0x46: return s3.hgc.originx >> 8;
    case 0x47: return s3.hgc.originx & 0xff;
    case 0x48: return s3.hgc.originy >> 8;
    case 0x49: return s3.hgc.originy & 0xff;
    // Reading does not advance the position, which is 3 after three writes.
    case 0x4a: return s3.hgc.forestack[s3.hgc.fstackpos & 3];
    case 0x4b: return s3.hgc.backstack[s3.hgc.bstackpos & 3];
    case 0x50: return s3.reg_50;
    case 0x51:  // bits 0-1 read back the start address bits 18-19 they write
      return s3.reg_51 | ((d.start_address >> 18) & 0x03) | ((vga.banks.bank_read & 0x30) >> 2) |
             ((d.row_offset & 0x300) >> 4);
    case 0x52: return s3.reg_52;
    case 0x53: return s3.ext_mem_ctrl;
    case 0x55: return s3.reg_55;
    case 0x58: return s3.reg_58;
    case 0x59: return s3.la_window >> 8;
    case 0x5a: return s3.la_window & 0xff;
    case 0x5d: return s3.ex_hor_overflow;
    case 0x5e: return s3.ex_ver_overflow;
    case 0x67: return s3.misc_control_2;
    case 0x69: return (d.start_address >> 16) & 0x1f;
    case 0x6a: return vga.banks.bank_read & 0x7f;
    case 0x6b: return s3.reg_6b;
    default: return 0;
  }
}

// SR08 is always writable; the rest are dropped until it holds the unlock value.
void SVGA_S3_WriteSEQ(Bitu reg, Bitu val, Bitu) {
  VGA_S3& s3 = vga.s3;
  if (reg == 0x08) {
    s3.pll_lock = uint8_t(val);
    return;
  }
  if (s3.pll_lock != UNLOCK_PLL) return;
  switch (reg) {
    // One byte carries two fields: 41h gives n = 1 and r = 2.
    case 0x10: s3.mclk.n = val & 0x1f; s3.mclk.r = uint8_t(val >> 5) & 7; break;
    case 0x11: s3.mclk.m = val & 0x7f; break;
    case 0x12: s3.clk[3].n = val & 0x1f; s3.clk[3].r = uint8_t(val >> 5) & 7; break;
    case 0x13: s3.clk[3].m = val & 0x7f; break;
    case 0x15:
      s3.pll_control = uint8_t(val);
      VGA_StartResize();
      break;
    default: break;
  }
}

Bitu SVGA_S3_ReadSEQ(Bitu reg, Bitu) {
  const VGA_S3& s3 = vga.s3;
  if (reg == 0x08) return s3.pll_lock;
  // While locked, indexes below 1Bh read 0 and higher ones read back their own number.
  if (s3.pll_lock != UNLOCK_PLL) return reg < 0x1b ? 0 : reg;
  switch (reg) {
    case 0x10: return s3.mclk.n | s3.mclk.r << 5;
    case 0x11: return s3.mclk.m;
    case 0x12: return s3.clk[3].n | s3.clk[3].r << 5;
    case 0x13: return s3.clk[3].m;
    case 0x15: return s3.pll_control;
    default: return 0;
  }
}

// Returns Hz. Selectors 0 and 1 are fixed; the others compute 14318 * (m + 2) / ((n + 2) << r) in
// whole kHz. With m = 40, n = 1, r = 2 that is 601356 / 12 = 50113 kHz. Adding 2 to n keeps the
// divisor above zero.
Bitu SVGA_S3_GetClock() {
  Bitu clock;
  switch ((vga.misc_output >> 2) & 3) {
    case 0: clock = 25175000; break;
    case 1: clock = 28322000; break;
    default: {
      const VGA_S3::Clock& c = vga.s3.clk[(vga.misc_output >> 2) & 3];
      clock = 1000 * (14318 * (Bitu(c.m) + 2) / ((Bitu(c.n) + 2) << c.r));
      break;
    }
  }
  // The halving applies to the fixed clocks too.
  if (vga.s3.pll_control & 0x10) clock >>= 1;
  return clock;
}

bool SVGA_S3_HWCursorActive() { return vga.s3.hgc.curmode & 0x01; }

// The comparison is strict: a mode that needs exactly all of video memory is refused.
bool SVGA_S3_AcceptsMode(Bitu mode) { return VideoModeMemSize(mode) < vga.vmem_size; }

void SVGA_Setup_S3Trio() {
  svga.crtc_ext_write = SVGA_S3_WriteCRTC;
  svga.crtc_ext_read = SVGA_S3_ReadCRTC;
  svga.seq_ext_write = SVGA_S3_WriteSEQ;
  svga.seq_ext_read = SVGA_S3_ReadSEQ;
  svga.clock_query = SVGA_S3_GetClock;
  svga.hw_cursor_active = SVGA_S3_HWCursorActive;
  svga.mode_supported = SVGA_S3_AcceptsMode;

  constexpr uint32_t MB = 1024 * 1024;
  const uint32_t preset = vga.vmem_size;
  // A preset is rounded down to a supported size, with 512 KB as the least: 1.5 MB becomes 1 MB.
  // Zero means the default of 2 MB. The size and reg_36 must change together, since the guest
  // reads reg_36 through CR36; only its top three bits differ between sizes.
  if (preset == 0) { vga.vmem_size = 2 * MB; vga.s3.reg_36 = 0x9a; }
  else if (preset < 1 * MB) { vga.vmem_size = 512 * 1024; vga.s3.reg_36 = 0xfa; }
  else if (preset < 2 * MB) { vga.vmem_size = 1 * MB; vga.s3.reg_36 = 0xda; }
  else if (preset < 3 * MB) { vga.vmem_size = 2 * MB; vga.s3.reg_36 = 0x9a; }
  else if (preset < 4 * MB) { vga.vmem_size = 3 * MB; vga.s3.reg_36 = 0x5a; }
  else { vga.vmem_size = 4 * MB; vga.s3.reg_36 = 0x1a; }
}
