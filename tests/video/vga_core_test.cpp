// The adapter core: the clock table, the mode type from the registers, the
// re-timing rule and the pixel-expansion tables.
#include "machine/mem.h"
#include "video/vga_fixture.h"

namespace {

class VgaCore : public VgaTest {};

TEST_F(VgaCore, StandardClocksWithoutAChipsetHook) {
  Start();
  // The fields hold the PLL terms as the formula further down reads them, with m and n stored less
  // 2 and r as a power of two: (125 + 2) * 14318 / ((7 + 2) << 3) is about 25255 kHz.
  EXPECT_EQ(3, vga.s3.clk[0].r);
  EXPECT_EQ(7, vga.s3.clk[0].n);
  EXPECT_EQ(125, vga.s3.clk[0].m);
  // By the same formula, 95 * 14318 / (6 << 3) is about 28338 kHz.
  EXPECT_EQ(3, vga.s3.clk[1].r);
  EXPECT_EQ(4, vga.s3.clk[1].n);
  EXPECT_EQ(93, vga.s3.clk[1].m);
  // The search reaches the target within the PLL's resolution.
  for (Bitu khz : {25175u, 40000u, 65000u, 108000u}) {
    VGA_SetClock(2, khz);
    const auto& c = vga.s3.clk[2];
    const double achieved = (c.m + 2) * 14318.0 / double((c.n + 2) << c.r);
    // The divider terms are whole numbers, so a target is rarely met exactly; half a percent
    // allows about 126 kHz either way at 25175.
    EXPECT_NEAR(double(khz), achieved, khz * 0.005) << khz;
  }
}

TEST_F(VgaCore, SettingTheSameModeTypeDoesNothing) {
  Start();
  SetMode(kMode13);
  ASSERT_EQ(M_VGA, vga.mode);
  // The mode set above already left M_VGA, so this call must not queue a re-timing; only the
  // change to M_EGA below may.
  VGA_SetMode(M_VGA);
  EXPECT_FALSE(vga.frame.resize_pending);
  VGA_SetMode(M_EGA);
  EXPECT_TRUE(vga.frame.resize_pending);
}

TEST_F(VgaCore, TheFirstModeIsTimedEvenWhenStartUpRetimingRanFirst) {
  Start();
  RunMs(20);  // the start-up re-timing runs while there is no mode yet
  EXPECT_FALSE(vga.frame.resize_pending);
  // The earlier re-timing had no mode to work with, so it must not count as having timed this one;
  // a size has to reach the render side now.
  SetMode(kMode13);
  ASSERT_FALSE(render.sizes.empty());
  EXPECT_EQ(320u, render.sizes.back().width);
}

// One register combination and the mode type it must give. M_ERROR as the wanted type means that
// the call leaves the mode alone, because the test stores that value beforehand.
struct DetectCase {
  const char* name;
  MachineType machine;
  SVGACards card;
  uint8_t cr67, cr31, ar10, gr05, gr06;
  VGAModes want;
};

class DetermineMode : public VgaTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetermineMode, FromTheRegisters) {
  const DetectCase& c = GetParam();
  Start(c.machine, c.card);
  vga.mode = M_ERROR;  // nothing to compare with
  // The fields are stored directly rather than through the ports, so the one call below judges the
  // whole combination at once.
  vga.s3.misc_control_2 = c.cr67;
  vga.s3.reg_31 = c.cr31;
  vga.attribute.mode_control = c.ar10;
  vga.graphics.mode = c.gr05;
  vga.graphics.miscellaneous = c.gr06;
  VGA_DetermineMode();
  EXPECT_EQ(c.want, vga.mode);
}

