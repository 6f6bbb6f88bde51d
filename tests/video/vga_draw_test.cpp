// Line drawers on crafted video memory: wraps at the mask, text cells with
// panning, blink, underline and cursor, and the S3 hardware cursor.
#include <cstring>
#include <string>
#include <vector>

#include "video/composite_reference.h"
#include "video/font_8x16.h"
#include "video/vga_fixture.h"

namespace {

class VgaDraw : public VgaTest {
protected:
  std::vector<uint16_t> Pixels16(uint8_t const* p, Bitu count) {
    std::vector<uint16_t> out(count);
    std::memcpy(out.data(), p, count * 2);
    return out;
  }
  // A text screen of plain VGA: slot colours 0-15 as xlat16 = slot + 1.
  void TextFrame(bool char9) {
    Start();
    SetMode(kMode03);
    LoadFont8x16();
    for (uint16_t i = 0; i < 16; i++) VGA_SetXlat16(i, uint16_t(0x100 + i));
    vga.frame.char9 = char9;
    vga.frame.char_blocks = 4;
    vga.frame.src_mask = 0x7fff;
    vga.frame.pel_pan = 0;
    vga.frame.cursor.enabled = 0;
  }
  static void Cell(Bitu cell, uint8_t chr, uint8_t attr) {
    vga.memory.linear[2 * cell] = chr;
    vga.memory.linear[2 * cell + 1] = attr;
  }
};

TEST_F(VgaDraw, LinearLineInPlaceUpToTheMaskThenAssembled) {
  Start(MCH_VGA, SVGA_S3Trio);
  VGA_Frame& f = vga.frame;
  f.src_base = vga.memory.linear;
  f.src_mask = 0x3ffff;
  f.line_bytes = 640;
  for (Bitu i = 0; i < 640; i++) vga.memory.linear[0x40000 - 640 + i] = uint8_t(i);
  vga.memory.linear[0] = 0xaa;
  uint8_t* in_place = VGA_Draw_Linear_Line(0x40000 - 640, 0);
  EXPECT_EQ(vga.memory.linear + 0x40000 - 640, in_place);
  uint8_t* wrapped = VGA_Draw_Linear_Line(0x40000 - 639, 0);
  ASSERT_EQ(TempLine, wrapped);
  EXPECT_EQ(1, wrapped[0]);
  EXPECT_EQ(0xff & 639, wrapped[638]);
  EXPECT_EQ(0xaa, wrapped[639]) << "the last byte comes from the start of memory";
  // The address is masked before use.
  EXPECT_EQ(vga.memory.linear + 0x100, VGA_Draw_Linear_Line(0x40000 * 3 + 0x100, 0));
}

// A 1280-pixel LIN32 line (5120 bytes) with 4096 bytes after the wrap.
TEST_F(VgaDraw, LongLinesWrapWithBothPiecesInsideMemory) {
  Start(MCH_VGA, SVGA_S3Trio);
  VGA_Frame& f = vga.frame;
  f.src_base = vga.memory.linear;
  f.src_mask = vga.vmem_wrap - 1;
  f.line_bytes = 5120;
  for (Bitu i = 0; i < 4096; i++) vga.memory.linear[i] = uint8_t(i * 7);
  for (Bitu i = 0; i < 1024; i++) vga.memory.linear[vga.vmem_wrap - 1024 + i] = uint8_t(i * 3);
  uint8_t* line = VGA_Draw_Linear_Line(vga.vmem_wrap - 1024, 0);
  for (Bitu i = 0; i < 1024; i++) ASSERT_EQ(uint8_t(i * 3), line[i]) << i;
  for (Bitu i = 0; i < 4096; i++) ASSERT_EQ(uint8_t(i * 7), line[1024 + i]) << i;
  // A line longer than the memory it wraps in repeats it.
  f.src_mask = 0xfff;
  line = VGA_Draw_Linear_Line(0x800, 0);
  for (Bitu i = 0; i < 5120; i++) ASSERT_EQ(vga.memory.linear[(0x800 + i) & 0xfff], line[i]) << i;
}

TEST_F(VgaDraw, Xlat16TranslatesThroughTheDac) {
  Start();
  VGA_Frame& f = vga.frame;
  f.src_base = vga.memory.linear;
  f.src_mask = 0x3ffff;
  f.line_bytes = 16;  // 8 pixels
  for (uint16_t i = 0; i < 256; i++) VGA_SetXlat16(i, uint16_t(0x1000 + i));
  for (uint8_t i = 0; i < 8; i++) vga.memory.linear[0x3fffc + i] = uint8_t(0x40 + i);
  vga.memory.linear[0] = 0x90;
  auto px = Pixels16(VGA_Draw_Xlat16_Linear_Line(0x3fffc, 0), 8);
  EXPECT_EQ(0x1040, px[0]);
  EXPECT_EQ(0x1043, px[3]);
  EXPECT_EQ(0x1090, px[4]) << "wrapped";
}

TEST_F(VgaDraw, NineDotTextWithPanningDrawsOneMoreCell) {
  TextFrame(true);
  vga.attribute.mode_control &= ~0x04;  // no line graphics: the ninth dot is background
  vga.frame.pel_pan = 3;
  for (Bitu c = 0; c < 5; c++) Cell(c, 0xdb, uint8_t(0x10 | c));  // full blocks, fg c, bg 1
  auto px = Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 4), 4 * 9);
  // The line starts 3 pixels into cell 0: 5 of its 8 dots, then its 9th.
  for (int i = 0; i < 5; i++) EXPECT_EQ(0x100, px[i]) << i;
  EXPECT_EQ(0x101, px[5]) << "ninth dot: background";
  for (int i = 6; i < 14; i++) EXPECT_EQ(0x101, px[i]) << i;
  EXPECT_EQ(0x101, px[14]);
  // The fifth cell fills the end of the line.
  EXPECT_EQ(0x104, px[4 * 9 - 1]);
}

