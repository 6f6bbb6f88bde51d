// The video ROM at C0000h: signature and chip texts, the VESA parts (S3),
// the three ROM fonts with their alternates, the functionality, video
// parameter, display combination and save pointer tables, the checksum;
// the copies at F000:FA6E and F000:F0A4; and the font loader that puts
// glyphs into plane 2.
#include <cstring>

#include "machine/inout.h"
#include "machine/mem.h"
#include "runtime/vorlen.h"
#include "video/font_8x14.h"
#include "video/font_8x16.h"
#include "video/font_8x8.h"
#include "video/int10.h"

namespace {

constexpr PhysAddr kRomBase = 0xc0000;
constexpr PhysAddr kRomSize = 0x8000;
constexpr uint16_t kRomSeg = 0xc000;
constexpr PhysAddr kFont8Copy = 0xffa6e;   // F000:FA6E
constexpr PhysAddr kVideoParams = 0xff0a4;  // F000:F0A4

constexpr uint8_t kStaticFunctionality[16] = {0xff, 0xff, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x07,
                                               0x04, 0x02, 0xff, 0x0e, 0x00, 0x00, 0x00, 0x00};
// Each word pairs two display codes, one in the low byte and one in the high byte.
// BIOSMEM_DCC_INDEX holds a position in this list, so reordering it changes what a stored index
// means.
constexpr uint16_t kDccEntries[16] = {0x0000, 0x0100, 0x0200, 0x0102, 0x0400, 0x0104, 0x0500, 0x0502,
                                      0x0600, 0x0601, 0x0605, 0x0800, 0x0801, 0x0700, 0x0702, 0x0706};

// Character map blocks 0-7 in plane 2, in the VGA's order.
constexpr Bitu kMapOffset[8] = {0x0000, 0x4000, 0x8000, 0xc000, 0x2000, 0x6000, 0xa000, 0xe000};

// The terminating zero is not copied; the bytes after the text keep what the ROM held before.
void rom_text(PhysAddr at, const char* text) { std::memcpy(MemBase + kRomBase + at, text, std::strlen(text)); }

// Copies bytes to the fill position and returns where they went.
RealSegOff rom_put(const uint8_t* data, Bitu size) {
  const RealSegOff at = RealMake(kRomSeg, int10.rom.used);
  std::memcpy(MemBase + kRomBase + int10.rom.used, data, size);
  int10.rom.used = uint16_t(int10.rom.used + size);
  return at;
}

// These three append at the fill position without alignment, so tables follow each other with no
// padding and offsets within them are plain sums of field sizes.
void rom_put_byte(uint8_t v) { phys_writeb(kRomBase + int10.rom.used++, v); }
void rom_put_word(uint16_t v) {
  phys_writew(kRomBase + int10.rom.used, v);
  int10.rom.used = uint16_t(int10.rom.used + 2);
}
void rom_put_dword(uint32_t v) {
  phys_writed(kRomBase + int10.rom.used, v);
  int10.rom.used = uint16_t(int10.rom.used + 4);
}

// Rewrites the glyphs at the addresses recorded by INT10_SetupRomMemory(), which must have run
// first. The fill position does not move and the alternates are not copied.
void copy_rom_fonts() {
  std::memcpy(MemBase + Real2Phys(int10.rom.font_8_first), int10_font_08, 128 * 8);
  std::memcpy(MemBase + Real2Phys(int10.rom.font_8_second), int10_font_08 + 128 * 8, 128 * 8);
  std::memcpy(MemBase + Real2Phys(int10.rom.font_14), int10_font_14, 256 * 14);
  std::memcpy(MemBase + Real2Phys(int10.rom.font_16), int10_font_16, 256 * 16);
}

}  // namespace

Bitu INT10_SetupVideoParameterTable(PhysAddr basepos) {
  if (IS_VGA_ARCH()) {
    std::memcpy(MemBase + basepos, video_parameter_table_vga, sizeof(video_parameter_table_vga));
    // The size lets the caller move its fill position past the table.
    return sizeof(video_parameter_table_vga);
  }
  std::memcpy(MemBase + basepos, video_parameter_table_ega, sizeof(video_parameter_table_ega));
  return sizeof(video_parameter_table_ega);
}

