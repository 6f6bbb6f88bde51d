// The BIOS mode set on the Tseng and Paradise chips: what their mode
// finishes leave in the extension registers (banks, memory configuration,
// the dot clock nearest to 60 Hz), the mode types they detect, the modes
// they refuse, and their text modes shown whole.
#include "machine/mem.h"
#include "video/int10.h"
#include "video/int10_fixture.h"
#include "video/vga.h"

namespace {

using Machine = VideoBiosMachine;
using Port = VgaPortAccess;
constexpr uint32_t KB = 1024;

struct FinishCase {
  SVGACards card;
  uint16_t mode;
  VGAModes type;
  Bitu clock;              // Hz
  uint8_t misc_clock;      // misc output bits 2-3
  uint8_t cr31, cr34, cr24;
};

class Int10SvgaFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(Int10SvgaFinish, ExtensionRegistersAndClock) {
  const FinishCase& c = GetParam();
  Machine m({.card = c.card});
  Port::Out(0x3cd, 0x77);  // banks a mode set puts back
  Port::Crtc(c.card == SVGA_TsengET4K ? 0x33 : 0x23, 0x03);
  SetMode(m, c.mode);
  ASSERT_EQ(CurMode->modeNumber, c.mode);
  EXPECT_EQ(c.type, vga.mode);
  EXPECT_EQ(c.clock, svga.clock_query());
  EXPECT_EQ(c.misc_clock, (Port::In(0x3cc) >> 2) & 3);
  EXPECT_EQ(vga.vmem_size, vga.vmem_wrap);
  EXPECT_FALSE(vga.derived.chain4_compatible);
  EXPECT_EQ(0u, vga.derived.start_address >> 16);
  EXPECT_EQ(0, Port::ReadAttr(0x00)) << "the finish wrote AR16/AR17 as index and data";
  EXPECT_EQ(0, Port::ReadAttr(0x16));
  EXPECT_EQ(0, Port::ReadAttr(0x17));
  EXPECT_EQ(0, Port::ReadSeq(0x06));
  if (c.card == SVGA_TsengET4K) {
    EXPECT_EQ(0x00, Port::In(0x3cd));
    EXPECT_EQ(0x0f, Port::ReadCrtc(0x37)) << "1 MB";
    EXPECT_EQ(c.cr31, Port::ReadCrtc(0x31));
    EXPECT_EQ(c.cr34, Port::ReadCrtc(0x34));
    EXPECT_EQ(0, Port::ReadSeq(0x07));
  } else {
    EXPECT_EQ(0x40, Port::In(0x3cd)) << "banks 0 of 64 KB";
    EXPECT_EQ(c.cr24, Port::ReadCrtc(0x24));
    EXPECT_EQ(0x40, Port::ReadSeq(0x07));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Int10SvgaFinish,
    ::testing::Values(
        // Modes up to 13h keep the clock the mode set chose.
        FinishCase{SVGA_TsengET4K, 0x13, M_VGA, 25175000, 0, 0x00, 0x00, 0},
        FinishCase{SVGA_TsengET4K, 0x03, M_TEXT, 28322000, 1, 0x00, 0x00, 0},
        // 100 x 525 x 8 x 60 Hz: 25.2 MHz, entry 0.
        FinishCase{SVGA_TsengET4K, 0x2e, M_LIN8, 25175000, 0, 0x00, 0x00, 0},
        FinishCase{SVGA_TsengET4K, 0x25, M_LIN4, 25175000, 0, 0x00, 0x00, 0},
        // 40.7 MHz: entry 4 (CR34 bit 1); 49.2 MHz: entry 8 (CR31 bit 6).
        FinishCase{SVGA_TsengET4K, 0x30, M_LIN8, 39900000, 0, 0x00, 0x02, 0},
        FinishCase{SVGA_TsengET4K, 0x38, M_LIN8, 50000000, 0, 0x40, 0x00, 0},
        // 88.5 MHz: entry 13, all three places.
        FinishCase{SVGA_TsengET4K, 0x3d, M_LIN4, 89600000, 1, 0x40, 0x02, 0},
        FinishCase{SVGA_TsengET4K, 0x22, M_TEXT, 74800000, 3, 0x40, 0x02, 0},
        FinishCase{SVGA_TsengET3K, 0x2e, M_LIN8, 25175000, 0, 0, 0, 0x00},
        FinishCase{SVGA_TsengET3K, 0x30, M_LIN8, 39900000, 0, 0, 0, 0x02},
        FinishCase{SVGA_TsengET3K, 0x37, M_LIN4, 44700000, 1, 0, 0, 0x02}));

// The BIOS mode decides between the VGA and the SVGA type when a later
// register write makes the chip look again.
TEST(Int10Svga, DetectionFollowsTheLastBiosMode) {
  for (SVGACards card : {SVGA_TsengET4K, SVGA_TsengET3K, SVGA_ParadisePVGA1A}) {
    SCOPED_TRACE(testing::Message() << "card " << card);
    Machine m({.card = card});
    const uint16_t svga_mode = card == SVGA_ParadisePVGA1A ? 0x5f : 0x2e;
    SetMode(m, 0x13);
    Port::Gfx(0x05, 0x00);
    EXPECT_EQ(M_EGA, vga.mode);
    Port::Gfx(0x05, 0x40);
    EXPECT_EQ(M_VGA, vga.mode);
    SetMode(m, svga_mode);
    EXPECT_EQ(M_LIN8, vga.mode);
    Port::Gfx(0x05, 0x00);
    EXPECT_EQ(M_LIN4, vga.mode);
    Port::Gfx(0x05, 0x20);
    EXPECT_EQ(M_CGA4, vga.mode);
    Port::Gfx(0x05, 0x00);
    Port::Gfx(0x06, 0x0d);
    EXPECT_EQ(M_CGA2, vga.mode);
  }
}

TEST(Int10Svga, ModesTheChipRefusesLeaveTheModeAlone) {
  Machine et3000({.card = SVGA_TsengET3K});
  SetMode(et3000, 0x2e);
  for (uint16_t mode : {0x2f, 0x38, 0x3d}) {
    SetMode(et3000, mode);
    EXPECT_EQ(CurMode->modeNumber, 0x2e) << mode;
    EXPECT_EQ(Bda(0x49), 0x2e) << mode;
  }
}

TEST(Int10Svga, ParadiseSmallMemoryRefusesTheLargerModes) {
  Machine m({.card = SVGA_ParadisePVGA1A, .vmem_size = 256 * KB});
  SetMode(m, 0x5e);  // 256000 bytes
  EXPECT_EQ(CurMode->modeNumber, 0x5e);
  SetMode(m, 0x5f);  // 307200 bytes
  EXPECT_EQ(CurMode->modeNumber, 0x5e);
}

TEST(Int10Svga, ParadiseFinishRelocksAndResetsTheBanks) {
  Machine m({.card = SVGA_ParadisePVGA1A});
  SetMode(m, 0x13);
  EXPECT_EQ(M_VGA, vga.mode);
  EXPECT_EQ(256 * KB, vga.vmem_wrap);
  EXPECT_TRUE(vga.derived.chain4_compatible);
  EXPECT_EQ(0x00, Port::ReadGfx(0x0f)) << "locked as it was";
  EXPECT_EQ(0x00, Port::ReadGfx(0x0b));

  Port::Gfx(0x0f, 0x05);
  Port::Gfx(0x09, 0x30);
  Port::Gfx(0x0b, 0x08);
  Port::Gfx(0x0d, 0x18);
  SetMode(m, 0x5f);
  EXPECT_EQ(M_LIN8, vga.mode);
  EXPECT_EQ(512 * KB, vga.vmem_wrap);
  EXPECT_FALSE(vga.derived.chain4_compatible);
  EXPECT_EQ(0x05, Port::ReadGfx(0x0f)) << "open as it was";
  EXPECT_EQ(0x00, Port::ReadGfx(0x09));
  EXPECT_EQ(0x80, Port::ReadGfx(0x0b)) << "single bank";
  EXPECT_EQ(0x00, Port::ReadGfx(0x0d));
  EXPECT_EQ(0, vga.banks.bank_read);
  EXPECT_EQ(4 * KB, vga.banks.bank_size);
  EXPECT_EQ(0u, vga.derived.start_address);
}

// The chip's text modes: a line of text written through the BIOS shows,
// in a picture of its rows of cells; a font loaded for the mode keeps the
// rows.
struct TextCase {
  SVGACards card;
  uint16_t mode;
  Bitu rows, cell;
};

class Int10SvgaText : public ::testing::TestWithParam<TextCase> {};

TEST_P(Int10SvgaText, ShownWithItsRows) {
  const TextCase& c = GetParam();
  Machine m({.card = c.card, .render = true});
  SetMode(m, c.mode);
  ASSERT_EQ(CurMode->modeNumber, c.mode);
  for (const char* ch = "Vorlen"; *ch; ch++) CallInt10(m, {.ax = uint16_t(0x0e00 | uint8_t(*ch)), .bx = 0x0007});
  m.RunMs(150);
  EXPECT_EQ(m.host->width, 132u * 8);
  EXPECT_EQ(m.host->height, c.rows * c.cell);
  Bitu lit = 0;
  for (Bitu y = 0; y < c.cell; y++)
    for (Bitu x = 0; x < 8; x++) lit += m.host->Pixel(x, y) != m.host->Pixel(0, m.host->height - 1);
  EXPECT_GT(lit, 4u) << "the V in the first cell";

  const uint16_t load = c.cell == 8 ? 0x1112 : c.cell == 14 ? 0x1111 : 0x1114;
  CallInt10(m, {.ax = load, .bx = 0x0000});
  EXPECT_EQ(Bda(0x84), c.rows - 1);
  EXPECT_EQ(Port::ReadCrtc(0x12), uint8_t(c.rows * c.cell - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Int10SvgaText,
    ::testing::Values(TextCase{SVGA_TsengET4K, 0x18, 44, 8}, TextCase{SVGA_TsengET4K, 0x19, 25, 16},
                      TextCase{SVGA_TsengET4K, 0x1a, 28, 16}, TextCase{SVGA_TsengET4K, 0x22, 44, 8},
                      TextCase{SVGA_TsengET4K, 0x23, 25, 16}, TextCase{SVGA_TsengET3K, 0x24, 28, 16},
                      TextCase{SVGA_ParadisePVGA1A, 0x54, 43, 8}, TextCase{SVGA_ParadisePVGA1A, 0x55, 25, 16},
                      TextCase{SVGA_ParadisePVGA1A, 0x56, 43, 8}, TextCase{SVGA_ParadisePVGA1A, 0x57, 25, 16}));

// Every text row of the VGA, Tseng and Paradise tables is as high as its
// rows of cells, shows all of them, and lies where the mode set opens the
// text window.
TEST(Int10Svga, TextRowsAreAsHighAsTheirCells) {
  for (const VideoModeBlock* table : {ModeList_VGA, ModeList_VGA_Tseng, ModeList_VGA_Paradise})
    for (const VideoModeBlock* row = table; row->modeNumber != 0xffff; row++) {
      if (row->type != M_TEXT) continue;
      SCOPED_TRACE(testing::Message() << "mode " << std::hex << row->modeNumber);
      EXPECT_EQ(row->screenHeight, row->textRows * row->cellHeight);
      EXPECT_EQ(row->vDispEnd, row->screenHeight);
      EXPECT_EQ(row->memStart, row->modeNumber == 0x07 ? 0xb0000u : 0xb8000u);
    }
}

}  // namespace