TEST_F(VgaDraw, LineGraphicsRepeatTheEighthDot) {
  TextFrame(true);
  Cell(0, 0xc4, 0x07);  // horizontal line
  Cell(1, 0x41, 0x07);  // 'A': no ninth dot
  vga.attribute.mode_control |= 0x04;
  const Bitu row = 7;   // where the C4h line is
  ASSERT_EQ(0xff, int10_font_16[0xc4 * 16 + row]);
  auto px = Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, row), 18);
  EXPECT_EQ(0x107, px[8]);
  vga.attribute.mode_control &= ~0x04;
  px = Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, row), 18);
  EXPECT_EQ(0x100, px[8]);
}

TEST_F(VgaDraw, BlinkAndUnderline) {
  TextFrame(false);
  Cell(0, 0xdb, 0x81);  // blinking blue on black
  Cell(1, 0xdb, 0x81);
  vga.frame.blinking = true;
  vga.frame.blink_phase = false;
  auto px = Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 5), 8);
  EXPECT_EQ(0x100, px[0]) << "off phase: the background";
  vga.frame.blink_phase = true;
  px = Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 5), 8);
  EXPECT_EQ(0x101, px[0]);
  vga.frame.blinking = false;  // bit 7 is background intensity
  Cell(0, 0x20, 0x81);
  px = Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 5), 8);
  EXPECT_EQ(0x108, px[0]);
  // Underline: attribute 01h lights the row CRTC 14h names.
  Cell(0, 0x20, 0x01);
  vga.crtc.underline_location = 0x0d;
  EXPECT_EQ(0x101, Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 13), 1)[0]);
  EXPECT_EQ(0x100, Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 12), 1)[0]);
}

