// The palette services of INT 10h: AH=0Bh (CGA background, border and
// colour set, on every adapter), AH=10h (attribute palette, overscan,
// blinking, DAC registers and paging, pel mask, grey-scale summing), the
// Tandy and PCjr video-array palette, and the default DAC palettes the mode
// set loads.
#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/int10.h"

namespace {

// Six-bit DAC values. Index bits 2, 1 and 0 add 2Ah to red, green and blue, and bit 3 adds 15h to
// all three. Colour 6 breaks the rule: its green is halved to 15h, which turns dark yellow into
// brown.
constexpr DacColour kCgaColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2a}, {0x00, 0x2a, 0x00}, {0x00, 0x2a, 0x2a},
    {0x2a, 0x00, 0x00}, {0x2a, 0x00, 0x2a}, {0x2a, 0x15, 0x00}, {0x2a, 0x2a, 0x2a},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3f}, {0x15, 0x3f, 0x15}, {0x15, 0x3f, 0x3f},
    {0x3f, 0x15, 0x15}, {0x3f, 0x15, 0x3f}, {0x3f, 0x3f, 0x15}, {0x3f, 0x3f, 0x3f},
};

constexpr uint8_t bit(Bitu i, unsigned b) { return uint8_t((i >> b) & 1); }

// Bits 0-2 of the index weigh 2Ah and bits 3-5 weigh 15h, for blue, green and red in that order.
// Index 14h has bits 2 and 4 set and gives 2A/15/00, the brown of kCgaColours.
constexpr DacPalette64 make_text_palette() {
  DacPalette64 p{};
  for (Bitu i = 0; i < 64; i++)
    p[i] = {uint8_t(0x2a * bit(i, 2) + 0x15 * bit(i, 5)), uint8_t(0x2a * bit(i, 1) + 0x15 * bit(i, 4)),
            uint8_t(0x2a * bit(i, 0) + 0x15 * bit(i, 3))};
  return p;
}

// Intensity sits in bit 4 here, and bits 3 and 5 are ignored: index 17h becomes 7 | 8 = 15, white,
// while index 08h is black again. INT10_SetBackgroundBorder codes its colours the same way.
constexpr DacPalette64 make_cga_palette_2() {
  DacPalette64 p{};
  for (Bitu i = 0; i < 64; i++) p[i] = kCgaColours[(i & 7) | ((i & 0x10) >> 1)];
  return p;
}

// The two variants differ where bit 4 is set and bit 3 is clear: index 10h is 2Ah with s3 and
// black without it. Index 08h is 2Ah and 18h is 3Fh in both.
constexpr DacPalette64 make_grey_palette(bool s3) {
  DacPalette64 p{};
  for (Bitu i = 0; i < 64; i++) {
    uint8_t grey;
    if (s3) grey = bit(i, 3) && bit(i, 4) ? 0x3f : bit(i, 3) || bit(i, 4) ? 0x2a : 0x00;
    else grey = !bit(i, 3) ? 0x00 : bit(i, 4) ? 0x3f : 0x2a;
    p[i] = {grey, grey, grey};
  }
  return p;
}

// 16 standard colours, 16 greys, then nine groups of 24 hues, each group a
// circle through five levels s0 < s1 < s2 < s3 < s4.
constexpr DacPalette248 make_vga_palette() {
  DacPalette248 p{};
  for (Bitu i = 0; i < 16; i++) p[i] = kCgaColours[i];
  constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0b, 0x0e, 0x11, 0x14, 0x18,
                                 0x1c, 0x20, 0x24, 0x28, 0x2d, 0x32, 0x38, 0x3f};
  for (Bitu i = 0; i < 16; i++) p[16 + i] = {greys[i], greys[i], greys[i]};
  // Three brightness steps with tops 3Fh, 1Ch and 10h, and within each step three rows whose floor
  // rises, so the hues grow paler.
  constexpr uint8_t levels[9][5] = {
      {0x00, 0x10, 0x1f, 0x2f, 0x3f}, {0x1f, 0x27, 0x2f, 0x37, 0x3f}, {0x2d, 0x31, 0x36, 0x3a, 0x3f},
      {0x00, 0x07, 0x0e, 0x15, 0x1c}, {0x0e, 0x11, 0x15, 0x18, 0x1c}, {0x14, 0x16, 0x18, 0x1a, 0x1c},
      {0x00, 0x04, 0x08, 0x0c, 0x10}, {0x08, 0x0a, 0x0c, 0x0e, 0x10}, {0x0b, 0x0c, 0x0d, 0x0f, 0x10},
  };
  // The hue circle as level numbers of red, green and blue.
  constexpr uint8_t circle[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
  };
  // Entry 32 + g * 24 + h ends at 32 + 192 + 23 = 247, the last of the 248. Group 1, hue 4 is
  // entry 60: levels 4, 0, 4 give 3F/1F/3F.
  for (Bitu g = 0; g < 9; g++)
    for (Bitu h = 0; h < 24; h++)
      p[32 + g * 24 + h] = {levels[g][circle[h][0]], levels[g][circle[h][1]], levels[g][circle[h][2]]};
  return p;
}