void INT10_SetupBasicVideoParameterTable() {
  RealSetVec(0x1d, RealMake(0xf000, 0xf0a4));
  const uint8_t* table = machine == MCH_TANDY ? vparams_tandy : machine == MCH_PCJR ? vparams_pcjr : vparams;
  std::memcpy(MemBase + kVideoParams, table, 88);
}

void INT10_SetupRomMemoryChecksum() {
  if (!IS_EGAVGA_ARCH()) return;
  uint8_t sum = 0;
  // The last byte is left out of the sum and then set to its negative, so all 32 KB add up to 0
  // modulo 256. If the rest sums to 2Ch, the last byte becomes D4h. Leaving it out also lets the
  // function be run again after a change.
  for (PhysAddr i = 0; i < kRomSize - 1; i++) sum = uint8_t(sum + phys_readb(kRomBase + i));
  phys_writeb(kRomBase + kRomSize - 1, uint8_t(-sum));
}

void INT10_SetupRomMemory() {
  // Clearing comes first: the gaps between the header texts are never written later and rely on
  // it.
  std::memset(MemBase + kRomBase, 0, kRomSize);
  int10.rom.used = 3;
  if (IS_EGAVGA_ARCH()) {
    phys_writeb(kRomBase + 0, 0x55);
    phys_writeb(kRomBase + 1, 0xaa);
    phys_writeb(kRomBase + 2, 0x40);  // 32 KB in 512-byte blocks
    rom_text(0x1e, "IBM ");
    if (IS_VGA_ARCH()) {
      switch (svgaCard) {
        case SVGA_S3Trio: rom_text(0x3f, "S3 86C764"); break;
        case SVGA_ParadisePVGA1A:
          rom_text(0x48, " WESTERN ");
          rom_text(0x7d, "VGA=");
          break;
        case SVGA_TsengET4K:
        case SVGA_TsengET3K: rom_text(0x75, " Tseng "); break;
        default: break;
      }
    }
    // Moves the fill position past the header texts, which all end below 100h. Other adapters go
    // on from offset 3.
    int10.rom.used = 0x100;
  }
  if (IS_VGA_ARCH() && svgaCard == SVGA_S3Trio) INT10_SetupVESA();

  int10.rom.font_8_first = rom_put(int10_font_08, 128 * 8);
  // Must directly follow the first half: INT10_ReloadFont() loads 256 glyphs in one run starting
  // at font_8_first.
  int10.rom.font_8_second = rom_put(int10_font_08 + 128 * 8, 128 * 8);
  int10.rom.font_14 = rom_put(int10_font_14, 256 * 14);
  // Must directly follow the 256 glyphs, because INT10_LoadFont() looks for alternate records
  // where the glyphs end. The same holds for the 16-line pair below.
  int10.rom.font_14_alternate = rom_put(int10_font_14_alternate, INT10_FONT_14_ALTERNATE_SIZE);
  int10.rom.font_16 = rom_put(int10_font_16, 256 * 16);
  int10.rom.font_16_alternate = rom_put(int10_font_16_alternate, INT10_FONT_16_ALTERNATE_SIZE);
  int10.rom.static_state = rom_put(kStaticFunctionality, sizeof(kStaticFunctionality));

  std::memcpy(MemBase + kFont8Copy, int10_font_08, 128 * 8);
  RealSetVec(0x1f, int10.rom.font_8_second);

  if (IS_EGAVGA_ARCH()) {
    int10.rom.video_parameter_table = RealMake(kRomSeg, int10.rom.used);
    int10.rom.used = uint16_t(int10.rom.used + INT10_SetupVideoParameterTable(kRomBase + int10.rom.used));
    if (IS_VGA_ARCH()) {
      int10.rom.video_dcc_table = RealMake(kRomSeg, int10.rom.used);
      // The count must match kDccEntries. INT10_DisplayCombinationCode() reads it from offset 0
      // and expects the entries at offset 4, after these four bytes.
      rom_put_byte(0x10);  // entries
      rom_put_byte(0x01);  // version
      rom_put_byte(0x08);  // highest display code
      rom_put_byte(0x00);
      for (uint16_t entry : kDccEntries) rom_put_word(entry);
      int10.rom.video_save_pointer_table = RealMake(kRomSeg, int10.rom.used);
      // The table's length in bytes: 2 for this word, 4 for the pointer and 5 * 4 for the zeros
      // make 26, or 1Ah. The pointer lands at offset 2, where dcc_table() reads it.
      rom_put_word(0x1a);
      rom_put_dword(int10.rom.video_dcc_table);
      for (int i = 0; i < 5; i++) rom_put_dword(0);
    }
    int10.rom.video_save_pointers = RealMake(kRomSeg, int10.rom.used);
    rom_put_dword(int10.rom.video_parameter_table);
    for (int i = 0; i < 3; i++) rom_put_dword(0);  // the palette save area among them
    // Four dwords come before this one, so it sits at offset 10h, where dcc_table() looks for the
    // secondary table. On EGA it is 0, meaning there is none.
    rom_put_dword(IS_VGA_ARCH() ? int10.rom.video_save_pointer_table : 0);
    for (int i = 0; i < 2; i++) rom_put_dword(0);
  }

  INT10_SetupBasicVideoParameterTable();
  if (IS_TANDY_ARCH()) {
    RealSetVec(0x44, RealMake(0xf000, 0xfa6e));
    return;
  }
  // Has to come after the last write to the ROM, or the sum would no longer be 0.
  INT10_SetupRomMemoryChecksum();
}

