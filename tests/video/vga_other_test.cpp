// The Hercules, CGA, Tandy and PCjr adapters through their ports: the mode
// type each mode control picks, the colour tables, the gate array and its
// flip-flop, the page registers and what the CPU and the drawers then see,
// the MC6845 registers, the light pen and the Hercules status; the
// composite colour model at the values it is known by; and random port
// writes that never reach outside the adapter's memory.
//
// The light pen with no displayed characters (R1 = 0) would divide by a
// display time of 0: its column counts as 0.
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "machine/mem.h"
#include "machine/pic.h"
#include "video/font_8x14.h"
#include "video/font_8x8.h"
#include "video/vga_fixture.h"

namespace {

// The Hercules BIOS's 6845 registers 00h-09h for 80x25 text.
constexpr uint8_t kHercText6845[10] = {0x61, 0x50, 0x52, 0x0f, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0d};

class VgaOther : public VgaTest {
protected:
  void TearDown() override {
    CGA_Composite_Mode(0);  // the composite setting outlives the adapter
    CGA_Model(false);
    VgaTest::TearDown();
  }
  static void Crtc6845(uint8_t index, uint8_t val, Bitu base = 0x3d4) { Out(base, index), Out(base + 1, val); }
  static uint8_t Read6845(uint8_t index, Bitu base = 0x3d4) { return Out(base, index), In(base + 1); }
  // The four colours of a CGA_4_Table entry.
  static std::array<uint8_t, 4> Colours4(uint8_t pixels) {
    std::array<uint8_t, 4> c;
    std::memcpy(c.data(), &CGA_4_Table[pixels], 4);
    return c;
  }
};

struct CgaModeCase {
  uint8_t composite;  // 0 auto, 1 on, 2 off
  uint8_t mode_control;
  VGAModes type;
};

class CgaModeControl : public VgaOther, public ::testing::WithParamInterface<CgaModeCase> {};

TEST_P(CgaModeControl, PicksTheModeType) {
  const CgaModeCase& c = GetParam();
  Start(MCH_CGA);
  CGA_Composite_Mode(c.composite);
  Out(0x3d8, c.mode_control);
  EXPECT_EQ(c.type, vga.mode);
  EXPECT_EQ((c.mode_control & 0x08) ? 0 : 1, vga.attribute.disabled);
  EXPECT_EQ((c.mode_control & 0x20) != 0, vga.frame.blinking);
}

INSTANTIATE_TEST_SUITE_P(
    Cga, CgaModeControl,
    ::testing::Values(CgaModeCase{0, 0x1a, M_CGA16},  // 640 dots with colour burst: composite colour
                      CgaModeCase{0, 0x1e, M_TANDY2},  // burst off
                      CgaModeCase{0, 0x0a, M_TANDY4}, CgaModeCase{1, 0x0a, M_CGA16}, CgaModeCase{1, 0x1e, M_CGA16},
                      CgaModeCase{2, 0x1a, M_TANDY2}, CgaModeCase{0, 0x29, M_TANDY_TEXT},
                      CgaModeCase{0, 0x02, M_TANDY4}));  // video off

TEST_F(VgaOther, CgaCompositeSettingRepicksAGraphicsMode) {
  Start(MCH_CGA);
  Out(0x3d8, 0x0a);
  EXPECT_EQ(M_TANDY4, vga.mode);
  CGA_Composite_Mode(1);
  EXPECT_EQ(M_CGA16, vga.mode);
  CGA_Composite_Mode(2);
  EXPECT_EQ(M_TANDY4, vga.mode);
  Out(0x3d8, 0x29);
  CGA_Composite_Mode(1);
  EXPECT_EQ(M_TANDY_TEXT, vga.mode) << "text stays text";
}

TEST_F(VgaOther, CgaColourSelectFillsTheColourTables) {
  Start(MCH_CGA);
  Out(0x3d8, 0x0a);
  Out(0x3d9, 0x30);  // palette 1, high intensity, background 0
  EXPECT_EQ((std::array<uint8_t, 4>{0x00, 0x0b, 0x0d, 0x0f}), Colours4(0x1b));
  Out(0x3d9, 0x01);  // palette 0, background 1
  EXPECT_EQ((std::array<uint8_t, 4>{0x01, 0x02, 0x04, 0x06}), Colours4(0x1b));
  EXPECT_EQ(1, vga.attribute.overscan_color);
  Out(0x3d8, 0x0e);  // burst off: the third palette
  Out(0x3d9, 0x00);
  EXPECT_EQ((std::array<uint8_t, 4>{0x00, 0x03, 0x04, 0x07}), Colours4(0x1b));
  Out(0x3d8, 0x1e);  // 640 dots: black and the colour
  Out(0x3d9, 0x0e);
  EXPECT_EQ(0x0e0e0000u, CGA_2_Table[0x3]);
  EXPECT_EQ(0, vga.attribute.overscan_color);
}

// The border colour written in text mode is recorded and the overscan
// colour of the graphics mode before does not stay.
TEST_F(VgaOther, CgaTextColourSelectSetsTheBorder) {
  Start(MCH_CGA);
  Out(0x3d8, 0x0a);
  Out(0x3d9, 0x05);
  EXPECT_EQ(5, vga.attribute.overscan_color);
  Out(0x3d8, 0x29);
  Out(0x3d9, 0x03);
  EXPECT_EQ(3, vga.tandy.border_color);
  EXPECT_EQ(0, vga.attribute.overscan_color);
}

TEST_F(VgaOther, SetUpLoadsTheFontOfTheMachine) {
  for (MachineType m : {MCH_CGA, MCH_TANDY, MCH_PCJR, MCH_HERC}) {
    Start(m);
    const Bitu rows = m == MCH_HERC ? 14 : 8;
    const uint8_t* rom = m == MCH_HERC ? int10_font_14 : int10_font_08;
    for (Bitu c : {Bitu('A'), Bitu(0xdb)})
      EXPECT_EQ(0, std::memcmp(vga.frame.font + c * 32, rom + c * rows, rows)) << m << " " << c;
    EXPECT_EQ(vga.frame.font, vga.frame.font_table[1]);
    if (m == MCH_HERC) {
      EXPECT_EQ(0x0d, vga.crtc.underline_location);
      EXPECT_EQ(0x0a, vga.hercules.mode_control);
    }
    VgaTest::TearDown();
  }
}

TEST_F(VgaOther, Mc6845RegistersStoreAndReadBack) {
  Start(MCH_TANDY);
  Crtc6845(0x03, 0x5a);
  EXPECT_EQ(0x5a, Read6845(0x03)) << "Tandy: horizontal and vertical sync width";
  EXPECT_EQ(0x0a, vga.mc6845.horizontal_sync_width);
  EXPECT_EQ(0x05, vga.mc6845.vertical_sync_width);
  VgaTest::TearDown();

  Start(MCH_CGA);
  Crtc6845(0x03, 0x5a);
  EXPECT_EQ(0x0a, Read6845(0x03)) << "CGA: horizontal only";
  Crtc6845(0x0c, 0xff);
  Crtc6845(0x0d, 0x34);
  EXPECT_EQ(0x3f34u, vga.derived.start_address);
  EXPECT_EQ(0x3f, Read6845(0x0c));
  Crtc6845(0x0e, 0x12);
  Crtc6845(0x0f, 0x56);
  EXPECT_EQ(0x1256u, vga.derived.cursor_address);
  Crtc6845(0x0a, 0x2e);  // bits 5-6 = 01: no cursor
  EXPECT_EQ(0x2e, Read6845(0x0a));
  EXPECT_EQ(0x0e, vga.frame.cursor.sline);
  EXPECT_EQ(0, vga.frame.cursor.enabled);
  Crtc6845(0x0a, 0x06);
  EXPECT_EQ(1, vga.frame.cursor.enabled);
  Crtc6845(0x09, 0xe7);
  EXPECT_EQ(0x07, Read6845(0x09));
  for (uint8_t unused : {0x08, 0x12, 0x1f, 0xff}) EXPECT_EQ(0xff, Read6845(unused)) << int(unused);
  Out(0x3d4, 0xa5);
  EXPECT_EQ(0xa5, In(0x3d4)) << "the index reads back as written";
  EXPECT_EQ(0xa5, In(0x3d0)) << "every pair of 3D0h-3D7h";
}

TEST_F(VgaOther, TandyPageRegisterPicksPagesAndInterleave) {
  Start(MCH_TANDY);
  Out(0x3df, 0xc9);
  const VGA_Tandy& t = vga.tandy;
  EXPECT_EQ(3, t.line_mask);
  EXPECT_EQ(0, t.draw_bank);
  EXPECT_EQ(1, t.mem_bank);
  EXPECT_EQ(MemBase + 0x80000, t.draw_base);
  // CPU page 1 of 16 KB at 84000h, mirrored over B8000h-BFFFFh.
  mem_writeb(0xb8010, 0x5a);
  EXPECT_EQ(0x5a, phys_readb(0x84010));
  EXPECT_EQ(0x5a, mem_readb(0xbc010));
  // Page register F6h (mode 09h): 32 KB from page 6, four banks.
  Out(0x3df, 0xf6);
  EXPECT_EQ(6, t.draw_bank);
  EXPECT_EQ(6, t.mem_bank);
  mem_writeb(0xbc010, 0xa5);
  EXPECT_EQ(0xa5, phys_readb(0x9c010));
  // Extended RAM: the adapter's own buffer, not interleaved.
  Out(0x3da, 0x05);
  Out(0x3de, 0x01);
  EXPECT_EQ(vga.memory.linear, t.draw_base);
  EXPECT_EQ(0, t.line_mask);
  EXPECT_EQ(~Bitu(0), t.addr_mask);
}

TEST_F(VgaOther, TandyGateArrayPicksModesAndPalette) {
  Start(MCH_TANDY);
  SetOtherMode(0x08);
  EXPECT_EQ(M_TANDY16, vga.mode);
  SetOtherMode(0x04);
  EXPECT_EQ(M_TANDY4, vga.mode);
  EXPECT_EQ((std::array<uint8_t, 4>{0x00, 0x0b, 0x0d, 0x0f}), Colours4(0x1b));
  Out(0x3da, 0x1b);  // palette register 0Bh
  Out(0x3de, 0x02);
  EXPECT_EQ((std::array<uint8_t, 4>{0x00, 0x02, 0x0d, 0x0f}), Colours4(0x1b));
  Out(0x3da, 0x01);  // palette mask 07h: colours 8-15 fold onto 0-7
  Out(0x3de, 0x07);
  EXPECT_EQ((std::array<uint8_t, 4>{0x00, 0x03, 0x05, 0x07}), Colours4(0x1b));
  Out(0x3da, 0x00);  // the PCjr's mode control register: not on a Tandy
  Out(0x3de, 0x1b);
  EXPECT_EQ(M_TANDY4, vga.mode);
}

TEST_F(VgaOther, PcjrFlipFlopAlternatesIndexAndData) {
  Start(MCH_PCJR);
  EXPECT_EQ(MemBase + 0x1c000, vga.tandy.draw_base);
  mem_writeb(0xb8004, 0x77);
  EXPECT_EQ(0x77, phys_readb(0x1c004)) << "page 7 at B8000h";
  In(0x3da);
  Out(0x3da, 0x03);
  Out(0x3da, 0x10);
  EXPECT_EQ(0x10, vga.tandy.gfx_control);
  Out(0x3da, 0x02);
  EXPECT_EQ(0x02, vga.tandy.reg_index) << "the third write is an index again";
  In(0x3da);  // a read resets the flip-flop
  Out(0x3da, 0x02);
  Out(0x3da, 0x05);
  EXPECT_EQ(0x05, vga.tandy.border_color);
  // Palette indexes blank the screen until the next index without bit 4.
  Out(0x3da, 0x14);
  EXPECT_EQ(2, vga.attribute.disabled & 2);
  Out(0x3da, 0x09);
  Out(0x3da, 0x00);
  EXPECT_EQ(0, vga.attribute.disabled & 2);
  EXPECT_EQ(0x09, vga.attribute.palette[4]);
  Out(0x3df, 0xf6);  // pages 6 and 7 for the 32 KB modes
  EXPECT_EQ(MemBase + 0x18000, vga.tandy.draw_base);
  EXPECT_EQ(MemBase + 0x18000, vga.tandy.mem_base);
  SetOtherMode(0x09);
  EXPECT_EQ(M_TANDY16, vga.mode);
}

TEST_F(VgaOther, HerculesModeControlNeedsTheEnableBits) {
  Start(MCH_HERC);
  Out(0x3b8, 0x28);
  EXPECT_EQ(M_HERC_TEXT, vga.mode);
  Out(0x3b8, 0x82);
  EXPECT_EQ(M_HERC_TEXT, vga.mode) << "graphics not allowed";
  EXPECT_EQ(vga.memory.linear, vga.tandy.draw_base) << "nor the second page";
  EXPECT_EQ(0x00, vga.hercules.mode_control & 0x82);
  Out(0x3bf, 0x03);
  Out(0x3b8, 0x82);
  EXPECT_EQ(M_HERC_GFX, vga.mode);
  EXPECT_EQ(vga.memory.linear + 0x8000, vga.tandy.draw_base);
  mem_writeb(0xb8000, 0x81);  // the second page through the 64 KB window
  EXPECT_EQ(0x81, vga.memory.linear[0x8000]);
  Out(0x3b8, 0x20);
  EXPECT_EQ(M_HERC_TEXT, vga.mode);
  EXPECT_EQ(vga.memory.linear, vga.tandy.draw_base);
  EXPECT_TRUE(vga.frame.blinking);
}

TEST_F(VgaOther, HerculesStatusFollowsTheRetrace) {
  Start(MCH_HERC);
  for (uint8_t i = 0; i < 10; i++) Crtc6845(i, kHercText6845[i], 0x3b4);
  Out(0x3b8, 0x28);
  RunMs(100);
  const VGA_Frame& f = vga.frame;
  ASSERT_GT(f.vr_end, f.vr_start);
  // Frame start: display, not in vertical retrace.
  while (PIC_FullIndex() - f.frame_start > 0.01) RunMs(0.01);
  EXPECT_EQ(0x80, In(0x3ba) & 0x80);
  while (PIC_FullIndex() - f.frame_start < f.vr_start + 0.01) RunMs(0.01);
  EXPECT_EQ(0x72, In(0x3ba) & 0xfe) << "in vertical retrace";
}

TEST_F(VgaOther, LightPenLatchesOncePerClear) {
  Start(MCH_CGA);
  SetOtherMode(0x04);
  RunFrames(1);
  RunMs(5.3);
  Out(0x3dc, 0);
  const uint16_t first = uint16_t(Read6845(0x10) << 8 | Read6845(0x11));
  const VGA_Frame& f = vga.frame;
  const double t = PIC_FullIndex() - f.frame_start;
  const Bitu half_row = f.row_advance / 2;
  const Bitu want = (Bitu(t / f.h_total) >> 1) * half_row + Bitu(std::fmod(t, f.h_total) / f.hd_end * half_row);
  EXPECT_NEAR(double(want & 0xffff), double(first), 1.0);
  RunMs(2);
  Out(0x3dc, 0);
  EXPECT_EQ(first, uint16_t(Read6845(0x10) << 8 | Read6845(0x11))) << "taken only once";
  Out(0x3db, 0);
  Out(0x3dc, 0);
  EXPECT_NE(first, uint16_t(Read6845(0x10) << 8 | Read6845(0x11)));
}

// No displayed characters: the position in the line counts as 0, the line
// still counts.
TEST_F(VgaOther, LightPenWithoutDisplayedCharacters) {
  Start(MCH_CGA);
  SetOtherMode(0x04);
  Crtc6845(0x01, 0x00);
  RunMs(100);
  ASSERT_EQ(0.0, vga.frame.hd_end);
  RunMs(3.1);
  Out(0x3db, 0);
  Out(0x3dc, 0);
  const VGA_Frame& f = vga.frame;
  const Bitu line = Bitu((PIC_FullIndex() - f.frame_start) / f.h_total);
  EXPECT_EQ(((line >> 1) * (f.row_advance >> 1)) & 0xffff, Bitu(Read6845(0x10) << 8 | Read6845(0x11)));
}

// The composite model's known values: the early card, hue 0.
TEST_F(VgaOther, CompositeColoursAtKnownValues) {
  Start(MCH_CGA);
  update_cga16_color({false, 0.0, 0x0f, 0x1a});
  EXPECT_EQ((std::array<uint8_t, 3>{0, 0, 0}), render.pal[0x70]) << "no pixel set";
  EXPECT_EQ((std::array<uint8_t, 3>{255, 252, 255}), render.pal[0x7f]) << "colour 15 throughout";
  update_cga16_color({false, 0.0, 0x0f, 0x1e});
  EXPECT_EQ((std::array<uint8_t, 3>{119, 115, 122}), render.pal[0x75]) << "burst off: grey";
}

// The colours are those of the inputs of the call, whatever came before:
// back at hue 0 after hue 5, and with the colour burst off after on.
TEST_F(VgaOther, CompositeColoursAreThoseOfTheirInputs) {
  Start(MCH_CGA);
  auto composite_entries = [&] {
    std::vector<std::array<uint8_t, 3>> entries(render.pal.begin() + 0x30, render.pal.end());
    return entries;
  };
  update_cga16_color({false, 0.0, 0x0f, 0x1a});
  const auto hue0 = composite_entries();
  update_cga16_color({false, 5.0, 0x0f, 0x1a});
  const auto hue5 = composite_entries();
  EXPECT_NE(hue0, hue5);
  update_cga16_color({false, 0.0, 0x0f, 0x1a});
  EXPECT_EQ((std::array<uint8_t, 3>{255, 252, 255}), render.pal[0x7f]);
  EXPECT_EQ(hue0, composite_entries());
  update_cga16_color({false, 0.0, 0x0f, 0x1e});
  EXPECT_EQ((std::array<uint8_t, 3>{119, 115, 122}), render.pal[0x75]) << "burst off: grey";
  update_cga16_color({true, 5.0, 0x0f, 0x1a});
  EXPECT_NE(hue5, composite_entries()) << "the late card";
  update_cga16_color({false, 5.0, 0x0f, 0x1a});
  EXPECT_EQ(hue5, composite_entries());
  // In 320-dot mode the palette bit picks the colours.
  update_cga16_color({false, 5.0, 0x0f, 0x0a});
  const auto palette0 = composite_entries();
  update_cga16_color({false, 5.0, 0x2f, 0x0a});
  EXPECT_NE(palette0, composite_entries()) << "colour select bit 5";
}

TEST_F(VgaOther, CompositeColoursFollowTheColourSelectInCompositeMode) {
  Start(MCH_CGA);
  Out(0x3d8, 0x1a);
  ASSERT_EQ(M_CGA16, vga.mode);
  Out(0x3d9, 0x0f);
  const auto white = render.pal[0x7f];
  Out(0x3d9, 0x09);  // foreground light blue
  EXPECT_NE(white, render.pal[0x7f]);
  CGA_Model(true);
  const auto late = render.pal[0x7f];
  CGA_Model(false);
  EXPECT_NE(late, render.pal[0x7f]) << "the card model changes the colours";
}

// Random writes to every adapter port with frames between, and guest
// writes over the video window: what the registers say never makes the
// drawers or the page handlers reach outside the adapter's and the guest's
// memory (the sanitizer build checks it), and every line handed over has
// the width announced.
TEST_F(VgaOther, RandomPortWritesStayInsideTheAdapter) {
  for (MachineType m : {MCH_HERC, MCH_CGA, MCH_TANDY, MCH_PCJR}) {
    SCOPED_TRACE(m);
    Start(m);
    std::mt19937 rng(1234 + m);
    const Bitu base = m == MCH_HERC ? 0x3b0 : 0x3d0;
    for (int round = 0; round < 40; round++) {
      for (int i = 0; i < 60; i++) {
        const uint8_t val = (rng() & 3) == 0 ? 0xff : uint8_t(rng());
        switch (rng() % 4) {
          case 0:
          case 1:  // the 6845, often at the extremes
            Out(base + 4, uint8_t(rng() % 20));
            Out(base + 5, val);
            break;
          case 2:  // the gate array
            if (m == MCH_PCJR) {
              In(0x3da);
              Out(0x3da, uint8_t(rng() % 0x20));
              Out(0x3da, val);
            } else if (m == MCH_TANDY) {
              Out(0x3da, uint8_t(rng() % 0x20));
              Out(0x3de, val);
            }
            break;
          default: Out(base + 8 + rng() % 8, val); break;
        }
      }
      CGA_Composite_Mode(uint8_t(rng() % 3));
      for (int k = 0; k < 32; k++) mem_writeb(PhysAddr(0xa0000 + rng() % 0x20000), uint8_t(rng()));
      RunMs(double(20 + rng() % 60));
    }
    // A mode set afterwards shows whole frames again.
    if (m == MCH_HERC) {
      for (uint8_t i = 0; i < 10; i++) Crtc6845(i, kHercText6845[i], 0x3b4);
      Out(0x3b8, 0x28);
      RunMs(60);
    } else {
      CGA_Composite_Mode(0);
      SetOtherMode(m == MCH_CGA ? 0x04 : 0x09);
    }
    RunFrames(2);
    ASSERT_FALSE(render.last_frame.empty());
    for (auto const& line : render.last_frame) EXPECT_EQ(render.line_bytes(), line.size());
    VgaTest::TearDown();
  }
}

}  // namespace
