// The video BIOS mode set through INT 10h on the loop machine: the
// registers it programs, the data area it leaves, memory clearing and
// palette loading, and a walk over every mode of the S3 table.
#include <cstring>

#include "machine/inout.h"
#include "video/int10.h"
#include "video/int10_fixture.h"
#include "video/vga.h"

namespace {

using Machine = VideoBiosMachine;

// Register dumps computed from the mode rows and checked against the
// bytes of the standard modes.
const RegisterDump kMode03Dump = {
    0x67,
    {0x00, 0x00, 0x03, 0x00, 0x03},
    {0x5f, 0x4f, 0x50, 0x82, 0x55, 0x81, 0xbf, 0x1f, 0x00, 0x4f, 0x0d, 0x0e, 0x00,
     0x00, 0x00, 0x00, 0x9c, 0x8e, 0x8f, 0x28, 0x1f, 0x96, 0xb9, 0xa3, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0e, 0x0f, 0xff},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
     0x0c, 0x00, 0x0f, 0x08, 0x00},
};
const RegisterDump kMode12Dump = {
    0xe3,
    {0x00, 0x01, 0x0f, 0x00, 0x06},
    {0x5f, 0x4f, 0x50, 0x82, 0x54, 0x80, 0x0b, 0x3e, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xea, 0x8c, 0xdf, 0x28, 0x00, 0xe7, 0x04, 0xe3, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0f, 0xff},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
     0x01, 0x00, 0x0f, 0x00, 0x00},
};
const RegisterDump kMode13Dump = {
    0x63,
    {0x00, 0x01, 0x0f, 0x00, 0x0e},
    {0x5f, 0x4f, 0x50, 0x82, 0x54, 0x80, 0xbf, 0x1f, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9c, 0x8e, 0x8f, 0x28, 0x40, 0x96, 0xb9, 0xa3, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0f, 0xff},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
     0x41, 0x00, 0x0f, 0x00, 0x00},
};

struct DumpCase {
  const char* name;
  SVGACards card;
  uint8_t mode;
  const RegisterDump* dump;
  VGAModes type;
  uint8_t msr, pal;  // 0040:0065, 0040:0066
};

class Int10ModeDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(Int10ModeDump, RegistersDataAreaAndModeType) {
  const DumpCase& c = GetParam();
  Machine m({.card = c.card});
  SetMode(m, 0x13);  // from another mode
  SetMode(m, c.mode);
  m.RunMs(60);
  EXPECT_EQ(ReadRegisters(), *c.dump);
  EXPECT_EQ(vga.mode, c.type);
  EXPECT_EQ(Bda(0x49), c.mode);
  EXPECT_EQ(Bda(0x65), c.msr);
  EXPECT_EQ(Bda(0x66), c.pal);
  EXPECT_EQ(Bda(0x87), 0x60);
  EXPECT_EQ(Bda(0x62), 0);
  EXPECT_EQ(BdaW(0x4e), 0);
  EXPECT_EQ(BdaW(0x63), 0x3d4);
  EXPECT_EQ(Bda(0x84), CurMode->textRows - 1);
  EXPECT_EQ(BdaW(0x85), CurMode->cellHeight);
  EXPECT_EQ(vga.derived.pixel_pan, 0);
}

// 0040:0065 and 0040:0066 keep what the power-on mode 03h set there unless
// the mode names them.
INSTANTIATE_TEST_SUITE_P(Modes, Int10ModeDump,
                         ::testing::Values(DumpCase{"text03", SVGA_None, 0x03, &kMode03Dump, M_TEXT, 0x29, 0x30},
                                           DumpCase{"text03_s3", SVGA_S3Trio, 0x03, &kMode03Dump, M_TEXT, 0x29, 0x30},
                                           DumpCase{"planar12", SVGA_None, 0x12, &kMode12Dump, M_EGA, 0x29, 0x30},
                                           DumpCase{"vga13", SVGA_None, 0x13, &kMode13Dump, M_VGA, 0x29, 0x30},
                                           DumpCase{"vga13_s3", SVGA_S3Trio, 0x13, &kMode13Dump, M_VGA, 0x29, 0x30}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Int10ModeSet, Mode13KeepsDacEntries248To255AndLoadsTheVgaPalette) {
  Machine m({.card = SVGA_None});
  VgaPortAccess::Dac(250, 1, 2, 3);
  SetMode(m, 0x13);
  EXPECT_EQ(vga.dac.rgb[250].red, 1);
  EXPECT_EQ(vga.dac.rgb[250].blue, 3);
  EXPECT_EQ(vga.dac.rgb[40].red, vga_palette[40].red);
  EXPECT_EQ(vga.dac.rgb[247].green, vga_palette[247].green);
  EXPECT_EQ(vga.dac.rgb[31].red, 0x3f);  // the last grey
}

TEST(Int10ModeSet, BitSevenKeepsMemoryAndIsReportedBy0F) {
  Machine m;
  mem_writew(0xb8000, 0x1e41);
  CallInt10(m, {.ax = 0x0083});
  EXPECT_EQ(mem_readw(0xb8000), 0x1e41);
  EXPECT_EQ(Bda(0x87), 0xe0);
  EXPECT_EQ(Bda(0x49), 0x03);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0f00}).ax, 0x5083);  // 80 columns, mode 83h
  CallInt10(m, {.ax = 0x0003});
  EXPECT_EQ(mem_readw(0xb8000), 0x0720);
  EXPECT_EQ(CallInt10(m, {.ax = 0x0f00}).ax, 0x5003);
}

