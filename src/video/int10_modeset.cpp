// The video BIOS mode set. EGA and VGA machines get their registers computed
// from the mode row and written through the adapter's ports, as a program
// would; the CGA, Tandy, PCjr and Hercules machines take the 6845 path.
// Both end in FinishSetMode: memory clear, BIOS data area, cursors, page 0.
#include <algorithm>
#include <array>
#include <cstring>

#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

void out(Bitu port, uint8_t val) { IO_WriteB(port, val); }
// Index first, then data: the sequencer, like the CRT and graphics controllers below, routes the
// data port to the register last selected.
void seq(uint8_t index, uint8_t val) { out(0x3c4, index), out(0x3c5, val); }
// The base is 3B4h for monochrome and 3D4h for colour modes, and the data port follows it. It must
// agree with bit 0 of the miscellaneous output register, or the writes go to ports that don't
// answer.
void crtc(Bitu base, uint8_t index, uint8_t val) { out(base, index), out(base + 1, val); }
uint8_t read_crtc(Bitu base, uint8_t index) { return out(base, index), IO_ReadB(base + 1); }
void gfx(uint8_t index, uint8_t val) { out(0x3ce, index), out(0x3cf, val); }

bool is_lin_direct(VGAModes t) { return t == M_LIN15 || t == M_LIN16 || t == M_LIN32; }
bool is_nine_dot_text(const VideoModeBlock& m) { return m.type == M_TEXT && m.cellWidth == 9; }

// A bit of v moved to bit `to` (as 0 or 1 << to).
constexpr uint8_t bit_to(Bitu v, unsigned from, unsigned to) { return uint8_t(((v >> from) & 1) << to); }

// The 16 attribute palette registers, mode control, plane enable, panning.
struct AttrValues {
  // Zero is the starting value, and entry 0 remains zero in each palette below; the save area
  // written at the end of the mode set relies on that.
  uint8_t pal[16] = {};
  uint8_t mode_control = 0;
  uint8_t plane_enable = 0x0f;
  uint8_t panning = 0;
};

