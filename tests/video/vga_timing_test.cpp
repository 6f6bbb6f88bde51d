// Frame timing from the CRTC and clock registers: size, format, doubling,
// refresh rate and aspect of the standard modes, and when the render front
// hears of a change.
#include <cmath>

#include "machine/pic.h"
#include "video/vga_fixture.h"

namespace {

class VgaTiming : public VgaTest {};

struct ModeCase {
  const char* name;
  const ModeRegisters* regs;
  SVGACards card;
  Bitu width, height, bpp;
  bool double_width, double_height;
  double fps, ratio;
};

class StandardModes : public VgaTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StandardModes, SizeRateAndAspect) {
  const ModeCase& c = GetParam();
  Start(MCH_VGA, c.card);
  SetMode(*c.regs);
  ASSERT_FALSE(render.sizes.empty());
  const RecordedSize& s = render.sizes.back();
  EXPECT_EQ(c.width, s.width);
  EXPECT_EQ(c.height, s.height);
  EXPECT_EQ(c.bpp, s.bpp);
  EXPECT_EQ(c.double_width, s.double_width);
  EXPECT_EQ(c.double_height, s.double_height);
  EXPECT_NEAR(c.fps, s.fps, 0.01);
  EXPECT_NEAR(c.ratio, s.ratio, 0.0001);
  // The frame period follows the rate.
  EXPECT_NEAR(1000.0 / c.fps, vga.frame.v_total, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Vga, StandardModes,
    ::testing::Values(
        // 9-dot text at 28.322 MHz: 720x400, 400-line polarity 1.2, 9/8 wider.
        ModeCase{"text03", &kMode03, SVGA_None, 720, 400, 16, false, false, 70.087, 1.2 * 1.125},
        ModeCase{"text03_s3", &kMode03, SVGA_S3Trio, 640, 400, 8, false, false, 70.087, 1.2},
        ModeCase{"planar12", &kMode12, SVGA_None, 640, 480, 16, false, false, 59.94, 1.0},
        ModeCase{"planar12_s3", &kMode12, SVGA_S3Trio, 640, 480, 8, false, false, 59.94, 1.0},
        // Plain VGA draws 400 lines, two per memory row; a chipset halves
        // the height and doubles it back.
        ModeCase{"vga13", &kMode13, SVGA_None, 320, 400, 16, true, false, 70.086, 1.2},
        ModeCase{"vga13_s3", &kMode13, SVGA_S3Trio, 320, 200, 8, true, true, 70.086, 1.2}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(VgaTiming, UnchangedRegistersDoNotTellTheRenderFront) {
  Start();
  SetMode(kMode13);
  const size_t calls = render.sizes.size();
  const double period = vga.frame.v_total;
  VGA_StartResize(0);  // re-times at once
  EXPECT_EQ(calls, render.sizes.size());
  EXPECT_EQ(period, vga.frame.v_total);
  EXPECT_FALSE(vga.frame.resize_pending);
}

TEST_F(VgaTiming, ManyRequestsGiveOneRetimingAfterTheFirstDelay) {
  Start();
  SetMode(kMode13);
  Crtc(0x11, 0x0e);  // unprotect 00h-07h
  const size_t calls = render.sizes.size();
  Crtc(0x01, 0x3f);  // narrower: 256 pixels
  RunMs(30);
  Crtc(0x01, 0x37);
  Crtc(0x01, 0x2f);  // 192 pixels
  RunMs(19);
  EXPECT_EQ(calls, render.sizes.size()) << "nothing before the first request's 50 ms";
  RunMs(2);
  ASSERT_EQ(calls + 1, render.sizes.size());
  EXPECT_EQ(192u, render.sizes.back().width);
  RunMs(100);
  EXPECT_EQ(calls + 1, render.sizes.size());
}

TEST_F(VgaTiming, SmallDisplayEndChangesWaitLonger) {
  Start();
  SetMode(kMode13);
  for (int change : {1, 2, 3}) {
    SCOPED_TRACE(change);
    const size_t calls = render.sizes.size();
    Crtc(0x12, uint8_t(0x8f - change));
    RunMs(60);
    const bool after_50 = render.sizes.size() > calls;
    RunMs(100);
    EXPECT_EQ(change == 3, after_50);
    ASSERT_EQ(calls + 1, render.sizes.size());
    EXPECT_EQ(400u - change, render.sizes.back().height);
    Crtc(0x12, 0x8f);
    RunMs(200);
  }
  // Writing the current value changes nothing.
  const size_t calls = render.sizes.size();
  Crtc(0x12, 0x8f);
  EXPECT_FALSE(vga.frame.resize_pending);
  RunMs(200);
  EXPECT_EQ(calls, render.sizes.size());
}

TEST_F(VgaTiming, ZeroBlankStartTakesTheEndRegisterItself) {
  Start();
  SetMode(kMode13);
  // Blank start 0, end 20: the end plus one lines of the frame top are blanked.
  Crtc(0x11, 0x0e);
  Crtc(0x07, 0x1f & ~0x08);
  Crtc(0x09, 0x41 & ~0x20);
  Crtc(0x15, 0x00);
  Crtc(0x16, 0x14);
  RunMs(60);
  EXPECT_EQ(0x15u, vga.frame.vblank_skip);
  EXPECT_EQ(400u - 0x15, render.sizes.back().height);
}

TEST_F(VgaTiming, TinyTotalsKeepASaneFramePeriod) {
  Start();
  SetMode(kMode13);
  for (uint8_t i = 0; i <= 0x18; i++) Crtc(i, 0);
  RunMs(60);
  EXPECT_GE(vga.frame.v_total, VGA_MIN_FRAME_PERIOD);
  // A few ms of emulated time run few frame events.
  const int completed = render.completed, aborted = render.aborted, starts = render.starts;
  RunMs(40);
  EXPECT_LE(render.starts - starts, 11);
  EXPECT_LE((render.completed - completed) + (render.aborted - aborted), 11);
}

TEST_F(VgaTiming, LargeOutputsHaveSquarePixels) {
  Start(MCH_VGA, SVGA_S3Trio);
  SetMode(kMode12);
  Out(0x3c2, (kMode12.misc & 0x3f) | 0x40);  // 400-line polarity
  VGA_StartResize(0);
  EXPECT_EQ(1.0, render.sizes.back().ratio);
}

}  // namespace