// On the S3 cases the upper half of cr67 decides first: 0x10 gives M_LIN8 even with ar10 and gr06
// both zero, which would otherwise not describe a graphics mode. The values 0x20, 0x40 and 0xc0
// select nothing and keep the old mode. With cr67 zero, cr31 value 0x08 turns what would be M_EGA
// into M_LIN4 and M_VGA into M_LIN8.
INSTANTIATE_TEST_SUITE_P(
    Vga, DetermineMode,
    ::testing::Values(DetectCase{"text", MCH_VGA, SVGA_None, 0x00, 0x00, 0x0c, 0x10, 0x0e, M_TEXT},
                      DetectCase{"vga256", MCH_VGA, SVGA_None, 0x00, 0x00, 0x41, 0x40, 0x05, M_VGA},
                      DetectCase{"bit6_beats_bit5", MCH_VGA, SVGA_None, 0x00, 0x00, 0x41, 0x60, 0x05, M_VGA},
                      DetectCase{"ega_ignores_bit6", MCH_EGA, SVGA_None, 0x00, 0x00, 0x01, 0x60, 0x05, M_CGA4},
                      DetectCase{"cga2", MCH_VGA, SVGA_None, 0x00, 0x00, 0x01, 0x00, 0x0d, M_CGA2},
                      DetectCase{"planar", MCH_VGA, SVGA_None, 0x00, 0x00, 0x01, 0x00, 0x05, M_EGA},
                      DetectCase{"lin4", MCH_VGA, SVGA_S3Trio, 0x00, 0x08, 0x01, 0x00, 0x05, M_LIN4},
                      DetectCase{"lin8_enhanced", MCH_VGA, SVGA_S3Trio, 0x00, 0x08, 0x41, 0x40, 0x05, M_LIN8},
                      DetectCase{"lin8", MCH_VGA, SVGA_S3Trio, 0x10, 0x00, 0x00, 0x00, 0x00, M_LIN8},
                      DetectCase{"lin15", MCH_VGA, SVGA_S3Trio, 0x30, 0x00, 0x00, 0x00, 0x00, M_LIN15},
                      DetectCase{"lin16", MCH_VGA, SVGA_S3Trio, 0x50, 0x00, 0x00, 0x00, 0x00, M_LIN16},
                      DetectCase{"lin32", MCH_VGA, SVGA_S3Trio, 0xd0, 0x00, 0x00, 0x00, 0x00, M_LIN32},
                      DetectCase{"p2_unchanged", MCH_VGA, SVGA_S3Trio, 0x20, 0x00, 0x00, 0x00, 0x00, M_ERROR},
                      DetectCase{"p4_unchanged", MCH_VGA, SVGA_S3Trio, 0x40, 0x00, 0x00, 0x00, 0x00, M_ERROR},
                      DetectCase{"p12_unchanged", MCH_VGA, SVGA_S3Trio, 0xc0, 0x00, 0x00, 0x00, 0x00, M_ERROR}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(VgaTables, AgainstTheirRules) {
  for (uint32_t i = 0; i < 16; i++) {
    // Byte p of an entry is pixel p. FillTable takes it from bit p, the font and plane tables from
    // bit 3 - p, so for i = 1 FillTable holds 0x000000ff but TXT_Font_Table 0xff000000.
    for (unsigned p = 0; p < 4; p++) {
      EXPECT_EQ((i >> p) & 1 ? 0xffu : 0u, (FillTable[i] >> (8 * p)) & 0xff);
      EXPECT_EQ((i >> (3 - p)) & 1 ? 0xffu : 0u, (TXT_Font_Table[i] >> (8 * p)) & 0xff);
      for (unsigned plane = 0; plane < 4; plane++)
        EXPECT_EQ((i >> (3 - p)) & 1 ? 1u << plane : 0u, (Expand16Table[plane][i] >> (8 * p)) & 0xff);
    }
    EXPECT_EQ(i * 0x01010101u, TXT_FG_Table[i]);
  }
  for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(i * 0x01010101u, ExpandTable[i]);
}

TEST_F(VgaCore, CgaTablesAndBlinkingBackgrounds) {
  Start();
  VGA_SetCGA2Table(3, 9);
  EXPECT_EQ(0x09030309u, CGA_2_Table[0x9]);  // bits 1001: first pixel lowest
  // This call fills the interleaved table as well. There 0xc3 has high bits 1100 and low bits
  // 0011, giving fields 2, 2, 1, 1 and so colours 6, 6, 5, 5 from the lowest byte up.
  VGA_SetCGA4Table(4, 5, 6, 7);
  EXPECT_EQ(0x07060504u, CGA_4_Table[0x1b]);  // fields 00 01 10 11
  // Planes interleaved: pixel k from bit 7-k (high) and bit 3-k (low).
  EXPECT_EQ(0x05050606u, CGA_4_HiRes_Table[0xc3]);
  // With blinking on, the top bit of a background colour no longer selects a colour, so entry 9
  // shows colour 9 & 7 = 1; with it off, all sixteen are distinct again.
  VGA_SetBlinking(1);
  EXPECT_EQ(0x01010101u, TXT_BG_Table[9]);
  EXPECT_EQ(0x08, vga.attribute.mode_control & 0x08);
  VGA_SetBlinking(0);
  EXPECT_EQ(0x09090909u, TXT_BG_Table[9]);
  EXPECT_EQ(0, vga.attribute.mode_control & 0x08);
}

TEST_F(VgaCore, ShutDownGivesTheWindowBack) {
  Start();
  SetMode(kMode13);
  mem_writeb(0xa0000, 0x12);
  EXPECT_EQ(0x12, vga.memory.linear[0]);
  // Destroying the section runs the adapter's shut-down, after which the same address must no
  // longer reach video memory.
  adapter->section.reset();
  mem_writeb(0xa0000, 0x34);  // plain RAM again
  EXPECT_EQ(0x34, mem_readb(0xa0000));
  // With the adapter's port handlers gone, a read gives 0xff.
  EXPECT_EQ(0xff, In(0x3c5));
  EXPECT_EQ(nullptr, vga.memory.linear);
}

}  // namespace