TEST_F(VgaDraw, CursorTakesTheCellsForegroundOnItsLines) {
  TextFrame(true);
  for (Bitu c = 0; c < 4; c++) Cell(c, 0x20, uint8_t(0x20 | (c + 9)));
  auto& cursor = vga.frame.cursor;
  cursor.enabled = 1;
  cursor.sline = 14;
  cursor.eline = 15;
  cursor.address = 2 * 2;  // cell 2
  cursor.count = 0x10;
  auto px = Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 14), 36);
  for (int i = 18; i < 26; i++) EXPECT_EQ(0x10b, px[i]) << i;
  EXPECT_EQ(0x102, px[26]) << "not the ninth dot";
  EXPECT_EQ(0x102, px[17]);
  EXPECT_EQ(0x102, Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 13), 36)[20]) << "above the cursor lines";
  cursor.count = 0x0f;  // the off half of its blink
  EXPECT_EQ(0x102, Pixels16(VGA_TEXT_Xlat16_Draw_Line(0, 14), 36)[20]);
  // The 8-bit drawer: slot indices, the same rules.
  cursor.count = 0x10;
  uint8_t* p = VGA_TEXT_Draw_Line(0, 14);
  EXPECT_EQ(11, p[16]);
  EXPECT_EQ(2, p[15]);
}

TEST_F(VgaDraw, EightBitTextFromBothCharacterSets) {
  TextFrame(false);
  std::memset(vga.frame.font + 0x4000, 0xf0, 0x2000);  // set B: left half lit
  Seq(0x03, 0x04);  // attribute bit 3 picks set B at 16 KB
  Cell(0, 0x41, 0x06);
  Cell(1, 0x41, 0x4f);
  uint8_t* p = VGA_TEXT_Draw_Line(0, 5);
  const uint8_t a_row = int10_font_16[0x41 * 16 + 5];
  for (int i = 0; i < 8; i++) EXPECT_EQ((a_row & (0x80 >> i)) ? 0x06 : 0x00, p[i]) << i;
  for (int i = 0; i < 8; i++) EXPECT_EQ(i < 4 ? 0x0f : 0x04, p[8 + i]) << i;
}

// A text row's lines share its prepared characters: a line drawn after a
// change to the row's memory or to anything its colours come from is the
// line a fresh row gives.
TEST_F(VgaDraw, TextRowLinesSeeChangesAfterTheFirst) {
  struct Change {
    const char* name;
    void (*apply)();
  } const changes[] = {
      {"attribute", [] { Cell(1, 0x41, 0x1e); }},
      {"character", [] { Cell(2, 0x42, 0x07); }},
      {"colour", [] { VGA_SetXlat16(7, 0x7777); }},
      {"character sets", [] { Seq(0x03, 0x04); }},
      {"blink phase", [] { vga.frame.blink_phase = false; }},
      {"blink mask", [] { FontMask[1] = 0; }},
      {"blinking", [] { VGA_SetBlinking(0); }},
      {"line graphics", [] { vga.attribute.mode_control ^= 0x04; }},
      {"panning", [] { vga.frame.pel_pan = 2; }},
  };
  for (auto const& change : changes) {
    for (bool eight_bit : {false, true}) {
      SCOPED_TRACE(std::string(change.name) + (eight_bit ? " 8-bit" : " 16-bit"));
      TextFrame(true);
      std::memset(vga.frame.font + 0x4000, 0x3c, 0x2000);  // character set B
      VGA_SetBlinking(1);
      vga.frame.blink_phase = true;
      FontMask[1] = 0xffffffff;
      for (Bitu c = 0; c < 40; c++) Cell(c, uint8_t(0xc0 + c), uint8_t(0x87 + c * 5));
      Cell(100, 0x41, 0x07);  // another row
      auto draw = [&](Bitu address, Bitu line) {
        uint8_t* p = eight_bit ? VGA_TEXT_Draw_Line(address, line) : VGA_TEXT_Xlat16_Draw_Line(address, line);
        return std::vector<uint8_t>(p, p + (eight_bit ? 4 * 8 : 5 * 18));
      };
      draw(0, 3);
      change.apply();
      const std::vector<uint8_t> after = draw(0, 4);
      draw(200, 4);
      EXPECT_EQ(draw(0, 4), after);
      adapter.reset();
      front.reset();
    }
  }
  VGA_SetBlinking(1);
  FontMask[1] = 0xffffffff;
}