uint8_t bios_byte(uint16_t off) { return real_readb(BIOSMEM_SEG, off); }
// Either of bits 1 and 2 is enough to turn colours written through the DAC setters below into
// greys.
bool summing() { return (bios_byte(BIOSMEM_MODESET_CTL) & 0x06) != 0; }

// The weights add up to 256, so the division brings the sum back to six bits, rounded by the 128.
// Pure red 63 gives (4851 + 128) / 256 = 19. From 16256 upwards the rounded result would be 64, so
// the cap holds it at 63.
uint8_t grey_of(uint8_t red, uint8_t green, uint8_t blue) {
  const Bitu sum = 77 * Bitu(red) + 151 * Bitu(green) + 28 * Bitu(blue);
  return sum > 16255 ? 63 : uint8_t((sum + 128) / 256);
}

// Reading the input status port sets the attribute flip-flop to index.
void ResetACTL() { IO_ReadB(real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS) + 6u); }

// Needs the flip-flop at index, and leaves it there after the two writes, so calls can follow one
// another after a single ResetACTL. An index without bit 5 takes the palette away from the
// display, which stays blank until the caller writes 20h.
void attr_write(uint8_t index, uint8_t val) {
  IO_WriteB(0x3c0, index);
  IO_WriteB(0x3c0, val);
}

}  // namespace

const DacPalette64 text_palette = make_text_palette();
const DacPalette64 cga_palette_2 = make_cga_palette_2();
const DacPalette64 mtext_palette = make_grey_palette(false);
const DacPalette64 mtext_s3_palette = make_grey_palette(true);
const DacPalette248 vga_palette = make_vga_palette();
// A reference, not a copy, so the array size stays part of the type.
const DacColour (&cga_palette)[16] = kCgaColours;

// The Tandy takes the data at its own port, the PCjr at the index port. On the PCjr the flip-flop
// therefore decides which write is which, and a read of 3DAh must come before the first call.
void WriteTandyACTL(uint8_t creg, uint8_t val) {
  IO_WriteB(0x3da, creg);
  IO_WriteB(machine == MCH_TANDY ? 0x3de : 0x3da, val);
}

void INT10_SetSinglePaletteRegister(uint8_t reg, uint8_t val) {
  switch (machine) {
    case MCH_PCJR:
      IO_ReadB(0x3da);
      // The palette entries lie at index 10h-1Fh of the video array; the mask keeps a large reg
      // from leaving that range.
      IO_WriteB(0x3da, uint8_t((reg & 0x0f) | 0x10));
      IO_WriteB(0x3da, val);
      IO_WriteB(0x3da, 0x00);
      break;
    case MCH_TANDY:
      // Four-colour modes use alternate palette entries according to the colour set in bit 5 of
      // the BIOS copy: registers 1-3 go to 1Ah, 1Ch and 1Eh when it is clear, to 1Bh, 1Dh and 1Fh
      // when it is set. Higher registers are ignored.
      if (vga.mode == M_TANDY4 && CurMode->modeNumber != 0x0a) {
        if (reg == 0) WriteTandyACTL(0x10, val);
        else if (reg <= 3)
          WriteTandyACTL(uint8_t(0x10 + ((bios_byte(BIOSMEM_CURRENT_PAL) & 0x20) ? 9 : 8) + 2 * reg), val);
      } else if (vga.mode != M_TANDY2 || reg <= 0x0f) {
        WriteTandyACTL(uint8_t(0x10 + reg), val);
      }
      IO_WriteB(0x3da, 0x00);
      break;
    case MCH_EGA:
    case MCH_VGA:
      if (machine == MCH_EGA) reg &= 0x1f;
      if (reg <= 0x14) {
        ResetACTL();
        attr_write(reg, val);
      }
      // Bit 5 of the index hands the palette back to the display; without this write the screen
      // would stay blank after attr_write.
      IO_WriteB(0x3c0, 0x20);
      break;
    default: break;
  }
}