constexpr uint8_t kPalCga4[16] = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
// Used with plane enable 05h, which lets only planes 0 and 2 through. Pixels therefore reach just
// the entries 0, 1, 4 and 5, with the values 00h, 08h, 18h and 18h.
constexpr uint8_t kPalMode0F[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                    0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
// Entry 6 is 14h, not 06h, which is how the EGA colour set gets brown instead of dark yellow. The
// bright half starts at 38h, so these values need a 64-colour palette in the DAC.
constexpr uint8_t kPalEga[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};
// The bright colours sit at 10h to 17h here, matching the palette that load_default_palette loads
// for modes 0Dh and 0Eh. Changing one without the other gives wrong colours.
constexpr uint8_t kPalCgaColours[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr uint8_t kPalMono[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                  0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};

// Works out the attribute controller values without touching a port; INT10_SetVideoMode writes
// them later, and copies the palette to the save area even when the registers themselves are to be
// left alone.
AttrValues attribute_values(const VideoModeBlock& m, uint16_t mode) {
  AttrValues a;
  auto take = [&a](const uint8_t (&pal)[16]) { std::memcpy(a.pal, pal, 16); };
  switch (m.type) {
    case M_CGA2:
      // Entry 0 stays black and the other fifteen share one value, so a set pixel has the same
      // colour whatever the other index bits are. Mode 11h does the same with 3Fh.
      std::fill(a.pal + 1, a.pal + 16, uint8_t(0x17));
      a.mode_control = 0x01;
      a.plane_enable = 0x01;
      break;
    case M_CGA4:
      take(kPalCga4);
      a.mode_control = 0x01;
      break;
    case M_EGA:
      a.mode_control = 0x01;
      if (mode == 0x0f) {
        take(kPalMode0F);
        a.mode_control = 0x0b;
        a.plane_enable = 0x05;
      } else if (mode == 0x11) {
        std::fill(a.pal + 1, a.pal + 16, uint8_t(0x3f));
      } else if (mode == 0x10 || mode == 0x12) {
        take(kPalEga);
      } else {
        take(kPalCgaColours);
      }
      break;
    case M_LIN4:
      take(kPalEga);
      a.mode_control = 0x01;
      break;
    case M_VGA:
    case M_LIN8:
    case M_LIN15:
    case M_LIN16:
    case M_LIN32:
      // An identity palette, so the attribute controller passes 256-colour values through
      // unchanged.
      for (uint8_t i = 0; i < 16; i++) a.pal[i] = i;
      a.mode_control = 0x41;
      break;
    case M_TEXT:
      if (mode == 0x07) take(kPalMono);
      else take(kPalEga);
      // Bit 3 enables blinking. Nine-dot cells add bit 2, which repeats the eighth dot in the
      // ninth column for line-drawing characters; without it horizontal box lines would show gaps.
      a.mode_control = m.cellWidth == 9 ? 0x0c : 0x08;
      // With nine-dot cells a panning value of 8 means no shift, while with eight-dot cells that
      // value is 0.
      a.panning = m.cellWidth == 9 ? 0x08 : 0x00;
      break;
    default: break;
  }
  return a;
}

template <size_t Entries>
void load_dac(const std::array<DacColour, Entries>& palette) {
  // The pixel mask must let all eight bits through, or colours would be looked up under the wrong
  // index.
  out(0x3c6, 0xff);
  // Only the first index is set; the DAC moves to the next entry after each red, green, blue
  // triple. A palette shorter than 256 entries leaves the remaining ones as they were.
  out(0x3c8, 0x00);
  for (const DacColour& c : palette) {
    out(0x3c9, c.red);
    out(0x3c9, c.green);
    out(0x3c9, c.blue);
  }
}

// Pairs with attribute_values: the palette registers chosen there are indexes into the DAC colours
// loaded here, so both have to pick by the same type and mode.
void load_default_palette(const VideoModeBlock& m, uint16_t mode) {
  switch (m.type) {
    case M_CGA2:
    case M_CGA4: load_dac(cga_palette_2); return;
    case M_EGA:
      if (mode == 0x0d || mode == 0x0e) load_dac(cga_palette_2);
      else if (mode == 0x0f) load_dac(mtext_s3_palette);
      else load_dac(text_palette);
      return;
    case M_LIN4: load_dac(text_palette); return;
    case M_VGA:
    case M_LIN8:
    case M_LIN15:
    case M_LIN16:
    case M_LIN32: load_dac(vga_palette); return;
    case M_TEXT:
      if (mode == 0x07) load_dac(svgaCard == SVGA_S3Trio ? mtext_s3_palette : mtext_palette);
      else load_dac(text_palette);
      return;
    default: return;
  }
}

// The S3's extended registers for the mode.
void s3_finish(Bitu base, const VideoModeBlock& m) {
  crtc(base, 0x6a, 0x00);
  crtc(base, 0x59, 0xc0);  // the linear frame buffer at C0000000h
  crtc(base, 0x5a, 0x00);
  crtc(base, 0x6b, 0xc0);
  crtc(base, 0x41, 0x88);
  crtc(base, 0x52, 0x80);
  seq(0x15, 0x03);
  // Pixel size and screen width share this register. An 800-wide 16-bit mode gives 10h | 80h =
  // 90h, a 640-wide 32-bit mode 30h | 40h = 70h. Widths without a case, such as 1024 and 320, add
  // nothing.
  uint8_t reg_50 = m.type == M_LIN15 || m.type == M_LIN16 ? 0x10 : m.type == M_LIN32 ? 0x30 : 0x00;
  switch (m.screenWidth) {
    case 640: reg_50 |= 0x40; break;
    case 800: reg_50 |= 0x80; break;
    case 1152: reg_50 |= 0x01; break;
    case 1280: reg_50 |= 0xc0; break;
    default: break;
  }
  crtc(base, 0x50, reg_50);
  uint8_t reg_3a = 0x05;
  if (is_lin_direct(m.type)) reg_3a = 0x15;
  else if (m.type == M_LIN8) reg_3a = (m.flags & VIDEO_FLAG_HALF_WIDTH) ? 0x05 : 0x15;
  crtc(base, 0x3a, reg_3a);
  // The range test depends on the order of the VGAModes enumerators: the linear types have to stay
  // together between M_LIN4 and M_LIN32.
  crtc(base, 0x31, m.type >= M_LIN4 && m.type <= M_LIN32 ? 0x09 : 0x05);
  crtc(base, 0x58, 0x03);
  crtc(base, 0x38, 0x48);
  crtc(base, 0x39, 0xa5);
}

// Bytes per 6845 register set of the INT 1Dh table, by mode.
constexpr Bitu kParamSetOffset[8] = {0x00, 0x00, 0x10, 0x10, 0x20, 0x20, 0x20, 0x30};

// The CGA and Tandy mode-select value (V), the PCjr's (W).
constexpr uint8_t kModeSelect[11] = {0x2c, 0x28, 0x2d, 0x29, 0x2a, 0x2e, 0x1e, 0x29, 0x2a, 0x2b, 0x3b};
// Both mode-select arrays are indexed by mode number and end at 0Ah, so the mode must be
// range-checked before they are read.
constexpr uint8_t kPcjrModeSelect[11] = {0x0c, 0x08, 0x0d, 0x09, 0x0a, 0x0e, 0x0e, 0x09, 0x1a, 0x1b, 0x0b};

// 16384 words through the guest memory functions.
void clear_words(PhysAddr base, uint16_t value) {
  // 4000h words are 32 KB, the full B8000h to BFFFFh window or the B0000h one below it. The buffer
  // lives on the stack.
  std::array<uint16_t, 0x4000> words;
  words.fill(value);
  MEM_BlockWrite(base, words.data(), sizeof(words));
}

}  // namespace

// The common tail of both mode-set paths. It takes the mode from CurMode, not from a parameter, so
// CurMode must already hold the final row. With clearmem false the picture memory is kept, but the
// BIOS fields and cursors are reset all the same.
void FinishSetMode(bool clearmem) {
  const VideoModeBlock& m = *CurMode;
  const uint16_t mode = m.modeNumber;
  if (clearmem) {
    switch (m.type) {
      case M_TANDY16:
      case M_CGA4:
        // From mode 09h the PCjr shows 32 KB of main memory at 18000h, which is page 6 of 16 KB as
        // selected by page register value F6h. Its smaller graphics modes fall through to the
        // B8000h window.
        if (machine == MCH_PCJR && mode >= 0x09) {
          clear_words(0x18000, 0x0000);
          break;
        }
        [[fallthrough]];
      case M_CGA2: clear_words(0xb8000, 0x0000); break;
      // Blank text is a space with attribute 07h: the word 0720h puts 20h in the character byte
      // and 07h in the attribute byte.
      case M_TEXT: clear_words(mode == 0x07 ? 0xb0000 : 0xb8000, 0x0720); break;
      case M_EGA:
      case M_VGA:
      case M_LIN4:
      case M_LIN8:
      case M_LIN15:
      case M_LIN16:
      case M_LIN32:
        VGA_ClearMemory();
        break;
      default: break;
    }
  }
  // Only a byte is available, so VESA numbers are folded: 101h + 68h = 169h is stored as 69h.
  // INT10_SetCurMode undoes exactly this sum, so the two constants belong together.
  real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MODE, uint8_t(mode < 0x80 ? mode : mode + 0x68));
  real_writew(BIOSMEM_SEG, BIOSMEM_NB_COLS, uint16_t(m.textCols));
  real_writew(BIOSMEM_SEG, BIOSMEM_PAGE_SIZE, uint16_t(m.pageLength));
  // The mask ignores bit 3, so 07h and 0Fh both match: the two monochrome modes, with their CRT
  // controller at 3B4h.
  real_writew(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS, (mode & 0xfff7) == 0x07 ? 0x3b4 : 0x3d4);
  if (IS_EGAVGA_ARCH()) {
    // The BIOS keeps the last row's number, 24 for 25 rows, not the count.
    real_writeb(BIOSMEM_SEG, BIOSMEM_NB_ROWS, uint8_t(m.textRows - 1));
    real_writew(BIOSMEM_SEG, BIOSMEM_CHAR_HEIGHT, uint16_t(m.cellHeight));
    // Bit 7 records that the memory was not cleared by this mode set.
    real_writeb(BIOSMEM_SEG, BIOSMEM_VIDEO_CTL, clearmem ? 0x60 : 0xe0);
    real_writeb(BIOSMEM_SEG, BIOSMEM_SWITCHES, 0x09);
    if (IS_VGA_ARCH()) real_writeb(BIOSMEM_SEG, BIOSMEM_DCC_INDEX, 0x0b);
    // The standard text modes always get the 8-line font in this vector, whatever their cell
    // height. For the rest the font follows the cell height.
    if (mode <= 0x03 || mode == 0x07) {
      RealSetVec(0x43, int10.rom.font_8_first);
    } else {
      switch (m.cellHeight) {
        case 8: RealSetVec(0x43, int10.rom.font_8_first); break;
        case 14: RealSetVec(0x43, int10.rom.font_14); break;
        case 16: RealSetVec(0x43, int10.rom.font_16); break;
        default: break;
      }
    }
  }
  if (m.type == M_TEXT) INT10_SetCursorShape(0x06, 0x07);
  // All eight cursors home (the set-cursor service takes only the mode's
  // pages); page 0 then puts the hardware cursor there.
  for (uint16_t page = 0; page < 8; page++) real_writew(BIOSMEM_SEG, uint16_t(BIOSMEM_CURSOR_POS + page * 2), 0);
  INT10_SetActivePage(0);
}

