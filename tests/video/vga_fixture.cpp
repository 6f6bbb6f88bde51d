/*
 * Stands in for the real render front and turns what the adapter hands it into data tests can
 * check. RecordingFront swaps the fake callbacks into vga_render and points the global recorder at
 * the test's RecordingRender. A size must arrive before a frame can start; lines are then
 * collected until the end call, and only a frame ended without abort replaces last_frame. The
 * VgaTest helpers run fake time until frames complete and convert the last one to RGB for golden
 * comparison.
 */
#include "video/vga_fixture.h"

#include <cstdlib>
#include <cstring>

#include "support/golden_picture.h"

#include "video/render.h"

RecordingRender* recorder = nullptr;

Bitu RecordingRender::line_bytes() const {
  if (sizes.empty()) return 0;
  const RecordedSize& s = sizes.back();
  // Adding 1 makes 15 bpp round up to 2 bytes: 16 / 8 = 2, while 8 gives 9 / 8 = 1 and 32 gives 33
  // / 8 = 4.
  return s.width * ((s.bpp + 1) / 8);
}

namespace {

void ignore_line(const void*) {}

void record_line(const void* src) {
  const Bitu bytes = recorder->line_bytes();
  auto const* p = static_cast<uint8_t const*>(src);
  recorder->lines.emplace_back(p, p + bytes);
}

void fake_set_size(Bitu width, Bitu height, Bitu bpp, float fps, double ratio, bool dblw, bool dblh) {
  recorder->sizes.push_back({width, height, bpp, fps, ratio, dblw, dblh});
  // A size change in mid-frame drops that frame without counting it as completed or aborted.
  recorder->updating = false;
  RENDER_DrawLine = ignore_line;
}

bool fake_start_update() {
  if (!recorder->accept || recorder->updating || recorder->sizes.empty()) return false;
  recorder->updating = true;
  recorder->starts++;
  recorder->lines.clear();
  recorder->frame_count = vga.frame.cursor.count;
  RENDER_DrawLine = record_line;
  return true;
}

void fake_end_update(bool abort) {
  recorder->end_calls++;
  // The call is counted above even when no frame is open, but nothing else changes then.
  if (!recorder->updating) return;
  recorder->updating = false;
  RENDER_DrawLine = ignore_line;
  if (abort) {
    recorder->aborted++;
  } else {
    recorder->completed++;
    recorder->last_frame = recorder->lines;
    recorder->last_count = recorder->frame_count;
  }
}

void fake_set_pal(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
  recorder->pal[entry] = {red, green, blue};
  recorder->pal_writes++;
}

}  // namespace

RecordingFront::RecordingFront(RecordingRender& render) : saved_front(vga_render), saved_line(RENDER_DrawLine) {
  render = RecordingRender{};
  recorder = &render;
  vga_render = {fake_set_size, fake_start_update, fake_end_update, fake_set_pal};
  RENDER_DrawLine = ignore_line;
}

RecordingFront::~RecordingFront() {
  vga_render = saved_front;
  RENDER_DrawLine = saved_line;
  recorder = nullptr;
}

void VgaTest::Start(MachineType m, SVGACards card) {
  // The front goes in first so that the adapter is built against the fakes. Call TearDown before a
  // second Start: assignment destroys the old front after the new one is built, which would null
  // recorder.
  front = std::make_unique<RecordingFront>(render);
  adapter = std::make_unique<VgaBoard>(m, card);
}

void VgaTest::TearDown() {
  adapter.reset();
  front.reset();
}

void VgaTest::RunFrames(int frames) {
  const int target = render.completed + frames;
  for (int ms = 0; ms < 2000 && render.completed < target; ms++) RunMs(1);
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_GE(render.completed, target) << "frames did not complete";
}

std::vector<uint8_t> VgaTest::FrameRgb(Bitu& width, Bitu& height) const {
  // Needs a completed frame drawn at the newest size.
  const RecordedSize& s = render.sizes.back();
  const Bitu xs = s.double_width ? 2 : 1, ys = s.double_height ? 2 : 1;
  width = s.width * xs;
  height = render.last_frame.size() * ys;
  std::vector<uint8_t> rgb(width * height * 3);
  for (Bitu y = 0; y < render.last_frame.size(); y++) {
    auto const& line = render.last_frame[y];
    for (Bitu x = 0; x < s.width; x++) {
      uint8_t r, g, b;
      if (s.bpp == 8) {
        // Uses the palette as it is now, not as it was during the frame.
        r = render.pal[line[x]][0], g = render.pal[line[x]][1], b = render.pal[line[x]][2];
      } else if (s.bpp == 15 || s.bpp == 16) {
        // Components widened by repeating their top bits, as host pixels are.
        const unsigned v = line[2 * x] | line[2 * x + 1] << 8;
        const unsigned gbits = s.bpp == 16 ? 6 : 5;
        const unsigned rv = (v >> (5 + gbits)) & 31, gv = (v >> 5) & ((1u << gbits) - 1), bv = v & 31;
        r = uint8_t(rv << 3 | rv >> 2), b = uint8_t(bv << 3 | bv >> 2);
        // Full scale stays full: 63 gives 252 | 3 = 255, and 31 gives 248 | 7 = 255.
        g = gbits == 6 ? uint8_t(gv << 2 | gv >> 4) : uint8_t(gv << 3 | gv >> 2);
      } else {
        r = line[4 * x + 2], g = line[4 * x + 1], b = line[4 * x];
      }
      for (Bitu dy = 0; dy < ys; dy++)
        for (Bitu dx = 0; dx < xs; dx++) {
          uint8_t* p = &rgb[((y * ys + dy) * width + x * xs + dx) * 3];
          p[0] = r, p[1] = g, p[2] = b;
        }
    }
  }
  return rgb;
}

void VgaTest::ExpectGolden(std::string const& name) {
  Bitu width = 0, height = 0;
  const std::vector<uint8_t> rgb = FrameRgb(width, height);
  ASSERT_GT(width * height, 0u);
  testsupport::ExpectMatchesGolden(rgb, unsigned(width), unsigned(height), name);
}