// A clearing mode set leaves all of video memory and its drawing copy zero,
// also what a planar SVGA mode wrote high up through a bank, and what the
// chained mode 13h wrote past 64 KB of its copy.
TEST(Int10ModeSet, ClearingLeavesMemoryAndItsDrawingCopyZero) {
  Machine m;  // the S3 with 2 MB
  const Bitu vmem = vga.vmem_size;
  ASSERT_EQ(2u * 1024 * 1024, vmem);
  auto all_zero = [](uint8_t const* p, Bitu bytes) {
    for (Bitu i = 0; i < bytes; i++)
      if (p[i]) return i;
    return bytes;
  };
  SetMode(m, 0x102);  // 800x600 16 colours, wrapping at the full memory
  ASSERT_EQ(vmem, vga.vmem_wrap);
  CallInt10(m, {.ax = 0x4f05, .bx = 0x0000, .dx = 0x0007});  // the last 64 KB of each plane
  for (LinearAddr a = 0; a < 0x10000; a += 0x100) mem_writeb(0xa0000 + a, 0xff);
  CallInt10(m, {.ax = 0x0013});
  EXPECT_EQ(vmem, all_zero(vga.memory.linear, vmem));
  EXPECT_EQ(2 * vmem, all_zero(vga.fast_copy, 2 * vmem));
  for (LinearAddr a = 0; a < 0x10000; a++) mem_writeb(0xa0000 + a, 0x5a);
  ASSERT_EQ(0x5a, vga.fast_copy[0x10000]);
  CallInt10(m, {.ax = 0x0003});
  CallInt10(m, {.ax = 0x0013});
  EXPECT_EQ(vmem, all_zero(vga.memory.linear, vmem));
  EXPECT_EQ(2 * vmem, all_zero(vga.fast_copy, 2 * vmem));
}

TEST(Int10ModeSet, PaletteLoadingOffKeepsDacAndPaletteRegisters) {
  Machine m;
  VgaPortAccess::Dac(1, 9, 8, 7);
  VgaPortAccess::Attr(0x02, 0x21);
  VgaPortAccess::EnableDisplay();
  real_writeb(0x40, 0x89, uint8_t(Bda(0x89) | 0x08));
  SetMode(m, 0x12);
  EXPECT_EQ(vga.dac.rgb[1].red, 9);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x02), 0x21);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x10), 0x01);  // the mode control is written
  real_writeb(0x40, 0x89, uint8_t(Bda(0x89) & ~0x08));
  SetMode(m, 0x12);
  EXPECT_EQ(vga.dac.rgb[1].red, text_palette[1].red);
  EXPECT_EQ(VgaPortAccess::ReadAttr(0x02), 0x02);
}

TEST(Int10ModeSet, GreyScaleSummingAppliesToTheLoadedPalette) {
  Machine m;
  real_writeb(0x40, 0x89, uint8_t(Bda(0x89) | 0x02));
  SetMode(m, 0x13);
  for (int i : {1, 4, 40, 100}) {
    EXPECT_EQ(vga.dac.rgb[i].red, vga.dac.rgb[i].green) << i;
    EXPECT_EQ(vga.dac.rgb[i].green, vga.dac.rgb[i].blue) << i;
  }
  EXPECT_EQ(vga.dac.rgb[4].red, (0x2a * 77 + 128) / 256);  // red 2Ah alone
}

TEST(Int10ModeSet, EgaMiscOutputByMode) {
  Machine m({.machine = MCH_EGA, .card = SVGA_None});
  SetMode(m, 0x10);
  EXPECT_EQ(vga.misc_output, 0xa7);
  SetMode(m, 0x0f);
  EXPECT_EQ(vga.misc_output, 0xa2);
  EXPECT_EQ(BdaW(0x63), 0x3b4);
  EXPECT_EQ(vga.mode, M_EGA);
  // A mode the EGA table lacks is refused and changes nothing.
  SetMode(m, 0x13);
  EXPECT_EQ(Bda(0x49), 0x0f);
}

