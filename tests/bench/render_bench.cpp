// The render front per frame as the adapter drives it: fully changed
// frames (every group of every line differs from the last frame) and
// unchanged ones, for 80x25 text (720x400, 8-bit as with a chipset and
// 16-bit as on plain VGA) to 32-bit output, and for mode 13h doubled to
// 640x400. The "buffers" counter is the output buffers asked for per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "support/fake_render_host.h"
#include "video/render.h"

namespace {

struct Source {
  Bitu width, height, bpp;
  bool doubled;
  Bitu size;  // the scaler setting's size
};

// Two frames that differ in every byte.
struct Frames {
  explicit Frames(Source const& s) : pitch(s.width * (s.bpp == 8 ? 1 : 2)) {
    for (auto& f : frame) f.resize(pitch * s.height);
    for (Bitu i = 0; i < frame[0].size(); i++) {
      frame[0][i] = uint8_t(i * 7 + i / pitch);
      frame[1][i] = uint8_t(~frame[0][i]);
    }
  }
  Bitu pitch;
  std::vector<uint8_t> frame[2];
};

void draw(Frames const& frames, int which, Bitu height) {
  if (!RENDER_StartUpdate()) return;
  const uint8_t* line = frames.frame[which].data();
  for (Bitu y = 0; y < height; y++, line += frames.pitch) RENDER_DrawLine(line);
  RENDER_EndUpdate(false);
}

// The timed frame of one iteration, out of line so that callgrind can
// count exactly it: --toggle-collect='*MeasuredPart*'.
[[gnu::noinline]] void MeasuredPart(Frames const& frames, int which, Bitu height) { draw(frames, which, height); }

void run(benchmark::State& state, Source const& s, bool changing) {
  testsupport::FakeRenderHost host;
  render.size = s.size;
  render.skipMax = 0;
  RENDER_SetSize(s.width, s.height, s.bpp, 70.0f, 1.2, s.doubled, s.doubled);
  for (int i = 0; i < 256; i++) RENDER_SetPal(uint8_t(i), uint8_t(i), uint8_t(i * 3), uint8_t(i * 5));
  Frames frames(s);
  draw(frames, 0, s.height);
  draw(frames, 1, s.height);
  if (!changing) draw(frames, 0, s.height);
  int which = 0;
  const long buffers = host.buffers;
  for (auto _ : state) {
    MeasuredPart(frames, which, s.height);
    if (changing) which ^= 1;
  }
  state.counters["buffers"] = double(host.buffers - buffers) / double(state.iterations());
  state.SetLabel(std::to_string(host.width) + "x" + std::to_string(host.height));
  render = Render_t{};
}

const Source kText8{720, 400, 8, false, 2};
const Source kText16{720, 400, 16, false, 2};
const Source kMode13h{320, 200, 8, true, 2};

void BM_TextFrameChanged8(benchmark::State& state) { run(state, kText8, true); }
void BM_TextFrameChanged16(benchmark::State& state) { run(state, kText16, true); }
void BM_Mode13hFrameChangedDoubled(benchmark::State& state) { run(state, kMode13h, true); }
void BM_TextFrameUnchanged8(benchmark::State& state) { run(state, kText8, false); }
void BM_TextFrameUnchanged16(benchmark::State& state) { run(state, kText16, false); }
void BM_Mode13hFrameUnchanged(benchmark::State& state) { run(state, kMode13h, false); }

BENCHMARK(BM_TextFrameChanged8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextFrameChanged16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mode13hFrameChangedDoubled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextFrameUnchanged8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextFrameUnchanged16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mode13hFrameUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
