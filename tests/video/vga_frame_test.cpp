// The frame events: when start address and panning take effect, the split
// screen, blank lines, the retrace interrupt, the preset row scan, and
// frames that end early.
#include <cstring>
#include <utility>
#include <vector>

#include "machine/mem.h"
#include "machine/pic.h"
#include "support/test_board.h"
#include "video/vga_fixture.h"

namespace {

// What the frame code asks the drawer for: (address, line in row) per line.
std::vector<std::pair<Bitu, Bitu>> probe_calls;

uint8_t* probe_drawer(Bitu address, Bitu line) {
  probe_calls.emplace_back(address, line);
  return TempLine;
}

class VgaFrame : public VgaTest {
protected:
  void TearDown() override {
    probe_calls.clear();
    VgaTest::TearDown();
  }
  // Lets pending re-timings run, replaces the mode's drawer and runs to the
  // start of the next frame.
  void Probe() {
    RunMs(60);
    VGA_LineDrawer = probe_drawer;
    RunToFrameStart();
    probe_calls.clear();
  }
  void RunToFrameStart() {
    const double start = vga.frame.frame_start;
    for (int i = 0; i < 20000 && vga.frame.frame_start == start; i++) Time().AdvanceCycles(10);
  }
  // The calls of one whole frame from its start.
  std::vector<std::pair<Bitu, Bitu>> OneFrame() {
    probe_calls.clear();
    RunToFrameStart();
    return std::move(probe_calls);
  }
  double Now() const { return PIC_FullIndex(); }
};

TEST_F(VgaFrame, StartAddressShowsAtTheNextFrameOnVga) {
  Start();
  SetMode(kMode13);
  Probe();
  RunMs(5);  // mid-frame
  Crtc(0x0c, 0x01);
  Crtc(0x0d, 0x00);
  auto frame = OneFrame();  // the rest of this frame keeps the old start
  ASSERT_GT(frame.size(), 100u);
  EXPECT_EQ(199u * 320, frame.back().first);
  frame = OneFrame();
  ASSERT_EQ(400u, frame.size());
  EXPECT_EQ(0x100u * 4, frame[0].first);
  EXPECT_EQ(0x100u * 4 + 320, frame[2].first) << "two lines per memory row";
}

TEST_F(VgaFrame, StartAddressLatchesAtRetraceStart) {
  Start();
  SetMode(kMode13);
  RunToFrameStart();
  const double frame_start = Now();
  Crtc(0x0c, 0x02);
  while (vga.derived.latched_start != 0x200) Time().AdvanceCycles(1);
  EXPECT_NEAR(vga.frame.vr_start, Now() - frame_start, 0.001);
}

TEST_F(VgaFrame, EgaPanningShowsAtOnceVgaPanningAtTheNextFrame) {
  for (MachineType m : {MCH_EGA, MCH_VGA}) {
    SCOPED_TRACE(m);
    Start(m);
    SetMode(m == MCH_EGA ? kMode10 : kMode12);
    Probe();
    RunMs(3);
    Attr(0x13, 0x03);
    EnableDisplay();
    auto frame = OneFrame();  // the rest of this frame
    ASSERT_GT(frame.size(), 100u);
    EXPECT_EQ(m == MCH_EGA ? 3u : 0u, frame.back().first % 640) << "the lines after the write";
    frame = OneFrame();
    EXPECT_EQ(3u, frame[0].first);
    TearDown();
  }
}

TEST_F(VgaFrame, SplitScreenRestartsAtAddressZero) {
  Start();
  SetMode(kMode13);
  Crtc(0x0c, 0x10);   // the upper part starts at 1000h words
  SetLineCompare(99);  // split after line 99 + 1
  Probe();
  auto frame = OneFrame();
  frame = OneFrame();
  ASSERT_EQ(400u, frame.size());
  EXPECT_EQ(0x1000u * 4, frame[0].first);
  EXPECT_EQ(0x1000u * 4 + 49 * 320, frame[99].first);
  EXPECT_EQ(0u, frame[100].first);
  EXPECT_EQ(0u, frame[100].second);
  EXPECT_EQ(320u, frame[102].first);
}

TEST_F(VgaFrame, SplitDropsPanningWithPanningModeSet) {
  Start();
  SetMode(kMode12);
  Attr(0x13, 0x02);
  SetLineCompare(199);
  EnableDisplay();
  Probe();
  auto frame = OneFrame();
  frame = OneFrame();
  EXPECT_EQ(2u, frame[200].first) << "the split keeps the panning";
  Attr(0x10, 0x21);
  EnableDisplay();
  frame = OneFrame();
  frame = OneFrame();
  ASSERT_EQ(480u, frame.size());
  EXPECT_EQ(2u, frame[0].first);
  EXPECT_EQ(0u, frame[200].first);
}

TEST_F(VgaFrame, LineCompareZeroOnS3SplitsAtTheTop) {
  Start(MCH_VGA, SVGA_S3Trio);
  SetMode(kMode13);
  Crtc(0x0c, 0x10);
  SetLineCompare(0);
  Probe();
  auto frame = OneFrame();
  frame = OneFrame();
  ASSERT_EQ(200u, frame.size());
  EXPECT_EQ(0u, frame[0].first);
}

TEST_F(VgaFrame, PresetRowScanPastTheRowHeightWraps) {
  Start();
  SetMode(kMode03);
  Crtc(0x08, 0x1f);  // row 31 of 16-line rows
  Probe();
  auto frame = OneFrame();
  ASSERT_EQ(400u, frame.size());
  EXPECT_EQ(31u, frame[0].second);
  EXPECT_EQ(0u, frame[1].second);
  EXPECT_EQ(160u, frame[1].first) << "the next row";
  for (auto const& call : frame) ASSERT_LT(call.second, 32u);
  Crtc(0x08, 0x05);
  frame = OneFrame();
  frame = OneFrame();
  EXPECT_EQ(5u, frame[0].second);
  EXPECT_EQ(0u, frame[11].second);
  EXPECT_EQ(160u, frame[11].first);
}

// Lines are blank while the CPU owns the palette or the sequencer turns the
// screen off, whether lines are drawn one per event (plain VGA, 16-bit) or
// in four parts (the S3, 8-bit), and drawn again once the display is back.
TEST_F(VgaFrame, BlankLinesWhileTheDisplayIsOff) {
  struct Case {
    SVGACards card;
    bool screen_off;  // the sequencer's screen-off bit, else palette access
  };
  for (Case c : {Case{SVGA_None, false}, Case{SVGA_None, true}, Case{SVGA_S3Trio, false}, Case{SVGA_S3Trio, true}}) {
    SCOPED_TRACE(testing::Message() << "card " << c.card << " screen off " << c.screen_off);
    Start(MCH_VGA, c.card);
    SetMode(kMode13);
    RunFrames(1);
    // Every entry grey but 7: the first black entry (7) is the background.
    for (unsigned i = 0; i < 256; i++) Dac(uint8_t(i), 40, 40, 40);
    Dac(7, 0, 0, 0);
    for (LinearAddr a = 0; a < 64000; a++) mem_writeb(0xa0000 + a, uint8_t(a | 1));
    RunFrames(2);
    const Bitu pixel = c.card == SVGA_None ? 2 : 1;  // bytes
    ASSERT_EQ(c.card == SVGA_None ? 400u : 200u, render.last_frame.size());
    EXPECT_NE(0, render.last_frame[0][0] | render.last_frame[0][pixel]) << "the picture shows";
    if (c.screen_off) {
      Seq(0x01, uint8_t(vga.sequencer.clocking_mode | 0x20));
    } else {
      In(0x3da);
      Out(0x3c0, 0x00);
    }
    RunFrames(2);
    for (auto const& line : render.last_frame) {
      ASSERT_EQ(pixel * 320, line.size());
      for (Bitu x = 0; x < line.size(); x += pixel) {
        uint16_t px = 0;
        std::memcpy(&px, line.data() + x, pixel);
        ASSERT_EQ(pixel == 2 ? 0 : 7, px) << "x " << x;
      }
    }
    if (c.screen_off) {
      Seq(0x01, uint8_t(vga.sequencer.clocking_mode & ~0x20));
    } else {
      In(0x3da);
      Out(0x3c0, 0x20);
    }
    RunFrames(2);
    EXPECT_NE(0, render.last_frame[0][0] | render.last_frame[0][pixel]) << "the picture is back";
    TearDown();
  }
}

TEST_F(VgaFrame, RetraceInterruptRaisesIrq9OnTheEgaOnly) {
  for (MachineType m : {MCH_EGA, MCH_VGA}) {
    SCOPED_TRACE(m);
    Start(m);
    SetMode(m == MCH_EGA ? kMode10 : kMode12);
    RunToFrameStart();
    const double start = Now();
    Crtc(0x11, 0x0c);  // clear
    Crtc(0x11, 0x1c);  // then enabled
    while (!vga.frame.vretrace_irq_pending && Now() - start < 20) Time().AdvanceCycles(1);
    EXPECT_NEAR(vga.frame.vd_end + 0.005, Now() - start, 0.002);
    EXPECT_EQ(m == MCH_EGA, PicProbe_Raised(9));
    EXPECT_EQ(0x80, In(0x3c2) & 0x80);
    Crtc(0x11, 0x0c);  // clear
    EXPECT_FALSE(vga.frame.vretrace_irq_pending);
    EXPECT_FALSE(PicProbe_Requested(9));
    TearDown();
  }
}

TEST_F(VgaFrame, AnUnfinishedFrameIsAbandoned) {
  Start();
  SetMode(kMode13);
  RunFrames(1);
  // A new vertical total while a frame draws: the frame ends aborted and a
  // new chain starts.
  RunToFrameStart();
  RunMs(5);
  const int aborted = render.aborted;
  Crtc(0x11, 0x0e);
  Crtc(0x06, 0xff);
  RunMs(60);
  EXPECT_GT(render.aborted, aborted);
  RunFrames(2);
  EXPECT_EQ(400u, render.last_frame.size());
}

TEST_F(VgaFrame, OverrideStopsFeedingTheRenderFront) {
  Start();
  SetMode(kMode13);
  RunFrames(1);
  const size_t sizes = render.sizes.size();
  VGA_SetOverride(true);
  const int starts = render.starts;
  RunMs(100);
  EXPECT_EQ(starts, render.starts);
  VGA_SetOverride(false);
  EXPECT_EQ(sizes + 1, render.sizes.size()) << "the size is given again";
  RunFrames(1);
}

}  // namespace