// The mode set for machines without an EGA or VGA. An unsupported mode returns false before any
// port is written. Otherwise the 6845 is loaded from the row, then the colours and the machine's
// own registers, then a program's parameter table if there is one.
bool INT10_SetVideoMode_OTHER(uint16_t mode, bool clearmem) {
  switch (machine) {
    case MCH_TANDY:
    case MCH_PCJR:
      if (mode > 0x0a) return false;
      // ModeList_OTHER has no row 07h, so these machines treat the request as 40-column text.
      if (mode == 0x07) mode = 0x00;
      if (!SetCurMode(ModeList_OTHER, mode)) return false;
      break;
    case MCH_HERC:
      if (mode < 0x07 && (real_readw(BIOSMEM_SEG, BIOSMEM_INITIAL_MODE) & 0x30) != 0x30) {
        // A colour mode on the monochrome card: only the BIOS fields change.
        SetCurMode(ModeList_OTHER, mode);
        FinishSetMode(clearmem);
        return true;
      }
      // Any remaining request becomes mode 07h. The local number is changed as well, since it
      // indexes the arrays further down.
      CurMode = &Hercules_Mode;
      mode = 0x07;
      break;
    case MCH_CGA:
      if (mode > 0x06) return false;
      if (!SetCurMode(ModeList_OTHER, mode)) return false;
      break;
    default: return false;
  }
  const VideoModeBlock& m = *CurMode;
  const Bitu base = machine == MCH_HERC ? 0x3b4 : 0x3d4;
  // One word write covers both ports: the low byte goes to the index port and the high byte to the
  // data port after it.
  auto r6845 = [base](uint8_t index, Bitu val) { IO_WriteW(base, uint16_t(index | (val & 0xff) << 8)); };
  r6845(0x00, m.hTotal);
  r6845(0x01, m.hDispEnd);
  r6845(0x02, m.hDispEnd + 1);
  r6845(0x03, 0x0a);
  r6845(0x04, m.vTotal);
  r6845(0x05, 0x06);
  r6845(0x06, m.vDispEnd);
  // Places the vertical sync near the middle of the undisplayed rows: text gives 25 + (31 - 25) /
  // 2 - 1 = 27, CGA graphics 100 + (127 - 100) / 2 - 1 = 112.
  r6845(0x07, m.vDispEnd + (m.vTotal - m.vDispEnd) / 2 - 1);
  // The last scan line of a character row, one less than its height. It must fit the row count in
  // the table: 25 rows of 8, 100 of 2 and 50 of 4 all make 200 lines, and the Hercules has 25 of
  // 14, or 350.
  uint8_t scanline = 0x07;
  switch (m.type) {
    case M_CGA2: scanline = 0x01; break;
    case M_CGA4: scanline = mode == 0x0a ? 0x03 : 0x01; break;
    case M_TEXT: scanline = machine == MCH_HERC ? 0x0d : 0x07; break;
    case M_TANDY16: scanline = mode == 0x09 ? 0x03 : 0x01; break;
    default: break;
  }
  r6845(0x09, scanline);

  // Starts with each attribute mapped to the colour of the same number. The Hercules case
  // overrides this afterwards, so the loop has to run first.
  for (uint8_t i = 0; i < 16; i++) {
    VGA_DAC_SetEntry(i, cga_palette[i].red, cga_palette[i].green, cga_palette[i].blue);
    VGA_DAC_CombineColor(i, i);
  }
  const uint8_t mode_select = kModeSelect[mode];
  switch (machine) {
    case MCH_HERC:
      out(0x3b8, 0x28);
      Herc_Palette();
      VGA_DAC_CombineColor(0, 0);
      VGA_DAC_CombineColor(1, 7);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, 0x29);
      break;
    case MCH_CGA: {
      // In two-colour graphics the low four bits are the foreground colour: 3Fh makes it white,
      // where 30h would leave it black on black.
      const uint8_t colour_select = mode == 0x06 ? 0x3f : 0x30;
      out(0x3d8, mode_select);
      out(0x3d9, colour_select);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, mode_select);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAL, colour_select);
      break;
    }
    case MCH_TANDY: {
      auto video_array = [](uint8_t index, uint8_t val) { out(0x3da, index), out(0x3de, val); };
      video_array(0x01, 0x0f);
      video_array(0x02, 0x00);
      video_array(0x03, mode == 0x08 || mode == 0x09 ? 0x14 : mode == 0x0a ? 0x0c : 0x00);
      // Palette registers 10h to 1Fh, one for each colour, set to identity.
      for (uint8_t i = 0; i < 16; i++) video_array(uint8_t(0x10 + i), i);
      video_array(0x05, 0x00);
      video_array(0x08, 0x00);
      const uint8_t page_reg = mode < 0x09 ? 0x3f : 0xf6;
      out(0x3df, page_reg);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CRTCPU_PAGE, page_reg);
      const uint8_t colour_select = mode == 0x06 || mode == 0x0a ? 0x3f : 0x30;
      out(0x3d8, mode_select);
      out(0x3d9, colour_select);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, mode_select);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAL, colour_select);
      break;
    }
    case MCH_PCJR: {
      // On the PCjr index and data go through the same port in turn. This read resets the
      // alternation, so the next write is taken as an index.
      IO_ReadB(0x3da);
      auto video_array = [](uint8_t index, uint8_t val) { out(0x3da, index), out(0x3da, val); };
      video_array(0x01, 0x0f);
      video_array(0x02, 0x00);
      video_array(0x03, mode <= 0x04 ? 0x02 : mode == 0x06 ? 0x08 : 0x00);
      const uint8_t page_reg = mode <= 0x03 ? 0x3f : mode <= 0x08 ? 0x7f : 0xf6;
      out(0x3df, page_reg);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CRTCPU_PAGE, page_reg);
      video_array(0x00, kPcjrModeSelect[mode]);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, kPcjrModeSelect[mode]);
      real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAL, mode == 0x06 || mode == 0x0a ? 0x3f : 0x30);
      INT10_SetColorSelect(1);
      INT10_SetBackgroundBorder(0);
      break;
    }
    default: break;
  }
  // A program's own 6845 table at INT 1Dh.
  const RealSegOff vparams = RealGetVec(0x1d);
  // Only a vector moved away from the BIOS default counts as a program's table. Its 16 bytes are
  // written after the computed values and replace them. The limit of 08h matches the eight entries
  // of kParamSetOffset; mode 06h, for example, reads its set at table + 20h.
  if (mode < 0x08 && vparams != RealMake(0xf000, 0xf0a4)) {
    const PhysAddr table = Real2Phys(vparams) + PhysAddr(kParamSetOffset[mode]);
    for (uint8_t i = 0; i < 16; i++) r6845(i, mem_readb(table + i));
  }
  FinishSetMode(clearmem);
  return true;
}

