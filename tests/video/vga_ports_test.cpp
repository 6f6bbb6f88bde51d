// The sequencer, graphics controller, CRT controller, misc output and the
// status registers through their ports: what each index stores, what reads
// back, which writes re-time the frame (and after how long), which re-pick
// the mode type or the page handlers.
#include <cmath>

#include "machine/mem.h"
#include "machine/pic.h"
#include "video/vga_fixture.h"

namespace {

class VgaPorts : public VgaTest {
protected:
  void SetUp() override {
    Start();
    SetMode(kMode13);
    Crtc(0x11, 0x0e);  // unprotect 00h-07h
    RunMs(60);
  }
  // Whether a re-timing is queued and when it runs (ms from now, 0: none).
  double RetimeDelay() {
    if (!vga.frame.resize_pending) return 0;
    for (int ms = 1; ms <= 200; ms++) {
      RunMs(1);
      if (!vga.frame.resize_pending) return ms;
    }
    return -1;
  }
};

struct RegCase {
  uint8_t index, value, readback;
  int retime_ms;  // 0: none; else the delay within a millisecond
};

class CrtcIndex : public VgaPorts, public ::testing::WithParamInterface<RegCase> {};

TEST_P(CrtcIndex, StoresReadsBackAndRetimes) {
  const RegCase& c = GetParam();
  Crtc(c.index, c.value);
  EXPECT_EQ(c.readback, ReadCrtc(c.index));
  EXPECT_NEAR(c.retime_ms, RetimeDelay(), 1.0);
}

// Values differ from mode 13h's in the bits named.
INSTANTIATE_TEST_SUITE_P(
    Vga, CrtcIndex,
    ::testing::Values(RegCase{0x00, 0x60, 0x60, 0}, RegCase{0x01, 0x4e, 0x4e, 50}, RegCase{0x02, 0x51, 0x51, 0},
                      RegCase{0x03, 0x83, 0x83, 0}, RegCase{0x04, 0x55, 0x55, 0}, RegCase{0x05, 0x81, 0x81, 0},
                      RegCase{0x06, 0xbe, 0xbe, 50},
                      RegCase{0x07, 0x1e, 0x1e, 0},   // bit 0: outside the re-timing mask D6h
                      RegCase{0x07, 0x1d, 0x1d, 50},  // bit 1: display end bit 8
                      RegCase{0x08, 0x25, 0x25, 0},
                      RegCase{0x09, 0x43, 0x43, 0},   // plain VGA graphics: rows at once, no re-timing
                      RegCase{0x09, 0x61, 0x61, 50},  // bit 5: blank start bit 9
                      RegCase{0x0a, 0x2d, 0x2d, 0}, RegCase{0x0c, 0x12, 0x12, 0}, RegCase{0x0f, 0x34, 0x34, 0},
                      RegCase{0x10, 0x9d, 0x9d, 0}, RegCase{0x12, 0x80, 0x80, 50}, RegCase{0x13, 0x50, 0x50, 0},
                      RegCase{0x14, 0x00, 0x00, 0}, RegCase{0x15, 0x97, 0x97, 50}, RegCase{0x16, 0xba, 0xba, 50},
                      RegCase{0x17, 0xa1, 0xa1, 0}, RegCase{0x18, 0x7f, 0x7f, 0},
                      RegCase{0x19, 0x55, 0x00, 0},   // no chipset: ignored, reads 0
                      RegCase{0x3a, 0x55, 0x00, 0}));

TEST_F(VgaPorts, ProtectKeepsTheTimingRegistersButNotTheLineCompareBit) {
  Crtc(0x11, 0x8e);
  Crtc(0x01, 0x20);
  Crtc(0x06, 0x20);
  Crtc(0x07, 0x1f & ~0x10);  // line compare bit 8 off
  EXPECT_EQ(0x4f, ReadCrtc(0x01));
  EXPECT_EQ(0xbf, ReadCrtc(0x06));
  EXPECT_EQ(0x1f, ReadCrtc(0x07));
  EXPECT_EQ(0x2ffu, vga.derived.line_compare);  // bit 9 from CR09
  EXPECT_FALSE(vga.frame.resize_pending);
  Crtc(0x08, 0x03);  // 08h and up are not protected
  EXPECT_EQ(0x03, ReadCrtc(0x08));
}

TEST_F(VgaPorts, DerivedValuesFollowTheirRegisters) {
  Crtc(0x0c, 0x12);
  Crtc(0x0d, 0x34);
  Crtc(0x0e, 0x05);
  Crtc(0x0f, 0x06);
  Crtc(0x13, 0x30);
  Crtc(0x18, 0x44);
  Crtc(0x09, 0x41 | 0x40);  // line compare bit 9
  Crtc(0x08, 0x45);
  EXPECT_EQ(0x1234u, vga.derived.start_address);
  EXPECT_EQ(0x0506u, vga.derived.cursor_address);
  EXPECT_EQ(0x30u, vga.derived.row_offset);
  EXPECT_EQ(0x30u * 8, vga.frame.row_advance);
  EXPECT_EQ(0x344u, vga.derived.line_compare);
  EXPECT_EQ(5, vga.derived.row_scan_skip);
  EXPECT_EQ(2, vga.derived.byte_pan);
  Crtc(0x17, 0xa2);  // row scan counter bit 0 as address bit 13: CGA interleave
  EXPECT_EQ(1, vga.tandy.line_mask);
  EXPECT_EQ(13, vga.tandy.line_shift);
  EXPECT_EQ(0x1fffu, vga.tandy.addr_mask);
}

TEST_F(VgaPorts, SequencerRegisters) {
  Seq(0x02, 0xf5);
  EXPECT_EQ(0x05, ReadSeq(0x02));
  EXPECT_EQ(0x00ff00ffu, vga.derived.plane_mask32);
  EXPECT_EQ(0xff00ff00u, vga.derived.plane_mask32_not);
  Seq(0x03, 0x36);  // blocks: A 2 + 8 KB, B 1 + 8 KB
  EXPECT_EQ(vga.frame.font + 2 * 16384 + 8192, vga.frame.font_table[0]);
  EXPECT_EQ(vga.frame.font + 1 * 16384 + 8192, vga.frame.font_table[1]);
  Seq(0x04, 0x06);
  EXPECT_FALSE(vga.derived.chain4);
  Seq(0x05, 0x12);
  EXPECT_EQ(0, ReadSeq(0x05));
}

TEST_F(VgaPorts, ScreenOffBlanksWithoutRetiming) {
  Seq(0x01, 0x21);
  EXPECT_EQ(2, vga.attribute.disabled & 2);
  EXPECT_EQ(0, RetimeDelay());
  Seq(0x01, 0x01);
  EXPECT_EQ(0, vga.attribute.disabled & 2);
  Seq(0x01, 0x09);  // half dot clock
  EXPECT_NEAR(50, RetimeDelay(), 1.0);
}

TEST_F(VgaPorts, GraphicsControllerRegisters) {
  Out(0x3ce, 0x15);
  EXPECT_EQ(0x05, In(0x3ce));
  struct { uint8_t index, value, readback; } cases[] = {
      {0x00, 0xf5, 0x05}, {0x01, 0xfa, 0x0a}, {0x02, 0x37, 0x07}, {0x03, 0xdd, 0xdd},
      {0x04, 0x07, 0x03}, {0x07, 0xfe, 0x0e}, {0x08, 0x81, 0x81},
  };
  for (auto const& c : cases) {
    Gfx(c.index, c.value);
    EXPECT_EQ(c.readback, ReadGfx(c.index)) << int(c.index);
  }
  const VGA_Derived& d = vga.derived;
  EXPECT_EQ(0x00ff00ffu, d.set_reset32);
  EXPECT_EQ(0xff00ff00u, d.enable_set_reset32);
  EXPECT_EQ(0x00ff00ffu, d.enable_set_reset32_not);
  EXPECT_EQ(0u, d.set_reset_enabled32);
  EXPECT_EQ(7, d.compare_colour);
  EXPECT_EQ(5, d.rotate_count);
  EXPECT_EQ(3, d.alu_function);
  EXPECT_EQ(3, d.read_plane);
  EXPECT_EQ(0x0e, d.compare_mask);
  EXPECT_EQ(0x81818181u, d.bit_mask32);
  Gfx(0x05, 0x4b);
  EXPECT_EQ(3, d.write_mode);
  EXPECT_EQ(1, d.read_mode);
  Gfx(0x09, 0x12);
  EXPECT_EQ(0, ReadGfx(0x09));
}

TEST_F(VgaPorts, MemoryMapBitsRedetectOddEvenOnlyRemaps) {
  // Graphics off (bit 0) and odd/even (bit 1): handlers rebuilt, the mode
  // type stays.
  mem_writeb(0xa0000, 0x77);
  Gfx(0x06, 0x07);
  EXPECT_EQ(M_VGA, vga.mode);
  EXPECT_EQ(0x77, mem_readb(0xa0000));
  // Map B8000h-BFFFFh only: A0000h reads as no memory, the CGA mode type
  // follows from bits 2-3 = 11b.
  Gfx(0x05, 0x00);
  Gfx(0x06, 0x0d);
  EXPECT_EQ(M_CGA2, vga.mode);
  EXPECT_EQ(0xff, mem_readb(0xa0000));
  EXPECT_EQ(0x77, mem_readb(0xb8000));
}

TEST_F(VgaPorts, MiscOutputMovesTheCrtc) {
  Out(0x3c2, 0x62);  // mono addresses
  Out(0x3b4, 0x13);
  EXPECT_EQ(0x13, In(0x3b4));
  EXPECT_EQ(0x28, In(0x3b5));
  EXPECT_EQ(0xff, In(0x3d5));
  EXPECT_EQ(0xff, In(0x3da));
  EXPECT_EQ(0x04, In(0x3ba) & 0x04);
  EXPECT_EQ(0x62, In(0x3cc));
  Out(0x3c2, 0x63);
  EXPECT_EQ(0xff, In(0x3b5));
  EXPECT_EQ(0x13, In(0x3d4));
  EXPECT_EQ(0x00, In(0x3ca));
}

TEST_F(VgaPorts, StatusOneResetsTheFlipFlopAndFollowsTheBeam) {
  In(0x3da);
  Out(0x3c0, 0x30);  // index phase: the next write would be data
  EXPECT_TRUE(vga.attr_flipflop);
  EXPECT_EQ(0x04, In(0x3da) & 0x04);
  EXPECT_FALSE(vga.attr_flipflop);
  // Sample the frame: retrace within the vertical retrace lines, display
  // enable off past the display end.
  const VGA_Frame& f = vga.frame;
  int in_retrace = 0, blanked = 0, samples = 0;
  for (int i = 0; i < 2000; i++) {
    Time().AdvanceCycles(25);
    const double t = PIC_FullIndex() - f.frame_start;
    const uint8_t s = In(0x3da);
    EXPECT_EQ(0x04, s & 0x04);
    const bool retrace = t >= f.vr_start && t <= f.vr_end;
    EXPECT_EQ(retrace, (s & 0x08) != 0) << t;
    if (t >= f.vd_end) {
      EXPECT_EQ(0x01, s & 0x01) << t;
    }
    in_retrace += retrace;
    blanked += s & 1;
    samples++;
  }
  EXPECT_GT(in_retrace, 0);
  EXPECT_GT(blanked, 0);
  EXPECT_LT(blanked, samples);
}

TEST_F(VgaPorts, StatusZero) {
  EXPECT_EQ(0x70, In(0x3c2));
  vga.frame.vretrace_irq_pending = true;
  EXPECT_EQ(0xf0, In(0x3c2));
  Crtc(0x11, 0x0e & ~0x10);  // clears the pending interrupt
  EXPECT_EQ(0x70, In(0x3c2));
}

class EgaPorts : public VgaTest {};

TEST_F(EgaPorts, FourIndexDataPairsAndWriteOnlyRegisters) {
  Start(MCH_EGA);
  Out(0x3c2, 0xa3);
  for (Bitu port : {0x3d0, 0x3d2, 0x3d4, 0x3d6}) {
    Out(port, 0x13);
    Out(port + 1, uint8_t(port));
    EXPECT_EQ(uint8_t(port), vga.crtc.offset) << std::hex << port;
  }
  Seq(0x02, 0x03);
  EXPECT_EQ(0x03, vga.sequencer.map_mask);
  EXPECT_EQ(0xff, In(0x3c5));  // no read handlers on the EGA
  EXPECT_EQ(0xff, In(0x3cf));
  EXPECT_EQ(0x10, In(0x3c8));
  EXPECT_EQ(0x1f, In(0x3c2));
  Out(0x3c1, 0x14);  // 3C1h is a second write port
  Out(0x3c1, 0x3f);
  EXPECT_EQ(0, vga.attribute.color_select);
}

}  // namespace