void INT10_SetOverscanBorderColor(uint8_t val) {
  if (IS_EGAVGA_ARCH()) {
    ResetACTL();
    attr_write(0x11, val);
    IO_WriteB(0x3c0, 0x20);
  } else if (IS_TANDY_ARCH()) {
    IO_ReadB(0x3da);
    WriteTandyACTL(0x02, val);
    IO_WriteB(0x3da, 0x00);
  }
}

// Takes 17 bytes from guest memory: palette entries 0-15, then the border colour.
void INT10_SetAllPaletteRegisters(PhysAddr data) {
  if (IS_EGAVGA_ARCH()) {
    ResetACTL();
    for (uint8_t i = 0; i < 16; i++) attr_write(i, mem_readb(data + i));
    attr_write(0x11, mem_readb(data + 16));
    IO_WriteB(0x3c0, 0x20);
  } else if (IS_TANDY_ARCH()) {
    IO_ReadB(0x3da);
    for (uint8_t i = 0; i < 16; i++) WriteTandyACTL(uint8_t(0x10 + i), mem_readb(data + i));
    WriteTandyACTL(0x02, mem_readb(data + 16));
  }
}

// State 0 selects bright backgrounds and 1 blinking. On a VGA a higher state rewrites the register
// unchanged, or does nothing on the S3; elsewhere any nonzero state means blinking.
void INT10_ToggleBlinkingBit(uint8_t state) {
  if (IS_VGA_ARCH()) {
    if (state > 1 && svgaCard == SVGA_S3Trio) return;
    ResetACTL();
    IO_WriteB(0x3c0, 0x10);
    uint8_t value = IO_ReadB(0x3c1);
    if (state <= 1) value = uint8_t((value & 0xf7) | state << 3);
    // Reading 3C1h does not move the flip-flop, which still expects data after the index write, so
    // it is reset before the new pair.
    ResetACTL();
    attr_write(0x10, value);
    IO_WriteB(0x3c0, 0x20);
  } else {
    if (CurMode->type != M_TEXT) return;
    const bool nine_dot = CurMode->cellWidth == 9;
    ResetACTL();
    // An EGA's attribute registers cannot be read back, so the whole value is built here: 08h is
    // blinking, and 04h goes with nine-dot cells.
    attr_write(0x10, state == 0 ? (nine_dot ? 0x04 : 0x00) : (nine_dot ? 0x0c : 0x08));
    IO_WriteB(0x3c0, 0x20);
  }
  // Bit 5 of the BIOS copy follows the blink bit: 29h becomes 09h for state 0. A VGA call with a
  // state above 1 changed nothing, so the copy is left alone too.
  if (state <= 1 || !IS_VGA_ARCH()) {
    const uint8_t msr = bios_byte(BIOSMEM_CURRENT_MSR);
    real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_MSR, uint8_t(state ? msr | 0x20 : msr & ~0x20));
  }
}

void INT10_GetSinglePaletteRegister(uint8_t reg, uint8_t* val) {
  // An index out of range leaves *val untouched.
  if (reg > 0x14) return;
  ResetACTL();
  // Adding 20h keeps bit 5 set, so the picture stays on during the read.
  IO_WriteB(0x3c0, uint8_t(reg + 0x20));
  *val = IO_ReadB(0x3c1);
  IO_WriteB(0x3c0, *val);  // back to the index phase
}

void INT10_GetOverscanBorderColor(uint8_t* val) {
  ResetACTL();
  IO_WriteB(0x3c0, 0x31);
  *val = IO_ReadB(0x3c1);
  IO_WriteB(0x3c0, *val);
}

// Fills 17 bytes in the layout INT10_SetAllPaletteRegisters reads. The loop's indexes lack bit 5;
// index 31h, which is 11h with bit 5, reads the border and turns the display back on.
void INT10_GetAllPaletteRegisters(PhysAddr data) {
  for (uint8_t i = 0; i < 16; i++) {
    ResetACTL();
    IO_WriteB(0x3c0, i);
    mem_writeb(data + i, IO_ReadB(0x3c1));
  }
  ResetACTL();
  IO_WriteB(0x3c0, 0x31);
  mem_writeb(data + 16, IO_ReadB(0x3c1));
  ResetACTL();
}

