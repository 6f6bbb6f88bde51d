// The attribute controller's flip-flop and palette, the DAC ports and what
// reaches the render palette and the 16-bit colour table.
#include "video/vga_fixture.h"

namespace {

class VgaAttrDac : public VgaTest {};

TEST_F(VgaAttrDac, PaletteWritesNeedTheCpuToOwnThePalette) {
  Start();
  SetMode(kMode03);
  In(0x3da);
  Out(0x3c0, 0x21);  // index 1 with the display owning the palette
  Out(0x3c0, 0x3f);
  EXPECT_EQ(0x01, ReadAttr(0x01));
  Attr(0x01, 0x3f);
  EXPECT_EQ(0x3f, ReadAttr(0x01));
  EXPECT_EQ(0x3f, vga.dac.combine[1]);
}

TEST_F(VgaAttrDac, ASecondDataWriteIsAnIndex) {
  Start();
  SetMode(kMode03);
  In(0x3da);
  Out(0x3c0, 0x31);  // overscan
  Out(0x3c0, 0x05);
  Out(0x3c0, 0x32);  // taken as the index of plane enable
  Out(0x3c0, 0x07);
  EXPECT_EQ(0x05, vga.attribute.overscan_color);
  EXPECT_EQ(0x07, vga.attribute.color_plane_enable);
  EXPECT_EQ(0x32, In(0x3c0));  // index, display enabled
}

TEST_F(VgaAttrDac, PelMaskFoldsHigherEntriesOntoTheWrittenOne) {
  Start(MCH_VGA, SVGA_S3Trio);
  SetMode(kMode13);
  Out(0x3c6, 0x0f);
  for (Bitu i = 0; i < 256; i++) render.pal[i] = {1, 2, 3};
  Dac(3, 63, 0, 0);
  for (Bitu i = 0; i < 256; i++) {
    const bool folded = (i & 0x0f) == 3;
    EXPECT_EQ(folded ? 255 : 1, render.pal[i][0]) << i;
  }
  // An entry with bits outside the mask shows entry (i AND mask) alone.
  Dac(0x20, 10, 20, 30);
  EXPECT_EQ(0, render.pal[0x20][0]);  // entry 0 is black
  EXPECT_EQ(1, render.pal[0x30][0]);
  Out(0x3c6, 0xff);  // all 256 again from their own entries
  EXPECT_EQ((10 << 2) | (10 >> 4), render.pal[0x20][0]);
}

TEST_F(VgaAttrDac, IndexArithmeticAndReads) {
  Start();
  SetMode(kMode13);
  Dac(7, 1, 2, 3);
  Dac(8, 4, 5, 6);
  Out(0x3c7, 7);
  EXPECT_EQ(3, In(0x3c7));
  EXPECT_EQ(8, In(0x3c8));  // the write index follows the read index
  EXPECT_EQ(1, In(0x3c9));
  EXPECT_EQ(2, In(0x3c9));
  EXPECT_EQ(3, In(0x3c9));
  EXPECT_EQ(4, In(0x3c9));  // the next entry
  Out(0x3c8, 9);
  EXPECT_EQ(0, In(0x3c7));
  EXPECT_EQ(4, In(0x3c9));  // read index 9 - 1, from red again
  Out(0x3c8, 0x10);
  Out(0x3c9, 0xff);  // six bits kept
  Out(0x3c9, 0x40);
  Out(0x3c9, 0x3f);
  EXPECT_EQ(63, vga.dac.rgb[0x10].red);
  EXPECT_EQ(0, vga.dac.rgb[0x10].green);
  EXPECT_EQ(0x11, In(0x3c8));
  EXPECT_EQ(0xf800u | 0x1f, vga.dac.xlat16[0x10]);
}

TEST_F(VgaAttrDac, SlotsReachTheRenderPaletteOnlyOnPlainVga) {
  for (SVGACards card : {SVGA_None, SVGA_S3Trio}) {
    SCOPED_TRACE(card);
    Start(MCH_VGA, card);
    SetMode(kMode13);
    Dac(0x20, 63, 63, 0);
    render.pal[5] = {9, 9, 9};
    Attr(0x05, 0x20);
    EnableDisplay();
    EXPECT_EQ(0x20, vga.dac.combine[5]);
    if (card == SVGA_None) EXPECT_EQ(255, render.pal[5][0]);
    else EXPECT_EQ(9, render.pal[5][0]);
    TearDown();
  }
}

TEST_F(VgaAttrDac, ColourSelectAndPaletteSizeSelect) {
  Start();
  SetMode(kMode03);
  Attr(0x14, 0x0a);  // bits 2-3 of colour select: DAC bits 6-7
  EXPECT_EQ(0x80 | 0x01, vga.dac.combine[1]);
  Attr(0x10, 0x0c | 0x80);  // bits 0-1 of colour select replace palette bits 4-5
  EXPECT_EQ(0x80 | 0x20 | 0x01, vga.dac.combine[1]);
  Attr(0x12, 0x0e);  // plane 0 disabled: slot 1 shows palette entry 0
  EXPECT_EQ(0x80 | 0x20 | 0x00, vga.dac.combine[1]);
}

TEST_F(VgaAttrDac, PixelPanningByModeType) {
  Start();
  SetMode(kMode03);
  Attr(0x13, 0x03);
  EXPECT_EQ(4, vga.derived.pixel_pan);  // 9-dot text: one more with line graphics
  Attr(0x13, 0x08);
  EXPECT_EQ(0, vga.derived.pixel_pan);
  Attr(0x10, 0x08);  // line graphics off
  Attr(0x13, 0x03);
  EXPECT_EQ(3, vga.derived.pixel_pan);
  SetMode(kMode13);
  Attr(0x13, 0x06);
  EXPECT_EQ(3, vga.derived.pixel_pan);
  SetMode(kMode12);
  Attr(0x13, 0x0d);
  EXPECT_EQ(5, vga.derived.pixel_pan);
}

TEST_F(VgaAttrDac, EgaMonitorPalettes) {
  Start(MCH_EGA);
  VGA_ATTR_SetEGAMonitorPalette(EGA_MONITOR_CGA);
  EXPECT_EQ(42, vga.dac.rgb[6].red);
  EXPECT_EQ(21, vga.dac.rgb[6].green);  // brown
  EXPECT_EQ(0, vga.dac.rgb[6].blue);
  VGA_ATTR_SetEGAMonitorPalette(EGA_MONITOR_EGA);
  EXPECT_EQ(42, vga.dac.rgb[6].green);
  VGA_ATTR_SetEGAMonitorPalette(EGA_MONITOR_MONO);
  EXPECT_EQ(63, vga.dac.rgb[24].red);
  EXPECT_EQ(63, vga.dac.rgb[24].blue);
  // The monitor follows the misc output and line rate at each re-timing.
  ModeRegisters mode10 = kMode12;
  mode10.misc = 0xa7;
  mode10.crtc[0x06] = 0x70;
  mode10.crtc[0x07] = 0x1f;
  SetMode(mode10);
  EXPECT_EQ(42, vga.dac.rgb[6].green) << "350-line monitor above 19 kHz";
  Out(0x3c2, 0xa6);
  VGA_StartResize(0);
  EXPECT_EQ(vga.dac.rgb[24].red, vga.dac.rgb[24].green) << "mono";
}

TEST_F(VgaAttrDac, EgaColourSelectIsCleared) {
  Start(MCH_EGA);
  Out(0x3c2, 0xa3);
  vga.attribute.color_select = 0x0f;
  In(0x3da);
  Out(0x3c0, 0x14);
  Out(0x3c0, 0x03);
  EXPECT_EQ(0, vga.attribute.color_select);
}

}  // namespace