TEST_F(VgaDraw, HerculesAttributes) {
  TextFrame(false);
  vga.crtc.underline_location = 0x0d;
  Cell(0, 0xdb, 0x00);  // invisible
  Cell(1, 0x20, 0x01);  // underlined space
  Cell(2, 0xdb, 0x70);  // reverse: black on light
  Cell(3, 0xdb, 0x0f);  // bright
  uint8_t* p = VGA_TEXT_Herc_Draw_Line(0, 13);
  EXPECT_EQ(0, p[0]);
  EXPECT_EQ(7, p[8]);
  EXPECT_EQ(0, p[16]);
  EXPECT_EQ(15, p[24]);
  p = VGA_TEXT_Herc_Draw_Line(0, 12);
  EXPECT_EQ(0, p[8]);
}

TEST_F(VgaDraw, CompositeWindowStopsAtItsWidth) {
  Start();
  vga.tandy.draw_base = vga.memory.linear;
  vga.tandy.line_mask = 0;
  std::memset(vga.memory.linear, 0xe4, 200);  // fields 3, 2, 1, 0
  vga.frame.char_blocks = 100;  // wider than the 640 pixels the window covers
  uint8_t* p = VGA_Draw_CGA16_Line(0, 0);
  EXPECT_EQ(0x30 | 0x03, p[0]);  // fields 3 and 2 around the pixels, phase by pixel
  EXPECT_EQ(0x80 | 0x0e, p[1]);
  EXPECT_EQ(0, p[640]);
  EXPECT_EQ(0, p[799]);
}

// Every pixel against the window of 2-bit fields, built field by field as
// the composite decoder sees them, for lines narrower and wider than it.
TEST_F(VgaDraw, CompositePixelsFollowTheFieldWindow) {
  Start();
  vga.tandy.draw_base = vga.memory.linear;
  vga.tandy.line_mask = 0;
  uint32_t seed = 7;
  for (Bitu i = 0; i < 0x2000; i++) vga.memory.linear[i] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  const Bitu start = 0x1fd0;  // wraps at the 8 KB bank
  const auto entries = CompositeEntries(
      [&](unsigned m) { return unsigned(vga.memory.linear[(start + m / 4) & 0x1fff] >> (6 - 2 * (m % 4))) & 3; });
  for (Bitu blocks : {Bitu(1), Bitu(40), Bitu(79), Bitu(80), Bitu(100), Bitu(510)}) {
    vga.frame.char_blocks = blocks;
    uint8_t const* p = VGA_Draw_CGA16_Line(start, 0);
    for (Bitu j = 0; j < 8 * blocks; j++)
      ASSERT_EQ(j < 640 ? entries[j] : 0u, p[j]) << "pixel " << j << " of " << 8 * blocks;
  }
}