void INT10_SetSingleDACRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  IO_WriteB(0x3c8, index);
  if (summing()) {
    const uint8_t grey = grey_of(red, green, blue);
    red = green = blue = grey;
  }
  // The DAC takes red, green and blue in this order and stores the entry on the third write.
  IO_WriteB(0x3c9, red);
  IO_WriteB(0x3c9, green);
  IO_WriteB(0x3c9, blue);
}

void INT10_GetSingleDACRegister(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
  IO_WriteB(0x3c7, index);
  *red = IO_ReadB(0x3c9);
  *green = IO_ReadB(0x3c9);
  *blue = IO_ReadB(0x3c9);
}

// The DAC steps its index after every third write, so one index write serves the block. Summing is
// looked up once and holds for all entries; a count of 0 changes no colour.
void INT10_SetDACBlock(uint16_t index, uint16_t count, PhysAddr data) {
  IO_WriteB(0x3c8, uint8_t(index));
  const bool grey = summing();
  for (; count > 0; count--, data += 3) {
    uint8_t red = mem_readb(data), green = mem_readb(data + 1), blue = mem_readb(data + 2);
    if (grey) red = green = blue = grey_of(red, green, blue);
    IO_WriteB(0x3c9, red);
    IO_WriteB(0x3c9, green);
    IO_WriteB(0x3c9, blue);
  }
}

void INT10_GetDACBlock(uint16_t index, uint16_t count, PhysAddr data) {
  IO_WriteB(0x3c7, uint8_t(index));
  for (; count > 0; count--, data += 3) {
    mem_writeb(data, IO_ReadB(0x3c9));
    mem_writeb(data + 1, IO_ReadB(0x3c9));
    mem_writeb(data + 2, IO_ReadB(0x3c9));
  }
}

void INT10_SelectDACPage(uint8_t function, uint8_t mode) {
  ResetACTL();
  IO_WriteB(0x3c0, 0x10);
  const uint8_t old10 = IO_ReadB(0x3c1);
  if (!function) {  // paging mode: bit 7 of the mode control
    // The flip-flop still expects data for index 10h, so this single write completes the pair.
    IO_WriteB(0x3c0, uint8_t((old10 & 0x7f) | (mode ? 0x80 : 0x00)));
  } else {  // the page
    IO_WriteB(0x3c0, old10);
    // With bit 7 clear there are four pages of 64 colours and the page number belongs in bits 2-3:
    // page 2 is written as 08h. With it set, 16 pages of 16 use the number as it is.
    if (!(old10 & 0x80)) mode = uint8_t(mode << 2);
    attr_write(0x14, mode & 0x0f);
  }
  IO_WriteB(0x3c0, 0x20);
}

void INT10_GetDACPage(uint8_t* mode, uint8_t* page) {
  ResetACTL();
  IO_WriteB(0x3c0, 0x10);
  const uint8_t reg10 = IO_ReadB(0x3c1);
  IO_WriteB(0x3c0, reg10);
  *mode = (reg10 & 0x80) ? 0x01 : 0x00;
  IO_WriteB(0x3c0, 0x14);
  const uint8_t reg14 = IO_ReadB(0x3c1);
  // Writing the value back returns the flip-flop to index without changing the register. A value
  // of 08h then reads as page 2 of 64 colours or page 8 of 16.
  IO_WriteB(0x3c0, reg14);
  *page = *mode ? reg14 & 0x0f : (reg14 >> 2) & 0x03;
  IO_WriteB(0x3c0, 0x20);
}

void INT10_SetPelMask(uint8_t mask) { IO_WriteB(0x3c6, mask); }

void INT10_GetPelMask(uint8_t& mask) { mask = IO_ReadB(0x3c6); }

void INT10_PerformGrayScaleSumming(uint16_t start_reg, uint16_t count) {
  // The index wraps at 256, so start 250 with count 10 covers 250-255 and 0-3. The cap keeps an
  // entry from being done twice.
  if (count > 256) count = 256;
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t index = uint8_t(start_reg + i);
    IO_WriteB(0x3c7, index);
    const uint8_t red = IO_ReadB(0x3c9), green = IO_ReadB(0x3c9), blue = IO_ReadB(0x3c9);
    const uint8_t grey = grey_of(red, green, blue);
    // With summing on, the setter converts again, which does no harm: equal parts g give (256 * g
    // + 128) / 256 = g.
    INT10_SetSingleDACRegister(index, grey, grey, grey);
  }
}

