// Lines the adapter hands over as missing because the render front still
// keeps them unchanged: the same scenes run once through a front that takes
// missing lines (and fills them in from the lines it kept) and once through
// one that gets every line drawn; every frame must come out the same, and
// an unchanged frame must draw no line at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/mem.h"
#include "support/vga_board.h"
#include "video/render.h"
#include "video/vga.h"

namespace {

using Frame = std::vector<std::vector<uint8_t>>;

// A render front that keeps the last line of each index, as the real one
// keeps its cache: a missing line is the kept one. After a new size the
// first frame is drawn whole, as the real front's is.
struct KeepingFront {
  bool takes_missing = true;  // false: LineUse is absent, every line is drawn
  Bitu line_bytes = 0;
  bool updating = false, redraw = true;
  Frame kept, lines;
  std::vector<Frame> frames;
  long missing = 0, missing_unkept = 0;
  std::vector<long> missing_per_frame;
  long frame_missing = 0;
};
KeepingFront* front = nullptr;

void ignore_line(const void*) {}

void keep_line(const void* src) {
  const Bitu index = front->lines.size();
  std::vector<uint8_t> line;
  if (src) {
    auto const* p = static_cast<uint8_t const*>(src);
    line.assign(p, p + front->line_bytes);
    if (front->kept.size() <= index) front->kept.resize(index + 1);
    front->kept[index] = line;
  } else {
    front->missing++;
    front->frame_missing++;
    if (index < front->kept.size()) line = front->kept[index];
    else front->missing_unkept++;
  }
  front->lines.push_back(line);
}

void set_size(Bitu width, Bitu, Bitu bpp, float, double, bool, bool) {
  front->line_bytes = width * ((bpp + 1) / 8);
  front->kept.clear();
  front->redraw = true;
  front->updating = false;
  RENDER_DrawLine = ignore_line;
}

RenderLineUse line_use() {
  if (!front->updating) return RENDER_LINE_DROPPED;
  return front->redraw ? RENDER_LINE_KEPT : RENDER_LINE_COMPARED;
}

bool start_update() {
  if (front->updating) return false;
  front->updating = true;
  front->lines.clear();
  front->frame_missing = 0;
  RENDER_DrawLine = keep_line;
  return true;
}

void end_update(bool abort) {
  if (!front->updating) return;
  front->updating = false;
  RENDER_DrawLine = ignore_line;
  if (abort) return;
  front->redraw = false;
  front->frames.push_back(front->lines);
  front->missing_per_frame.push_back(front->frame_missing);
}

void set_pal(uint8_t, uint8_t, uint8_t, uint8_t) {}

class Installed {
public:
  explicit Installed(KeepingFront& f) : saved_front(vga_render), saved_line(RENDER_DrawLine) {
    front = &f;
    vga_render = {set_size, start_update, end_update, set_pal, f.takes_missing ? line_use : nullptr};
    RENDER_DrawLine = ignore_line;
  }
  ~Installed() {
    vga_render = saved_front;
    RENDER_DrawLine = saved_line;
    front = nullptr;
  }

private:
  VGA_RenderFront saved_front;
  ScalerLineFunction saved_line;
};

using P = VgaPortAccess;

// A guest action in frame `frame` (counted from the first one after the
// set-up), `ms` after its start: the display lines come first, blanking
// last.
struct Step {
  int frame;
  double ms;
  std::function<void()> act;
};

struct Scenario {
  const char* name;
  MachineType machine;
  SVGACards card;
  std::function<void(VgaBoard&)> setup;
  std::vector<Step> steps;
  int frames;
};

void WriteCell(unsigned row, unsigned col, uint16_t cell) { mem_writew(PhysAddr(0xb8000 + 2 * (row * 80 + col)), cell); }

void TextScreen(VgaBoard& adapter) {
  adapter.SetMode(kMode03);
  P::LoadTextPalette();
  P::LoadFont8x16();
  P::Attr(0x10, 0x0c);  // blink and line graphics
  P::EnableDisplay();
  for (unsigned i = 0; i < 80 * 25; i++) WriteCell(i / 80, i % 80, uint16_t(0x0700 | ('a' + i % 26)));
  for (unsigned col = 0; col < 80; col += 4) WriteCell(3, col, 0x81c4);  // blinking line graphics
  for (unsigned col = 0; col < 80; col++) WriteCell(7, col, 0x01c4);     // underlined
  P::Crtc(0x0e, 0x01);
  P::Crtc(0x0f, 0x40);  // cursor in row 4
}

// Writes glyph rows through the font path, then restores text addressing.
void WriteGlyphRow(uint8_t chr, unsigned row, uint8_t bits) {
  P::Seq(2, 0x04);
  P::Seq(4, 0x06);
  P::Gfx(4, 0x02);
  P::Gfx(5, 0x00);
  P::Gfx(6, 0x00);
  mem_writeb(0xa0000 + chr * 32 + row, bits);
  P::Seq(2, 0x03);
  P::Seq(4, 0x02);
  P::Gfx(4, 0x00);
  P::Gfx(5, 0x10);
  P::Gfx(6, 0x0e);
}

// Changes that must show on the lines drawn after them, made in the middle
// of frames and in their blanking (from about 11.5 ms on).
std::vector<Step> TextSteps() {
  // Two frames apart, so that each change meets a frame with nothing to draw.
  return {
      {2, 3.3, [] { WriteCell(15, 10, 0x1e41); }},
      {4, 4.2, [] { P::Dac(7, 63, 0, 0); }},  // foreground 7 red
      {4, 7.0, [] { P::Dac(7, 42, 42, 42); }},
      {6, 2.1, [] { P::Crtc(0x0f, 0x50); }},   // cursor moves
      {8, 1.6, [] { P::Crtc(0x14, 0x0d); }},   // underline row
      {10, 12.4, [] { P::Crtc(0x0d, 80); }},   // scrolled one row
      {12, 2.9, [] { WriteGlyphRow('t', 5, 0xff); }},             // a font row, shown further down
      {14, 12.9, [] { vga.frame.font['d' * 32 + 6] ^= 0x3c; }},   // straight into the font store, in the blanking
      {16, 5.7, [] { P::Attr(0x10, 0x08); P::EnableDisplay(); }},  // no line graphics
      {18, 3.2, [] { P::Attr(0x13, 0x03); P::EnableDisplay(); }},  // pixel panning
      {20, 8.8, [] { P::Seq(3, 0x05); }},                         // other font tables
      {22, 4.3, [] { P::Seq(3, 0x00); }},
      // Frames 16 and 32 change the blink phase, 48 turns blinking off.
      {48, 6.5, [] { P::Attr(0x10, 0x04); P::EnableDisplay(); }},
      {50, 3.0, [] { P::Crtc(0x0a, 0x20); }},  // cursor off
  };
}

// A palette bar that moves down the screen: set in the middle of a frame,
// restored in the blanking.
void AddRaster(std::vector<Step>& steps, int from, int frames) {
  for (int i = 0; i < frames; i++) {
    steps.push_back({from + i, 2.0 + 0.3 * i, [] { P::Dac(0, 0, 0, 40); }});
    steps.push_back({from + i, 6.0 + 0.5 * i, [] { P::Dac(0, 0, 0, 0); }});
  }
}

void Mode13Screen(VgaBoard& adapter) {
  adapter.SetMode(kMode13);
  for (unsigned i = 0; i < 256; i++) P::Dac(uint8_t(i), uint8_t(i & 63), uint8_t((i >> 2) & 63), uint8_t(63 - (i & 63)));
  for (LinearAddr a = 0; a < 64000; a++) mem_writeb(0xa0000 + a, uint8_t(a * 7 + a / 320));
}

std::vector<Step> Mode13Steps() {
  return {
      {1, 3.3, [] { for (unsigned x = 0; x < 320; x++) mem_writeb(0xa0000 + 150 * 320 + x, 5); }},
      {2, 4.2, [] { P::Dac(5, 63, 63, 0); }},
      {3, 12.1, [] { P::Crtc(0x0d, 80); }},  // one line down
      {4, 1.6, [] { mem_writeb(0xa0000 + 150 * 320 + 7, 9); }},
      {5, 12.9, [] { vga.dac.xlat16[9] ^= 0x0821; }},  // straight into the colour table, in the blanking
  };
}

void Mode12Screen(VgaBoard& adapter) {
  adapter.SetMode(kMode12);
  P::LoadTextPalette();
  P::Gfx(5, 0x02);
  for (unsigned y = 0; y < 480; y++)
    for (unsigned x = 0; x < 80; x++) mem_writeb(0xa0000 + y * 80 + x, uint8_t(x + y));
}

std::vector<Step> Mode12Steps() {
  return {
      {1, 3.3, [] { for (unsigned x = 0; x < 80; x++) mem_writeb(0xa0000 + 400 * 80 + x, 0x0c); }},
      {2, 4.2, [] { P::Attr(0x03, 0x3f); P::EnableDisplay(); }},  // attribute palette
      {3, 15.5, [] { P::Crtc(0x0d, 160); }},                      // two lines down
  };
}

std::vector<Scenario> Scenarios() {
  std::vector<Step> text = TextSteps();
  AddRaster(text, 24, 6);
  std::vector<Step> mode13 = Mode13Steps();
  AddRaster(mode13, 6, 6);
  return {
      {"TextOnPlainVga", MCH_VGA, SVGA_None, TextScreen, text, 56},
      {"TextOnS3", MCH_VGA, SVGA_S3Trio, TextScreen, text, 56},
      {"Mode13OnPlainVga", MCH_VGA, SVGA_None, Mode13Screen, mode13, 16},
      {"Mode12OnPlainVga", MCH_VGA, SVGA_None, Mode12Screen, Mode12Steps(), 8},
  };
}

// Runs a scenario through a front and gives back what it saw.
KeepingFront RunScenario(Scenario const& s, bool takes_missing) {
  KeepingFront f;
  f.takes_missing = takes_missing;
  Installed installed(f);
  VgaBoard adapter(s.machine, s.card);
  s.setup(adapter);
  FakeTime& time = adapter.board->time;
  double frame_start = vga.frame.frame_start;
  int frame = -1;
  std::vector<bool> done(s.steps.size(), false);
  while (frame < s.frames) {
    time.AdvanceMs(0.05);
    if (vga.frame.frame_start != frame_start) {
      frame_start = vga.frame.frame_start;
      frame++;
    }
    const double in_frame = time.Now() - frame_start;
    for (size_t i = 0; i < s.steps.size(); i++)
      if (!done[i] && s.steps[i].frame == frame && s.steps[i].ms <= in_frame) {
        s.steps[i].act();
        done[i] = true;
      }
  }
  for (size_t i = 0; i < done.size(); i++) EXPECT_TRUE(done[i]) << "step " << i << " never ran";
  return f;
}

class MissingLines : public ::testing::TestWithParam<Scenario> {};

TEST_P(MissingLines, LeaveEveryFrameAsAFullRedrawShowsIt) {
  const Scenario& s = GetParam();
  const KeepingFront skipping = RunScenario(s, true);
  const KeepingFront drawing = RunScenario(s, false);
  ASSERT_EQ(0, drawing.missing);
  EXPECT_EQ(0, skipping.missing_unkept) << "a missing line the front never kept";
  EXPECT_GT(skipping.missing, 0) << "no line was left out";
  ASSERT_EQ(drawing.frames.size(), skipping.frames.size());
  for (size_t f = 0; f < drawing.frames.size(); f++) {
    ASSERT_EQ(drawing.frames[f].size(), skipping.frames[f].size()) << "frame " << f;
    for (size_t y = 0; y < drawing.frames[f].size(); y++)
      ASSERT_EQ(drawing.frames[f][y], skipping.frames[f][y]) << "frame " << f << " line " << y;
  }
  // The frames after the last change leave out every line but the cursor's
  // when it blinks.
  const long last = skipping.missing_per_frame.back();
  EXPECT_GE(last, long(skipping.frames.back().size()) - 2);
}

INSTANTIATE_TEST_SUITE_P(Scenes, MissingLines, ::testing::ValuesIn(Scenarios()),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