// The code-page font loader writes 0 at the start of the alternates to
// switch them off; this switches them on again.
void INT10_ReloadRomFonts() {
  copy_rom_fonts();
  // INT10_LoadFont() stops at a record with code 0, so restoring the first code makes the whole
  // list readable again.
  phys_writeb(Real2Phys(int10.rom.font_16_alternate), 0x1d);
  phys_writeb(Real2Phys(int10.rom.font_14_alternate), 0x1d);
  INT10_SetupRomMemoryChecksum();
}

// Reads count glyphs packed at height bytes each and stores them from character offset on. The low
// three bits of map choose the block, and bit 7 adds the alternates. With map 1 and offset 41h the
// first glyph goes to A0000h + 4000h + 41h * 32 = A4820h.
void INT10_LoadFont(PhysAddr font, bool reload, Bitu count, Bitu offset, Bitu map, Bitu height) {
  height &= 0xff;  // a byte in every caller
  // Every glyph has a 32-byte slot; the slots wrap within the plane's 64 KB.
  const Bitu base = kMapOffset[map & 7] + offset * 32;
  auto slot = [base](Bitu glyph) { return PhysAddr(0xa0000 + ((base + glyph * 32) & 0xffff)); };
  const uint16_t crtc_base = real_readw(BIOSMEM_SEG, BIOSMEM_CRTC_ADDRESS);

  // Plane 2 open to the CPU.
  IO_WriteW(0x3c4, 0x0402);
  // The low byte is the register index and the high byte its value. These writes turn off odd/even
  // addressing, select plane 2 for reading, and map the plane as 64 KB at A0000h.
  IO_WriteW(0x3c4, 0x0704);
  IO_WriteW(0x3ce, 0x0204);
  IO_WriteW(0x3ce, 0x0005);
  IO_WriteW(0x3ce, 0x0406);

  // Large enough for any height, which was cut to 255 at most.
  uint8_t glyph[256];
  auto put = [&glyph, height](PhysAddr to, PhysAddr from) {
    MEM_BlockRead(from, glyph, height);
    for (Bitu line = 0; line < height; line++) mem_writeb(to + PhysAddr(line), glyph[line]);
  };
  for (Bitu i = 0; i < count; i++) {
    put(slot(i), font);
    // After the loop font points just past the last glyph, which is where the alternates begin.
    font += PhysAddr(height);
  }
  if (map & 0x80) {
    // Alternate records follow the glyphs: code, then height bytes.
    for (uint8_t code = mem_readb(font); code; code = mem_readb(font)) {
      // The slot counts from the same base as the main glyphs, so the alternate replaces the glyph
      // of that code. With height 16 a record takes 17 bytes.
      put(slot(code), font + 1);
      font += PhysAddr(height + 1);
    }
  }

  // Plane 2 closed again.
  IO_WriteW(0x3c4, 0x0302);
  IO_WriteW(0x3c4, 0x0304);
  IO_WriteW(0x3ce, 0x0004);
  IO_WriteW(0x3ce, 0x1005);
  // Text memory returns to B0000h for a CRTC at 3B4h, otherwise to B8000h.
  IO_WriteW(0x3ce, crtc_base == 0x3b4 ? 0x0a06 : 0x0e06);

  // A height of 0 leaves the text geometry as it was.
  if (reload && height) {
    IO_WriteB(crtc_base, 0x09);
    const uint8_t max_scan = IO_ReadB(crtc_base + 1u);
    // Only the low five bits hold the last scan line of a cell; the upper three belong to other
    // functions and are kept.
    IO_WriteB(crtc_base + 1u, uint8_t((max_scan & 0xe0) | (height - 1)));
    const Bitu rows = CurMode->screenHeight / height;
    // The display ends after the last whole row. 400 lines at height 14 give 28 rows and 28 * 14 -
    // 1 = 391; 200-line modes are scanned twice, so 25 rows of 8 give 399. Only the low eight bits
    // are written below.
    Bitu vdend = rows * height * (CurMode->screenHeight == 200 ? 2 : 1) - 1;
    IO_WriteB(crtc_base, 0x12);
    IO_WriteB(crtc_base + 1u, uint8_t(vdend));
    if (CurMode->modeNumber == 0x07) {
      IO_WriteB(crtc_base, 0x14);
      const uint8_t underline = IO_ReadB(crtc_base + 1u);
      IO_WriteB(crtc_base + 1u, uint8_t((underline & 0xe0) | (height - 1)));
    }
    // Stored as rows minus one; INT10_GetFuncStateInformation() adds the one back.
    real_writeb(BIOSMEM_SEG, BIOSMEM_NB_ROWS, uint8_t(rows - 1));
    real_writeb(BIOSMEM_SEG, BIOSMEM_CHAR_HEIGHT, uint8_t(height));
    const Bitu cols = real_readw(BIOSMEM_SEG, BIOSMEM_NB_COLS);
    // 25 rows of 80 columns give 4000 + 256 = 4256 bytes.
    real_writew(BIOSMEM_SEG, BIOSMEM_PAGE_SIZE, uint16_t((rows * cols * 2 + 0x100) & 0xfffe));
    const Bitu cursor_end = height > 13 ? height - 1 : height;
    INT10_SetCursorShape(uint8_t(cursor_end - 2), uint8_t(cursor_end - 1));
  }
}

void INT10_ReloadFont() {
  // Alternates are loaded only without an SVGA card: for 14-line cells in mode 7 alone, for the
  // default font in every mode. Passing false for reload leaves the CRTC and the data area's
  // geometry alone.
  const bool plain_vga = IS_VGA_ARCH() && svgaCard == SVGA_None;
  switch (CurMode->cellHeight) {
    case 8: INT10_LoadFont(Real2Phys(int10.rom.font_8_first), false, 256, 0, 0, 8); break;
    case 14:
      INT10_LoadFont(Real2Phys(int10.rom.font_14), false, 256, 0, plain_vga && CurMode->modeNumber == 7 ? 0x80 : 0,
                     14);
      break;
    default: INT10_LoadFont(Real2Phys(int10.rom.font_16), false, 256, 0, plain_vga ? 0x80 : 0, 16); break;
  }
}