void INT10_SetBackgroundBorder(uint8_t val) {
  const uint8_t old = bios_byte(BIOSMEM_CURRENT_PAL);
  // Bits 5-7 survive, among them the colour set INT10_SetColorSelect keeps in bit 5: old 30h with
  // val 01h gives 21h.
  const uint8_t pal = uint8_t((old & 0xe0) | (val & 0x1f));
  real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAL, pal);
  switch (machine) {
    case MCH_CGA: IO_WriteB(0x3d9, pal); break;
    case MCH_TANDY:
      switch (CurMode->modeNumber) {
        case 0x07: break;
        case 0x0a: IO_WriteB(0x3d9, 0x00); break;
        case 0x08:
        case 0x09:
          INT10_SetOverscanBorderColor(val);
          INT10_SetSinglePaletteRegister(0, val);
          IO_WriteB(0x3d9, pal);
          break;
        case 0x06: IO_WriteB(0x3d9, pal); break;
        default:
          INT10_SetOverscanBorderColor(val);
          IO_WriteB(0x3d9, pal);
          break;
      }
      break;
    case MCH_PCJR:
      IO_ReadB(0x3da);
      if (vga.mode != M_TANDY_TEXT) IO_WriteB(0x3da, 0x10), IO_WriteB(0x3da, val & 0x0f);
      IO_WriteB(0x3da, 0x02), IO_WriteB(0x3da, val & 0x0f);
      break;
    case MCH_EGA:
    case MCH_VGA: {
      // Moves the intensity from bit 3 to bit 4, where the 200-line palettes expect it: 0Fh
      // becomes 17h.
      const uint8_t colour = uint8_t((val & 0x07) | ((val & 0x08) << 1));
      INT10_SetSinglePaletteRegister(0x11, colour);
      if (CurMode->modeNumber < 0x04) break;
      INT10_SetSinglePaletteRegister(0, colour);
      // Bit 0 is the colour set and bit 4 the intensity of the three foreground colours. Old 20h
      // with val 10h gives d = 11h, and registers 1-3 get 13h, 15h and 17h.
      const uint8_t d = uint8_t(((old >> 5) & 1) | (val & 0x10));
      INT10_SetSinglePaletteRegister(1, d | 2);
      INT10_SetSinglePaletteRegister(2, d | 4);
      INT10_SetSinglePaletteRegister(3, d | 6);
      break;
    }
    default: break;  // Hercules: the data area only
  }
}

void INT10_SetColorSelect(uint8_t val) {
  const uint8_t pal = uint8_t((bios_byte(BIOSMEM_CURRENT_PAL) & 0xdf) | ((val & 1) ? 0x20 : 0x00));
  real_writeb(BIOSMEM_SEG, BIOSMEM_CURRENT_PAL, pal);
  switch (machine) {
    case MCH_CGA:
    case MCH_TANDY: IO_WriteB(0x3d9, pal); break;
    case MCH_PCJR:
      IO_ReadB(0x3da);
      switch (vga.mode) {
        case M_TANDY2: WriteTandyACTL(0x11, (val & 1) ? 0x0f : 0x00); break;
        case M_TANDY4: {
          constexpr uint8_t sets[2][3] = {{0x02, 0x04, 0x06}, {0x03, 0x05, 0x0f}};
          for (uint8_t i = 0; i < 3; i++) WriteTandyACTL(uint8_t(0x11 + i), sets[val & 1][i]);
          break;
        }
        default:
          // Other modes get entries 1-15 mapped to their own numbers; entry 0, the background, is
          // not touched.
          for (uint8_t i = 1; i < 15; i++) WriteTandyACTL(uint8_t(0x10 + i), i);
          WriteTandyACTL(0x1f, 0x0f);
          break;
      }
      IO_WriteB(0x3da, 0x00);
      break;
    case MCH_EGA:
    case MCH_VGA: {
      if (CurMode->modeNumber < 0x04) break;
      // Builds the same three values as INT10_SetBackgroundBorder, so the two calls can come in
      // either order. Set 1 with intensity gives 13h, then 15h and 17h; adding 2 and 4 stays
      // within bits 1-2.
      const uint8_t v = uint8_t((val & 1) | (pal & 0x10) | 2);
      INT10_SetSinglePaletteRegister(1, v);
      INT10_SetSinglePaletteRegister(2, uint8_t(v + 2));
      INT10_SetSinglePaletteRegister(3, uint8_t(v + 4));
      break;
    }
    default: break;
  }
}