// Decodes the flags in the mode number, finds the row, and then programs sequencer, CRT
// controller, graphics and attribute controllers in turn before FinishSetMode. The checks that can
// refuse a mode come before CurMode and the registers are changed.
bool INT10_SetVideoMode(uint16_t mode) {
  bool clearmem = true;
  // In a VESA number bit 14 asks for the linear frame buffer and bit 15 keeps the memory: C101h
  // becomes mode 101h with clearmem false.
  if (mode >= 0x100) {
    if ((mode & 0x4000) && int10.vesa_nolfb) return false;
    if (mode & 0x8000) clearmem = false;
    mode &= 0x0fff;
  }
  // Bit 7 of a plain mode number means keep the memory, so 93h is mode 13h uncleared. The mask
  // includes bits 8 to 11, which keeps VESA numbers such as 101h out of this branch.
  if ((mode & 0x0f80) == 0x80) {
    clearmem = false;
    mode -= 0x80;
  }
  int10.vesa_setmode = 0xffff;
  if (!IS_EGAVGA_ARCH()) return INT10_SetVideoMode_OTHER(mode, clearmem);

  const uint8_t modeset_ctl = real_readb(BIOSMEM_SEG, BIOSMEM_MODESET_CTL);
  if (IS_VGA_ARCH() && svga.mode_supported && !svga.mode_supported(mode)) return false;
  const VideoModeBlock* row = INT10_FindMode(INT10_ModeTable(), mode);
  if (!row) return false;
  CurMode = row;
  // Must come before m is bound, because it may move CurMode to a row with other timings.
  if (IS_VGA_ARCH() && CurMode->type == M_TEXT) SetTextLines();
  const VideoModeBlock& m = *CurMode;
  const bool ega = machine == MCH_EGA;
  const bool s3 = IS_VGA_ARCH() && svgaCard == SVGA_S3Trio;

  const bool mono = (mode & 0xfff7) == 0x07;
  const Bitu base = mono ? 0x3b4 : 0x3d4;
  const Bitu status = base + 6;
  if (s3) crtc(base, 0x53, 0x00);

  uint8_t misc_output = mono ? 0x00 : 0x01;
  if (ega) misc_output |= m.vDispEnd == 350 && mode != 0x0f ? 0x06 : 0x02;
  else misc_output |= is_nine_dot_text(m) ? 0x06 : 0x02;
  // The two sync polarity bits tell the monitor the line count: A0h for 350, E0h for 480, 60h
  // otherwise. VGA mode 03h with 400 lines gives 01h | 06h | 60h = 67h.
  misc_output |= m.vDispEnd == 350 ? 0xa0 : m.vDispEnd == 480 ? 0xe0 : 0x60;
  out(0x3c2, misc_output);

  // Sequencer.
  uint8_t clocking = (m.flags & VIDEO_FLAG_HALF_CLOCK) ? (ega ? 0x0b : 0x09) : 0x01;
  // Clears bit 0, which selects eight-dot characters, so the cells become nine dots wide.
  if (is_nine_dot_text(m)) clocking &= 0xaa;
  // Text writes only planes 0 and 1, characters and attributes; this keeps them away from the font
  // in plane 2.
  uint8_t map_mask = 0x00, memory_mode = 0x02;
  switch (m.type) {
    case M_CGA2: map_mask = 0x01, memory_mode = 0x06; break;
    case M_CGA4: map_mask = 0x03, memory_mode = 0x02; break;
    case M_EGA:
    case M_LIN4: map_mask = 0x0f, memory_mode = 0x06; break;
    case M_VGA:
    case M_LIN8:
    case M_LIN15:
    case M_LIN16:
    case M_LIN32: map_mask = 0x0f, memory_mode = 0x0e; break;
    case M_TEXT: map_mask = 0x03, memory_mode = 0x03; break;
    default: break;
  }
  seq(0x00, 0x00);
  seq(0x01, clocking);
  seq(0x02, map_mask);
  seq(0x03, 0x00);
  seq(0x04, memory_mode);
  vga.derived.chain4_compatible = true;

  // CRT controller.
  crtc(base, 0x11, read_crtc(base, 0x11) & 0x7f);
  for (uint8_t i = 0; i <= 0x18; i++) crtc(base, i, 0x00);
  const Bitu ht = m.hTotal, vt = m.vTotal, hd = m.hDispEnd, vd = m.vDispEnd;
  const bool half_clock = m.flags & VIDEO_FLAG_HALF_CLOCK;
  // The register holds the total minus 5, so 100 character clocks are written as 95.
  crtc(base, 0x00, uint8_t(ht - 5));
  crtc(base, 0x01, uint8_t(hd - 1));
  crtc(base, 0x02, uint8_t(hd));
  // Only five bits of the blanking end fit here; the sixth goes to bit 7 of register 5. For a
  // total of 100, 98 is split into 02h here and 80h there.
  crtc(base, 0x03, uint8_t(((ht - 2) & 0x1f) | 0x80));
  const Bitu hrs = hd + (half_clock ? (m.type == M_CGA2 ? 4 : 3) : (m.type == M_TEXT ? 5 : 4));
  crtc(base, 0x04, uint8_t(hrs));
  uint8_t hre;
  if (!half_clock) hre = uint8_t((ht - 4 + (m.type == M_TEXT ? 1 : 0)) & 0x1f);
  else if (m.type == M_CGA2) hre = 0;
  else hre = uint8_t(((ht + 0x0e) & 0x1f) + ((m.flags & VIDEO_FLAG_DOUBLE_SCAN) ? 0 : 0x20));
  crtc(base, 0x05, uint8_t(hre | bit_to(ht - 2, 5, 7)));
  crtc(base, 0x06, uint8_t(vt - 2));

  Bitu vrs;
  if (ega) vrs = vd == 350 ? 350 : vd + 24;
  else vrs = vd == 350 ? 0x183 : vd == 400 ? 0x19c : vd == 480 ? 0x1ea : vd + 12;
  Bitu blank_offset;
  if (ega) blank_offset = vd == 350 ? 0 : 23;
  else blank_offset = vd == 350 ? 5 : vd == 400 ? 6 : vd == 480 ? 7 : 8;
  const Bitu vbs = vd + blank_offset;

  // Collects bits 8 and 9 of the vertical values whose registers hold eight bits. Mode 03h with
  // 400 lines has bit 8 set in all four and no bit 9, giving 1Fh. The constant 10h is bit 8 of the
  // line compare.
  uint8_t overflow = 0x10 | bit_to(vt - 2, 8, 0) | bit_to(vd - 1, 8, 1) | bit_to(vrs, 8, 2) | bit_to(vbs, 8, 3) |
                     bit_to(vt - 2, 9, 5) | bit_to(vd - 1, 9, 6) | bit_to(vrs, 9, 7);
  crtc(base, 0x07, overflow);

  // Bit 6 is bit 9 of the line compare. With the 10h above and FFh in register 18h it makes 3FFh,
  // beyond the displayed lines of the usual modes, so the screen isn't split.
  uint8_t max_scan = 0x40;
  if (!ega && (m.flags & VIDEO_FLAG_DOUBLE_SCAN)) max_scan |= 0x80;
  if (vbs & 0x200) max_scan |= 0x20;
  switch (m.type) {
    case M_CGA2:
    case M_CGA4:
    case M_VGA: max_scan |= 0x01; break;
    // The low bits hold the cell height minus one: 16 lines give 40h + 15 = 4Fh.
    case M_TEXT: max_scan = uint8_t(max_scan + m.cellHeight - 1); break;
    default: break;
  }
  crtc(base, 0x09, max_scan);
  crtc(base, 0x10, uint8_t(vrs));
  // The retrace ends two lines after it starts, and only four bits are compared. Bit 7 stays
  // clear, so registers 0 to 7 remain writable for now.
  crtc(base, 0x11, uint8_t((vrs + 2) & 0x0f));
  crtc(base, 0x12, uint8_t(vd - 1));

  // The distance between rows, in units of eight bytes for the packed modes: 640 pixels of 32 bits
  // are 2560 bytes, or 320. That exceeds the 8-bit register, and on the S3 the upper bits go to
  // register 51h.
  Bitu offset;
  switch (m.type) {
    case M_LIN15:
    case M_LIN16: offset = m.screenWidth / 4; break;
    case M_LIN32: offset = m.screenWidth / 2; break;
    case M_LIN8: offset = m.screenWidth / 8; break;
    default: offset = hd / 2; break;
  }
  crtc(base, 0x13, uint8_t(offset));

  uint8_t underline = 0x00;
  switch (m.type) {
    case M_CGA2:
    case M_CGA4: underline = 0x00; break;
    case M_VGA: underline = 0x40; break;
    case M_LIN8:
    case M_LIN15:
    case M_LIN16:
    case M_LIN32: underline = 0x60; break;
    // Monochrome text underlines on the last line of the cell. For colour 1Fh lies below the cells
    // used here, so no underline appears.
    case M_TEXT: underline = mono ? uint8_t(m.cellHeight - 1) : 0x1f; break;
    default: underline = vd == 350 ? 0x0f : 0x00; break;
  }
  crtc(base, 0x14, underline);
  crtc(base, 0x15, uint8_t(vbs));
  crtc(base, 0x16, uint8_t(vt - blank_offset - 2));

  // The CGA types leave bit 0 clear, which lets the row scan counter replace an address bit and so
  // produces the CGA layout of even and odd lines in separate 8 KB banks.
  uint8_t mode_control = 0x00;
  switch (m.type) {
    case M_CGA2: mode_control = 0xc2; break;
    case M_CGA4: mode_control = 0xa2; break;
    case M_EGA:
    case M_LIN4:
      if (mode == 0x11) mode_control = 0xc3;
      else if (ega) mode_control = (m.flags & VIDEO_FLAG_DOUBLE_SCAN) ? 0xc3 : 0x8b;
      else mode_control = 0xe3;
      break;
    case M_VGA:
    case M_LIN8:
    case M_LIN15:
    case M_LIN16:
    case M_LIN32:
    case M_TEXT: mode_control = (m.flags & VIDEO_FLAG_HALF_WIDTH) ? 0xab : 0xa3; break;
    default: break;
  }
  crtc(base, 0x17, mode_control);
  crtc(base, 0x18, 0xff);

  // The S3's overflow bits and the offset's upper bits.
  const uint8_t hor_overflow =
      uint8_t(bit_to(ht - 5, 8, 0) | bit_to(hd - 1, 8, 1) | bit_to(hd, 8, 2) | bit_to(hrs, 8, 4));
  // Bit 10 of the vertical values, needed for the 1024-line modes. With a total of 1066 the parts
  // are 01h, 04h, 10h and 40h, together 55h.
  const uint8_t ver_overflow = uint8_t(bit_to(vt - 2, 10, 0) | bit_to(vd - 1, 10, 1) | bit_to(vbs, 10, 2) |
                                       bit_to(vrs, 10, 4) | (vt > 1023 ? 0x40 : 0));
  if (s3) {
    crtc(base, 0x5d, hor_overflow);
    crtc(base, 0x5e, ver_overflow);
    crtc(base, 0x51, uint8_t((offset / 16) & 0x30));
    crtc(base, 0x69, 0x00);
    crtc(base, 0x5e, ver_overflow);
  }
  // Protects registers 0 to 7 again, now that the timings are in.
  crtc(base, 0x11, read_crtc(base, 0x11) | 0x80);

  if (s3) {
    if (mode >= 0x100) {
      if (vd > 480) misc_output |= 0xe0;
      misc_output |= 0x0c;
      // The clock in kHz for 70 frames a second: 8 dots x 70 = 560 per character clock. A 100 by
      // 525 total gives 29400. The 0Ch set above selects clock 3, the one programmed here, and
      // takes effect with the second write of the register below.
      VGA_SetClock(3, vt * ht * 560 / 1000);
    }
    uint8_t pixel_format = 0x00;
    if (m.type == M_LIN15) pixel_format = 0x30;
    else if (m.type == M_LIN16) pixel_format = 0x50;
    else if (m.type == M_LIN32) pixel_format = 0xd0;
    crtc(base, 0x67, pixel_format);
  }
  out(0x3c2, misc_output);

  // Graphics controller.
  uint8_t gr05 = 0x00, gr06 = 0x00, gr07 = 0x0f;
  // Bits 2 and 3 of gr06 choose the memory window: A0000h for the planar and packed modes, B0000h
  // for monochrome text, B8000h for colour text and the CGA types.
  switch (m.type) {
    case M_CGA2: gr06 = ega ? 0x0d : 0x0f; break;
    case M_CGA4:
      gr05 = ega ? 0x30 : 0x20;
      gr06 = 0x0f;
      break;
    case M_EGA:
    case M_LIN4:
      gr06 = 0x05;
      gr07 = mode == 0x0f ? 0x05 : 0x0f;
      break;
    case M_VGA:
    case M_LIN8:
    case M_LIN15:
    case M_LIN16:
    case M_LIN32:
      gr05 = 0x40;
      gr06 = 0x05;
      break;
    case M_TEXT:
      gr05 = 0x10;
      gr06 = mono ? 0x0a : 0x0e;
      break;
    default: break;
  }
  for (uint8_t i = 0; i <= 0x04; i++) gfx(i, 0x00);
  gfx(0x05, gr05);
  gfx(0x06, gr06);
  gfx(0x07, gr07);
  gfx(0x08, 0xff);

  // Attribute controller and DAC.
  const AttrValues a = attribute_values(m, mode);
  if (m.type == M_CGA2) real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAL, 0x3f);
  else if (m.type == M_CGA4 || m.type == M_TEXT) real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAL, 0x30);
  auto attr = [](uint8_t index, uint8_t val) { out(0x3c0, index), out(0x3c0, val); };
  // Reading the status port makes the next write to 3C0h an index. Index and data share that port,
  // so without the read the pairs could be taken the wrong way round.
  IO_ReadB(status);
  // Bit 3 of the control byte asks for the colours to be left alone: palette registers, overscan,
  // DAC and grey summing are then skipped, while the mode-dependent registers are still set.
  if (!(modeset_ctl & 0x08)) {
    for (uint8_t i = 0; i < 16; i++) attr(i, a.pal[i]);
    attr(0x10, a.mode_control);
    attr(0x11, 0x00);
    attr(0x12, a.plane_enable);
    attr(0x13, a.panning);
    attr(0x14, 0x00);
    vga.derived.pixel_pan = 0;
    // Writing indexes below 20h cut the display off from the palette; bit 5 turns the picture back
    // on.
    out(0x3c0, 0x20);
    load_default_palette(m, mode);
    // Must follow the palette load, since it converts the colours already in the DAC.
    if (IS_VGA_ARCH() && (modeset_ctl & 0x02)) INT10_PerformGrayScaleSumming(0, 256);
  } else {
    attr(0x10, a.mode_control);
    attr(0x12, a.plane_enable);
    attr(0x13, a.panning);
    attr(0x14, 0x00);
    vga.derived.pixel_pan = 0;
    out(0x3c0, 0x20);
  }

  // The palette save area the save pointer table names.
  const RealSegOff save_table = real_readd(BIOSMEM_SEG, BIOSMEM_VS_POINTER);
  // Both pointers may be zero, meaning no table or no save area. The second doubleword of the
  // table names the area.
  const RealSegOff save_area = save_table ? mem_readd(Real2Phys(save_table) + 4) : 0;
  if (save_area) {
    const PhysAddr at = Real2Phys(save_area);
    // The area has 17 bytes, 16 palette values and the overscan. The first and last are zero, as
    // in the registers.
    mem_writeb(at, 0x00);
    for (uint8_t i = 1; i < 16; i++) mem_writeb(at + i, a.pal[i]);
    mem_writeb(at + 16, 0x00);
  }

  switch (m.type) {
    case M_CGA2: real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, 0x1e); break;
    case M_CGA4: real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, mode == 0x04 ? 0x2a : mode == 0x05 ? 0x2e : 0x02); break;
    case M_TEXT: {
      constexpr uint8_t kTextMsr[4] = {0x2c, 0x28, 0x2d, 0x29};
      // The array covers modes 00h to 03h only. Text modes other than these and 07h leave the byte
      // as it was.
      if (mode <= 0x03) real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, kTextMsr[mode]);
      else if (mode == 0x07) real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, 0x29);
      break;
    }
    default: break;
  }

  if (s3) {
    s3_finish(base, m);
  } else if (svga.finish_mode_set) {
    // Passes on the values computed above that the card's own registers may need, such as the full
    // offset. The structure is local, so the pointer is good only during the call.
    VGA_ModeExtraData extra{ver_overflow, hor_overflow, offset, mode, ht, vt};
    svga.finish_mode_set(base, &extra);
  }

  // Comes after the registers because clearing memory and placing the cursor act on the adapter in
  // its new mode.
  FinishSetMode(clearmem);
  IO_ReadB(status);
  out(0x3c0, 0x20);
  IO_ReadB(status);
  if (m.type == M_TEXT) INT10_ReloadFont();
  return true;
}

// Bytes of picture memory a mode needs, or 0 if it is unknown, the machine isn't a VGA, or the
// type has no case, as with 13h. It searches the table itself, so the old VBE limit of
// INT10_FindMode doesn't apply: 150h still gives 320 x 200 = 64000.
Bitu VideoModeMemSize(Bitu mode) {
  if (!IS_VGA_ARCH()) return 0;
  const VideoModeBlock* row = nullptr;
  for (const VideoModeBlock* r = INT10_ModeTable(); r->modeNumber != 0xffff; r++)
    if (r->modeNumber == mode) {
      row = r;
      break;
    }
  if (!row) return 0;
  switch (row->type) {
    // Four bits a pixel, two pixels to the byte: 800 x 600 / 2 = 240000.
    case M_LIN4: return row->screenWidth * row->screenHeight / 2;
    case M_LIN8: return row->screenWidth * row->screenHeight;
    case M_LIN15:
    case M_LIN16: return row->screenWidth * row->screenHeight * 2;
    case M_LIN32: return row->screenWidth * row->screenHeight * 4;
    // Two bytes a cell, character and attribute, for one page: 132 x 43 x 2 = 11352.
    case M_TEXT: return row->textCols * row->textRows * 2;
    default: return 0;
  }
}