TEST(Int10ModeSet, RefusedModesLeaveTheScreen) {
  Machine m({.vesa_nolfb = true});
  mem_writew(0xb8000, 0x1e41);
  CallInt10(m, {.ax = 0x0008});  // no VGA mode 08h
  EXPECT_EQ(mem_readw(0xb8000), 0x1e41);
  EXPECT_EQ(CurMode->modeNumber, 0x03);
  int10.vesa_setmode = 0x1234;
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f02, .bx = 0x4101}).ax, 0x014f);  // the LFB is switched off
  EXPECT_EQ(int10.vesa_setmode, 0x1234) << "refused before anything is written";
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f02, .bx = 0x0101}).ax, 0x004f);
  EXPECT_EQ(CurMode->modeNumber, 0x101);
  EXPECT_EQ(Bda(0x49), 0x69);
}

TEST(Int10ModeSet, TextLinesFollowTheVgaFlags) {
  Machine m({.card = SVGA_None});
  CallInt10(m, {.ax = 0x1201, .bx = 0x0030});  // 350 lines
  SetMode(m, 0x03);
  EXPECT_EQ(CurMode->screenHeight, 350u);
  EXPECT_EQ(CurMode->cellHeight, 14u);
  EXPECT_EQ(vga.misc_output, 0xa3);  // 8-dot cells at 350 lines
  CallInt10(m, {.ax = 0x1200, .bx = 0x0030});  // 200 lines
  SetMode(m, 0x03);
  EXPECT_EQ(CurMode->screenHeight, 200u);
  SetMode(m, 0x07);
  EXPECT_EQ(CurMode->screenHeight, 350u) << "there is no 200-line mode 07h";
  EXPECT_EQ(BdaW(0x63), 0x3b4);
  CallInt10(m, {.ax = 0x1202, .bx = 0x0030});
  SetMode(m, 0x03);
  EXPECT_EQ(CurMode->screenHeight, 400u);
}

TEST(Int10ModeSet, ModeByteWrittenByAProgramIsFollowed) {
  Machine m;
  real_writeb(0x40, 0x49, 0x13);
  CallInt10(m, {.ax = 0x0f00});
  EXPECT_EQ(CurMode->modeNumber, 0x13);
  real_writeb(0x40, 0x49, 0x08);  // no such VGA mode: the row stays
  CallInt10(m, {.ax = 0x0f00});
  EXPECT_EQ(CurMode->modeNumber, 0x13);
  // An active VESA mode keeps its row although its byte names mode 69h.
  SetMode(m, 0x101);
  CallInt10(m, {.ax = 0x0f00});
  EXPECT_EQ(CurMode->modeNumber, 0x101);
}

TEST(Int10ModeSet, OldVbeHidesModesFrom120h) {
  Machine m({.vesa_oldvbe = true});
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f02, .bx = 0x150}).ax, 0x014f);
  EXPECT_EQ(CallInt10(m, {.ax = 0x4f02, .bx = 0x112}).ax, 0x004f);
}

// Every mode of the S3 table the memory allows sets, and what the data
// area and the adapter then say agrees with its row.
TEST(Int10ModeSet, EveryS3TableModeSetsWithConsistentGeometry) {
  Machine m({.vmem_size = 4 * 1024 * 1024});
  for (const VideoModeBlock* row = ModeList_VGA; row->modeNumber != 0xffff; row++) {
    const uint16_t mode = row->modeNumber;
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode);
    const bool fits = VideoModeMemSize(mode) < vga.vmem_size;
    SetMode(m, mode);
    if (mode >= 0x100) { EXPECT_EQ(reg_ax, fits ? 0x004f : 0x014f); }
    if (!fits) continue;
    ASSERT_EQ(CurMode, row);
    if (row->type == M_TEXT) { EXPECT_EQ(row->screenHeight, row->textRows * row->cellHeight); }
    m.RunMs(60);
    EXPECT_EQ(vga.mode, row->type);
    EXPECT_EQ(Bda(0x49), uint8_t(mode < 0x80 ? mode : mode + 0x68));
    EXPECT_EQ(BdaW(0x4a), row->textCols);
    EXPECT_EQ(BdaW(0x4c), uint16_t(row->pageLength));
    EXPECT_EQ(Bda(0x84), row->textRows - 1);
    EXPECT_EQ(BdaW(0x85), row->cellHeight);
    // The adapter shows the row's picture: width in pixels and lines.
    EXPECT_EQ(vga.frame.width, row->type == M_TEXT ? row->textCols * 8 : row->screenWidth);
    const Bitu lines = vga.frame.height * (vga.frame.double_height ? 2 : 1);
    EXPECT_EQ(lines, (row->flags & VIDEO_FLAG_DOUBLE_SCAN) && row->type != M_TEXT ? row->screenHeight * 2
                                                                                   : row->vDispEnd);
    uint16_t reported = 0;
    if (mode >= 0x100) {
      CallInt10(m, {.ax = 0x4f03});
      reported = reg_bx;
      EXPECT_EQ(reported, mode);
    } else {
      EXPECT_EQ(CallInt10(m, {.ax = 0x0f00}).ax & 0x7f, mode);
    }
  }
}

}  // namespace
