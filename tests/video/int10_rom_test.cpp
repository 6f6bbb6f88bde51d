// The video ROM and the power-on state of the video BIOS: layout offsets,
// signature and chip texts, the zero checksum, the vectors and tables it
// points at, the font loader, and mode 03h set at start-up.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/inout.h"
#include "machine/mem.h"
#include "support/video_bios_machine.h"
#include "video/font_8x14.h"
#include "video/font_8x16.h"
#include "video/font_8x8.h"
#include "video/int10.h"

namespace {

// Adds the 32 KB from C0000h modulo 256: the cast back to uint8_t drops the carry after each step,
// so 0xff + 0x01 counts as 0. An intact image gives 0. It reads guest memory, so a
// VideoBiosMachine has to exist first.
uint8_t rom_sum() {
  uint8_t sum = 0;
  for (PhysAddr i = 0; i < 0x8000; i++) sum = uint8_t(sum + phys_readb(0xc0000 + i));
  return sum;
}

// `off` counts from C0000h. The length comes from strlen, so the terminating zero is not compared
// and a longer ROM text that starts the same way still matches.
bool rom_text_at(PhysAddr off, const char* text) {
  return std::memcmp(MemBase + 0xc0000 + off, text, std::strlen(text)) == 0;
}

TEST(Int10Rom, PlainVgaLayoutOffsets) {
  VideoBiosMachine m({.machine = MCH_VGA, .card = SVGA_None});
  // Each part starts where the one before ends: 0x0100 + 1024 = 0x0500, + 1024 = 0x0900, + 3584 =
  // 0x1700. Growing a part shifts the offsets after it.
  EXPECT_EQ(int10.rom.font_8_first, RealMake(0xc000, 0x0100));
  EXPECT_EQ(int10.rom.font_8_second, RealMake(0xc000, 0x0500));
  EXPECT_EQ(int10.rom.font_14, RealMake(0xc000, 0x0900));
  EXPECT_EQ(int10.rom.font_14_alternate, RealMake(0xc000, 0x1700));
  // Twenty 15-byte alternate records (a code and 14 glyph rows) and one closing zero take 301
  // bytes: 0x1700 + 0x12d = 0x182d.
  EXPECT_EQ(int10.rom.font_16, RealMake(0xc000, 0x182d));
  EXPECT_EQ(int10.rom.font_16_alternate, RealMake(0xc000, 0x182d + 4096));
  // Nineteen 17-byte records and the closing zero: 19 * 17 + 1 = 324.
  EXPECT_EQ(int10.rom.static_state, RealMake(0xc000, 0x182d + 4096 + 324));
  EXPECT_EQ(phys_readb(0xc0000), 0x55);
  EXPECT_EQ(phys_readb(0xc0001), 0xaa);
  // The size byte counts 512-byte blocks: 0x40 * 512 = 32 KB, the range rom_sum() adds up.
  EXPECT_EQ(phys_readb(0xc0002), 0x40);
  EXPECT_TRUE(rom_text_at(0x1e, "IBM "));
  EXPECT_EQ(rom_sum(), 0);
  // The fonts are the built-in ones, the 8x8 halves contiguous.
  EXPECT_EQ(0, std::memcmp(MemBase + 0xc0100, int10_font_08, 2048));
  EXPECT_EQ(0, std::memcmp(MemBase + 0xc0900, int10_font_14, 3584));
  EXPECT_EQ(0, std::memcmp(MemBase + 0xc182d, int10_font_16, 4096));
  // The system ROM holds its own copy of the first 128 glyphs at F000:FA6E, 128 * 8 = 1024 bytes.
  EXPECT_EQ(0, std::memcmp(MemBase + 0xffa6e, int10_font_08, 1024));
  // The alternates keep their codes; each record holds the 8-dot glyph.
  EXPECT_EQ(phys_readb(0xc1700), 0x1d);
  EXPECT_EQ(0, std::memcmp(MemBase + 0xc1701, int10_font_14 + 0x1d * 14, 14));
  EXPECT_EQ(phys_readb(0xc1700 + 19 * 15), 0xf6);
  EXPECT_EQ(phys_readb(0xc1700 + 20 * 15), 0x00);
  EXPECT_EQ(phys_readb(0xc182d + 4096 + 18 * 17), 0xac);
  EXPECT_EQ(phys_readb(0xc182d + 4096 + 19 * 17), 0x00);
}

// One adapter for the parameterised test below. `text_at` is an offset from C0000h; a null `text`
// means that no chip text is checked and `text_at` is unused.
struct ChipCase {
  const char* name;
  MachineType machine;
  SVGACards card;
  PhysAddr text_at;
  const char* text;
};

class Int10RomChips : public ::testing::TestWithParam<ChipCase> {};

TEST_P(Int10RomChips, SignatureChipTextAndZeroChecksum) {
  const ChipCase& c = GetParam();
  VideoBiosMachine m({.machine = c.machine, .card = c.card});
  EXPECT_EQ(phys_readw(0xc0000), 0xaa55);
  if (c.text) { EXPECT_TRUE(rom_text_at(c.text_at, c.text)) << c.text; }
  EXPECT_EQ(rom_sum(), 0);
  // The save pointer table and what it points at.
  const RealSegOff save = real_readd(0x40, 0xa8);
  EXPECT_EQ(save, int10.rom.video_save_pointers);
  EXPECT_EQ(mem_readd(Real2Phys(save)), int10.rom.video_parameter_table);
  // Parameter sets are 64 bytes: 29 of them make 1856 bytes on VGA, 23 make 1472 on EGA.
  const Bitu table_bytes = c.machine == MCH_VGA ? 29 * 64 : 23 * 64;
  const PhysAddr table = Real2Phys(int10.rom.video_parameter_table);
  EXPECT_EQ(0, std::memcmp(MemBase + table, c.machine == MCH_VGA ? video_parameter_table_vga : video_parameter_table_ega,
                           table_bytes));
  if (c.machine == MCH_VGA) {
    // Far pointers take four bytes each, so +0x10 is the fifth slot. On VGA it leads to the
    // secondary table, whose length word comes first; that puts the display combination pointer at
    // +2.
    const PhysAddr secondary = Real2Phys(mem_readd(Real2Phys(save) + 0x10));
    EXPECT_EQ(mem_readw(secondary), 0x1a);
    const PhysAddr dcc = Real2Phys(mem_readd(secondary + 2));
    EXPECT_EQ(mem_readd(dcc), 0x00080110u);  // 16 entries, version 1, highest code 8
    // Entry 11 lies behind the 4-byte header, at 4 + 22 = 26. It is the entry that the power-on
    // value 0x0b in 0040:008A selects.
    EXPECT_EQ(mem_readw(dcc + 4 + 11 * 2), 0x0800);
  } else {
    EXPECT_EQ(mem_readd(Real2Phys(save) + 0x10), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, Int10RomChips,
                         ::testing::Values(ChipCase{"vga", MCH_VGA, SVGA_None, 0, nullptr},
                                           ChipCase{"s3", MCH_VGA, SVGA_S3Trio, 0x3f, "S3 86C764"},
                                           ChipCase{"et4000", MCH_VGA, SVGA_TsengET4K, 0x75, " Tseng "},
                                           ChipCase{"et3000", MCH_VGA, SVGA_TsengET3K, 0x75, " Tseng "},
                                           ChipCase{"paradise", MCH_VGA, SVGA_ParadisePVGA1A, 0x48, " WESTERN "},
                                           ChipCase{"ega", MCH_EGA, SVGA_None, 0, nullptr}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Int10Rom, ParadiseAlsoCarriesItsVgaText) {
  VideoBiosMachine m({.machine = MCH_VGA, .card = SVGA_ParadisePVGA1A});
  EXPECT_TRUE(rom_text_at(0x7d, "VGA="));
}

TEST(Int10Rom, S3PutsTheVesaPartsBeforeTheFonts) {
  VideoBiosMachine m;
  EXPECT_EQ(int10.rom.vesa_modes, RealMake(0xc000, 0x0100));
  EXPECT_GT(RealOff(int10.rom.font_8_first), RealOff(int10.rom.pmode_interface));
  EXPECT_EQ(RealOff(int10.rom.font_8_first), RealOff(int10.rom.pmode_interface) + 77);
  EXPECT_EQ(int10.rom.pmode_interface_size, 77);
  // The literal has 23 characters, so 24 bytes include its terminating zero: text appended to the
  // ROM string would fail here.
  EXPECT_TRUE(std::memcmp(MemBase + Real2Phys(int10.rom.oemstring), "S3 Incorporated. Trio64", 24) == 0);
  // The retrace wait: STI, PUSH AX, PUSH DX, MOV DX,3DAh ... RETF.
  const PhysAddr wait = Real2Phys(int10.rom.wait_retrace);
  EXPECT_EQ(phys_readb(wait), 0xfb);
  EXPECT_EQ(phys_readb(wait + 18), 0xcb);
  EXPECT_EQ(RealOff(int10.rom.set_window), RealOff(int10.rom.wait_retrace) + 19);
  const PhysAddr pm = Real2Phys(int10.rom.pmode_interface);
  // The block opens with four offset words relative to its start. The first, 0x08, points right
  // behind them; the trap there takes 4 bytes, its near RET sits at 0x0c, and so the second
  // routine starts at 0x0d. The zero in the fourth says that there is no port and memory list.
  EXPECT_EQ(phys_readw(pm + 0), 0x08);
  EXPECT_EQ(phys_readw(pm + 2), 0x0d);
  EXPECT_EQ(phys_readw(pm + 4), 0x2d);
  EXPECT_EQ(phys_readw(pm + 6), 0x00);
  EXPECT_EQ(phys_readw(pm + 8), 0x38fe);    // the set-window trap
  EXPECT_EQ(phys_readb(pm + 0x0c), 0xc3);
  EXPECT_EQ(phys_readb(pm + 0x2d), 0xf6);   // the bare conditional wait
  EXPECT_EQ(phys_readw(pm + 0x48), 0x38fe); // the set-palette trap
}

TEST(Int10Rom, CgaTypeMachinesHaveNoSignatureAndFontsFromOffset3) {
  for (MachineType type : {MCH_CGA, MCH_HERC, MCH_TANDY, MCH_PCJR}) {
    VideoBiosMachine m({.machine = type, .card = SVGA_None});
    EXPECT_EQ(int10.rom.font_8_first, RealMake(0xc000, 0x0003)) << type;
    EXPECT_NE(phys_readw(0xc0000), 0xaa55) << type;
    EXPECT_EQ(real_readd(0x40, 0xa8), 0u) << type;
    EXPECT_EQ(RealGetVec(0x1d), RealMake(0xf000, 0xf0a4)) << type;
    const uint8_t* table = type == MCH_TANDY ? vparams_tandy : type == MCH_PCJR ? vparams_pcjr : vparams;
    EXPECT_EQ(0, std::memcmp(MemBase + 0xff0a4, table, 88)) << type;
    if (type == MCH_TANDY || type == MCH_PCJR) { EXPECT_EQ(RealGetVec(0x44), RealMake(0xf000, 0xfa6e)); }
    if (type == MCH_TANDY) { EXPECT_EQ(phys_readb(0xfc000), 0x21); }
  }
}

TEST(Int10Rom, PowerOnVectorsDataAreaAndMode03) {
  VideoBiosMachine m;
  EXPECT_EQ(RealGetVec(0x1f), int10.rom.font_8_second);
  EXPECT_EQ(RealGetVec(0x43), int10.rom.font_8_first);
  EXPECT_EQ(RealGetVec(0x1d), RealMake(0xf000, 0xf0a4));
  const RealSegOff int10_vector = RealGetVec(0x10);
  EXPECT_EQ(RealSeg(int10_vector), 0xf000);
  EXPECT_EQ(phys_readw(Real2Phys(int10_vector)), 0x38fe);  // the callback stub
  EXPECT_EQ(real_readb(0x40, 0x49), 0x03);
  EXPECT_EQ(real_readw(0x40, 0x4a), 80);
  EXPECT_EQ(real_readw(0x40, 0x4c), 0x1000);
  EXPECT_EQ(real_readw(0x40, 0x60), 0x0607);
  EXPECT_EQ(real_readw(0x40, 0x63), 0x3d4);
  EXPECT_EQ(real_readb(0x40, 0x65), 0x29);
  EXPECT_EQ(real_readb(0x40, 0x66), 0x30);
  EXPECT_EQ(real_readb(0x40, 0x84), 24);
  EXPECT_EQ(real_readw(0x40, 0x85), 16);
  EXPECT_EQ(real_readb(0x40, 0x87), 0x60);
  EXPECT_EQ(real_readb(0x40, 0x88), 0x09);
  EXPECT_EQ(real_readb(0x40, 0x89), 0x51);
  EXPECT_EQ(real_readb(0x40, 0x8a), 0x0b);
  EXPECT_EQ(mem_readw(0xb8000), 0x0720);
  EXPECT_EQ(mem_readw(0xb8000 + 2 * 80 * 25 - 2), 0x0720);
  ASSERT_NE(CurMode, nullptr);
  EXPECT_EQ(CurMode->modeNumber, 0x03);
  EXPECT_EQ(vga.mode, M_TEXT);
}

TEST(Int10Rom, LoadFontIntoBlockOneAndItsWrap) {
  VideoBiosMachine m({.machine = MCH_VGA, .card = SVGA_None});
  // Plane 2 is the font store: block 1 starts at 4000h.
  INT10_LoadFont(Real2Phys(int10.rom.font_16) + 'A' * 16, false, 1, 'A', 1, 16);
  // A font slot is 32 bytes however tall the glyph: 0x4000 + 0x41 * 32 = 0x4820, with 16 of them
  // compared.
  EXPECT_EQ(0, std::memcmp(vga.frame.font + 0x4000 + 'A' * 32, int10_font_16 + 'A' * 16, 16));
  // Block 3 (C000h) with 600 glyphs from E0h: the slots wrap in the 64 KB.
  INT10_LoadFont(Real2Phys(int10.rom.font_8_first), false, 600, 0xe0, 3, 8);
  // (0xe0 + 599) * 32 = 0x66e0, plus 0xc000 is 0x126e0, so the last glyph lands at 0x26e0.
  const Bitu wrapped = (0xc000 + (0xe0 + 599) * 32) & 0xffff;
  // Glyph 599 begins 4792 bytes into the source, past the 2048 bytes of the 8x8 font, so the
  // expected bytes come from the ROM image and not from int10_font_08.
  EXPECT_EQ(0, std::memcmp(vga.frame.font + wrapped, MemBase + Real2Phys(int10.rom.font_8_first) + 599 * 8, 8));
  // Plane 2 is closed again: B8000h is the text memory.
  EXPECT_EQ(IO_ReadB(0x3c4), 0x04);
  mem_writew(0xb8000, 0x1f41);
  EXPECT_EQ(mem_readw(0xb8000), 0x1f41);
}

}  // namespace