TEST_F(VgaDraw, CgaInterleavedBanks) {
  Start();
  SetMode(kMode13);
  VGA_SetCGA4Table(0, 1, 2, 3);
  vga.tandy.draw_base = vga.memory.linear;
  vga.tandy.line_mask = 1;
  vga.tandy.line_shift = 13;
  vga.tandy.addr_mask = 0x1fff;
  vga.frame.char_blocks = 2;
  vga.memory.linear[0x10] = 0x1b;       // even line: 0 1 2 3
  vga.memory.linear[0x2000 + 0x10] = 0xe4;  // odd line: 3 2 1 0
  uint8_t* p = VGA_Draw_2BPP_Line(0x10, 0);
  EXPECT_EQ(0x03020100u, p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
  p = VGA_Draw_2BPP_Line(0x10, 1);
  EXPECT_EQ(3, p[0]);
}

class VgaHardwareCursor : public VgaTest {
protected:
  void SetUp() override {
    Start(MCH_VGA, SVGA_S3Trio);
    VGA_Frame& f = vga.frame;
    vga.mode = M_LIN8;
    f.src_base = vga.memory.linear;
    f.src_mask = vga.vmem_wrap - 1;
    f.width = 64;
    f.line_bytes = 64;
    vga.derived.latched_start = 0;
    std::memset(vga.memory.linear, 0x11, 64 * 64);
    Out(0x3c2, 0x63);
    Crtc(0x4c, 0x01);  // the pattern at 100h KB
    Crtc(0x4d, 0x00);
    Crtc(0x4a, 0xf0);  // foreground
    Crtc(0x4b, 0xb0);  // background
    // Groups of an AND byte pair and an XOR byte pair. All transparent (AND
    // 1, XOR 0), then line 0: 16 pixels of each kind.
    uint8_t* pat = vga.memory.linear + 0x100 * 1024;
    for (int group = 0; group < 64 * 4; group++) {
      pat[group * 4] = pat[group * 4 + 1] = 0xff;
      pat[group * 4 + 2] = pat[group * 4 + 3] = 0x00;
    }
    pat[0] = 0x00, pat[1] = 0x00, pat[2] = 0x00, pat[3] = 0x00;  // background
    pat[4] = 0x00, pat[5] = 0x00, pat[6] = 0xff, pat[7] = 0xff;  // foreground
    pat[8] = 0xff, pat[9] = 0xff, pat[10] = 0xff, pat[11] = 0xff;  // inverted
    Crtc(0x45, 0x01);
    VGA_LineDrawer = VGA_Draw_VGA_Line_HWMouse;
  }
};

TEST_F(VgaHardwareCursor, OverlaysBackgroundForegroundAndInversion) {
  ASSERT_EQ(VGA_Draw_VGA_Line_HWMouse, VGA_LineDrawer);
  uint8_t* p = VGA_Draw_VGA_Line_HWMouse(0, 0);
  EXPECT_EQ(0xb0, p[0]);
  EXPECT_EQ(0xb0, p[15]);
  EXPECT_EQ(0xf0, p[16]);
  EXPECT_EQ(0xee, p[32]);
  EXPECT_EQ(0x11, p[48]);
  EXPECT_EQ(0x11, vga.memory.linear[0]) << "video memory is untouched";
}

TEST_F(VgaHardwareCursor, ClippedAtTheLineEnd) {
  Crtc(0x46, 0x00);
  Crtc(0x47, 60);  // x origin 60: only 4 pixels fit
  std::memset(TempLine + 64, 0x5c, 64);
  uint8_t* p = VGA_Draw_VGA_Line_HWMouse(0, 0);
  EXPECT_EQ(0x11, p[59]);
  EXPECT_EQ(0xb0, p[60]);
  EXPECT_EQ(0xb0, p[63]);
  EXPECT_EQ(0x5c, TempLine[64]) << "nothing past the line";
  Crtc(0x47, 0xff);  // at or past the width: nothing drawn
  Crtc(0x46, 0x01);
  p = VGA_Draw_VGA_Line_HWMouse(0, 0);
  EXPECT_EQ(0x11, p[63]);
}

TEST_F(VgaHardwareCursor, OffsetPatternAndFarAddressesStayInMemory) {
  Crtc(0x4e, 16);  // start 16 pixels into the pattern: the foreground first
  uint8_t* p = VGA_Draw_VGA_Line_HWMouse(0, 0);
  EXPECT_EQ(0xf0, p[0]);
  EXPECT_EQ(0xee, p[16]);
  // A start address beyond video memory wraps like the plain drawer.
  vga.derived.latched_start = 0x3fffff;
  p = VGA_Draw_VGA_Line_HWMouse(4 * 0x3fffff, 0);
  EXPECT_NE(nullptr, p);
  Crtc(0x45, 0x00);
  EXPECT_EQ(VGA_Draw_Linear_Line, VGA_LineDrawer);
}

}  // namespace
