// The effect and pattern scalers per frame through the render front: a
// mode 13h picture (320x200, 8-bit, doubled both ways) to 32-bit output,
// fully changed (every byte differs from the last frame's) and unchanged,
// for each scaler at each of its sizes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fake_render_host.h"
#include "video/render.h"

namespace {

constexpr Bitu kWidth = 320, kHeight = 200;

struct Scaler {
  const char* name;
  int32_t op;
  Bitu size;
};

// Two pictures that differ in every byte: a picture of flat areas with
// edges (bars, diagonals, a noisy patch) and its complement.
struct Frames {
  Frames() {
    for (auto& f : frame) f.resize(kWidth * kHeight);
    for (Bitu y = 0; y < kHeight; y++)
      for (Bitu x = 0; x < kWidth; x++) {
        uint8_t p = uint8_t(x / 20);
        if (y >= 60 && y < 140) p = (x + y) % 16 == 0 ? 15 : (x * 7 + y * 13) % 5 == 0 ? 12 : 1;
        if (y >= 140) p = uint8_t(32 + x * 72 / 320);
        frame[0][y * kWidth + x] = p;
        frame[1][y * kWidth + x] = uint8_t(~p);
      }
  }
  std::vector<uint8_t> frame[2];
};

void draw(Frames const& frames, int which) {
  if (!RENDER_StartUpdate()) return;
  const uint8_t* line = frames.frame[which].data();
  for (Bitu y = 0; y < kHeight; y++, line += kWidth) RENDER_DrawLine(line);
  RENDER_EndUpdate(false);
}

[[gnu::noinline]] void MeasuredPart(Frames const& frames, int which) { draw(frames, which); }

void run(benchmark::State& state, Scaler const& s, bool changing) {
  testsupport::FakeRenderHost host;
  render.op = s.op;
  render.size = s.size;
  render.skipMax = 0;
  RENDER_SetSize(kWidth, kHeight, 8, 70.0f, 1.2, true, true);
  for (int i = 0; i < 256; i++) RENDER_SetPal(uint8_t(i), uint8_t(i * 5), uint8_t(i * 3), uint8_t(255 - i));
  static const Frames frames;
  draw(frames, 0);
  draw(frames, 1);
  if (!changing) draw(frames, 0);
  int which = 0;
  for (auto _ : state) {
    MeasuredPart(frames, which);
    if (changing) which ^= 1;
  }
  state.SetLabel(std::to_string(host.width) + "x" + std::to_string(host.height));
  render = Render_t{};
}

const Scaler kScalers[] = {
    {"TV2x", RENDER_OP_TV, 2},          {"TV3x", RENDER_OP_TV, 3},
    {"Scan2x", RENDER_OP_SCAN, 2},      {"Scan3x", RENDER_OP_SCAN, 3},
    {"RGB2x", RENDER_OP_RGB, 2},        {"RGB3x", RENDER_OP_RGB, 3},
    {"AdvMame2x", RENDER_OP_ADVMAME, 2}, {"AdvMame3x", RENDER_OP_ADVMAME, 3},
    {"AdvInterp2x", RENDER_OP_ADVINTERP, 2}, {"AdvInterp3x", RENDER_OP_ADVINTERP, 3},
    {"HQ2x", RENDER_OP_HQ, 2},          {"HQ3x", RENDER_OP_HQ, 3},
    {"2xSaI", RENDER_OP_2XSAI, 2},      {"Super2xSaI", RENDER_OP_SUPER2XSAI, 2},
    {"SuperEagle", RENDER_OP_SUPEREAGLE, 2},
};

[[maybe_unused]] const bool registered = [] {
  for (Scaler const& s : kScalers) {
    benchmark::RegisterBenchmark((std::string("BM_Mode13hChanged/") + s.name).c_str(),
                                 [s](benchmark::State& state) { run(state, s, true); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_Mode13hUnchanged/") + s.name).c_str(),
                                 [s](benchmark::State& state) { run(state, s, false); })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
