// The video adapter: guest writes into video memory through the page
// handlers (GB/s of guest data), and whole frames drawn by the frame events
// and line drawers into a render front that only takes the lines (us per
// frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "machine/mem.h"
#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "support/fake_render_host.h"
#include "support/vga_board.h"
#include "video/render.h"
#include "video/vga.h"

namespace {

// A render front that takes every frame and only looks at each line.
uint64_t line_sum = 0;
void sink_line(const void* src) { line_sum += *static_cast<uint8_t const*>(src); }
void sink_size(Bitu, Bitu, Bitu, float, double, bool, bool) {}
bool sink_start() {
  RENDER_DrawLine = sink_line;
  return true;
}
void sink_end(bool) {}
void sink_pal(uint8_t, uint8_t, uint8_t, uint8_t) {}

class SinkFront {
public:
  SinkFront() : saved(vga_render) { vga_render = {sink_size, sink_start, sink_end, sink_pal}; }
  ~SinkFront() { vga_render = saved; }

private:
  VGA_RenderFront saved;
};

// The real render front with its default settings, for the lifetime of
// the object.
class RenderFront {
public:
  RenderFront() : saved(control), cmdline("vorlen", ""), config(&cmdline) {
    control = &config;
    Section_prop* section = config.AddSection_prop("render", RENDER_Init, true);
    RENDER_RegisterSettings(section);
    section->ExecuteInit();
  }
  ~RenderFront() { control = saved; }

private:
  Config* saved;
  CommandLine cmdline;
  Config config;
};

// The timed part of one iteration, in seconds. Out of line so that
// callgrind can count exactly it: run with
// --toggle-collect='*MeasuredPart*'; its call count is the iterations.
[[gnu::noinline]] double MeasuredPart(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Write>
void RunWrites(benchmark::State& state, Bitu bytes, Write write) {
  double seconds = 0;
  for (auto _ : state) seconds += MeasuredPart(write);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  state.counters["GB_per_s"] = double(state.iterations() * bytes) / seconds / 1e9;
}

// Mode 13h bytes: plain VGA maps A0000h straight to video memory; the S3's
// compatible chain-4 spreads each byte over the planes and the fast copy.
void BM_Mode13Bytes(benchmark::State& state) {
  SinkFront front;
  VgaBoard adapter(MCH_VGA, state.range(0) ? SVGA_S3Trio : SVGA_None);
  adapter.SetMode(kMode13);
  if (state.range(0)) VgaBoard::Crtc(0x31, 0x00);
  RunWrites(state, 64000, [] {
    for (LinearAddr a = 0; a < 64000; a++) mem_writeb(0xa0000 + a, uint8_t(a));
  });
}
BENCHMARK(BM_Mode13Bytes)->ArgName("s3")->Arg(0)->Arg(1);

// Mode 12h, write mode 0 with the bit mask and map mask open: bytes and
// dwords (a REP STOSD), through the planar handler that keeps the fast copy.
// Argument unchained: mode 13h with chain-4 off (mode X), the planar
// handler without the fast copy.
void BM_PlanarWriteMode0(benchmark::State& state) {
  SinkFront front;
  VgaBoard adapter(MCH_VGA, SVGA_None);
  if (state.range(1)) {
    adapter.SetMode(kMode13);
    VgaBoard::Seq(0x04, 0x06);
  } else {
    adapter.SetMode(kMode12);
  }
  if (state.range(0) == 4) {
    RunWrites(state, 38400, [] {
      for (LinearAddr a = 0; a < 38400; a += 4) mem_writed(0xa0000 + a, a * 0x01010101u);
    });
  } else {
    RunWrites(state, 38400, [] {
      for (LinearAddr a = 0; a < 38400; a++) mem_writeb(0xa0000 + a, uint8_t(a));
    });
  }
}
BENCHMARK(BM_PlanarWriteMode0)->ArgNames({"width", "unchained"})->ArgsProduct({{1, 4}, {0, 1}});

void BM_S3LfbDwords(benchmark::State& state) {
  SinkFront front;
  VgaBoard adapter(MCH_VGA, SVGA_S3Trio);
  adapter.SetS3Lin8();
  RunWrites(state, 640 * 480, [] {
    for (uint32_t a = 0; a < 640 * 480; a += 4) mem_writed(0xc0000000u + a, a);
  });
}
BENCHMARK(BM_S3LfbDwords);

// One frame period of events per iteration: every line of the frame drawn.
void RunFrames(benchmark::State& state, VgaBoard& adapter) {
  adapter.board->time.AdvanceMs(vga.frame.v_total * 2);
  double seconds = 0;
  for (auto _ : state) seconds += MeasuredPart([&] { adapter.board->time.AdvanceMs(vga.frame.v_total); });
  benchmark::DoNotOptimize(line_sum);
  state.counters["us_per_frame"] = seconds * 1e6 / double(state.iterations());
}

// 80x25 text with every cell changed between frames: 9-dot 16-bit cells on
// plain VGA, 8-bit cells on the S3.
void BM_TextFrame(benchmark::State& state) {
  SinkFront front;
  VgaBoard adapter(MCH_VGA, state.range(0) ? SVGA_S3Trio : SVGA_None);
  adapter.SetMode(kMode03);
  VgaBoard::LoadFont8x16();
  for (Bitu i = 0; i < 80 * 25; i++) mem_writew(PhysAddr(0xb8000 + 2 * i), uint16_t((i * 0x0107) & 0x7fff));
  RunFrames(state, adapter);
}
BENCHMARK(BM_TextFrame)->ArgName("s3")->Arg(0)->Arg(1);

// Mode 13h: plain VGA translates every byte to 16 bits for 400 lines; the
// S3 hands 200 lines in place.
void BM_Mode13Frame(benchmark::State& state) {
  SinkFront front;
  VgaBoard adapter(MCH_VGA, state.range(0) ? SVGA_S3Trio : SVGA_None);
  adapter.SetMode(kMode13);
  for (LinearAddr a = 0; a < 64000; a++) mem_writeb(0xa0000 + a, uint8_t(a * 7));
  RunFrames(state, adapter);
}
BENCHMARK(BM_Mode13Frame)->ArgName("s3")->Arg(0)->Arg(1);

// The same frames end to end: adapter, render front (normal2x) and host,
// with every line changed between frames (flipped in video memory outside
// the timing) or none. Scenes: 0 text on plain VGA (16-bit 720x400), 1 text
// on the S3 (8-bit 640x400), 2 mode 13h on plain VGA (16-bit, doubled width
// to 640x400), 3 mode 13h on the S3 (8-bit 320x200 doubled to 640x400).
void BM_FrameToHost(benchmark::State& state) {
  const int scene = int(state.range(0));
  const bool changing = state.range(1) != 0;
  testsupport::FakeRenderHost host;
  RenderFront render_front;
  {
    const bool s3 = scene == 1 || scene == 3;
    const bool text = scene < 2;
    VgaBoard adapter(MCH_VGA, s3 ? SVGA_S3Trio : SVGA_None);
    adapter.SetMode(text ? kMode03 : kMode13);
    // Distinct colours, so that changed bytes are changed pixels.
    for (unsigned i = 0; i < 256; i++) VgaBoard::Dac(uint8_t(i), uint8_t(i & 63), uint8_t((i >> 2) & 63), uint8_t(63 - (i & 63)));
    if (text) {
      VgaBoard::LoadFont8x16();
      for (Bitu i = 0; i < 80 * 25; i++) mem_writew(PhysAddr(0xb8000 + 2 * i), uint16_t((i * 0x0107) & 0x7fff));
    } else {
      for (LinearAddr a = 0; a < 64000; a++) mem_writeb(0xa0000 + a, uint8_t(a * 7));
    }
    // Every line changes when every attribute (text) or pixel byte flips.
    uint8_t* const memory = vga.memory.linear;
    auto flip = [&] {
      if (text) {
        for (Bitu i = 1; i < 80 * 25 * 2; i += 2) memory[i] ^= 0x11;
      } else {
        for (Bitu i = 0; i < 64000; i++) memory[i] ^= 0x55;
      }
    };
    adapter.board->time.AdvanceMs(vga.frame.v_total * 3);
    const long buffers = host.buffers;
    double seconds = 0;
    for (auto _ : state) {
      if (changing) flip();
      seconds += MeasuredPart([&] { adapter.board->time.AdvanceMs(vga.frame.v_total); });
    }
    state.counters["us_per_frame"] = seconds * 1e6 / double(state.iterations());
    state.counters["buffers"] = double(host.buffers - buffers) / double(state.iterations());
    state.SetLabel(std::to_string(host.width) + "x" + std::to_string(host.height));
  }
}
BENCHMARK(BM_FrameToHost)->ArgNames({"scene", "changing"})->ArgsProduct({{0, 1, 2, 3}, {1, 0}});

// Frames of the older machines end to end, every byte of the picture
// changed between frames: 0 CGA mode 04h (320x200, 4 colours), 1 Tandy mode
// 08h (160x200, 16 colours), 2 CGA composite colour (mode 06h with the
// colour burst on, 640x200). The host takes 32-bit pixels.
void BM_LegacyFrameToHost(benchmark::State& state) {
  const int scene = int(state.range(0));
  testsupport::FakeRenderHost host;
  RenderFront render_front;
  {
    VgaBoard adapter(scene == 1 ? MCH_TANDY : MCH_CGA, SVGA_None);
    adapter.SetOtherMode(scene == 0 ? 0x04 : scene == 1 ? 0x08 : 0x06);
    if (scene == 2) VgaBoard::Out(0x3d8, 0x1a);
    // Both 8 KB banks of the picture, in video memory or (Tandy) guest RAM.
    uint8_t* const memory = vga.tandy.draw_base;
    for (Bitu i = 0; i < 0x4000; i++) memory[i] = uint8_t(i * 7 + i / 80);
    adapter.board->time.AdvanceMs(vga.frame.v_total * 3);
    const long buffers = host.buffers;
    double seconds = 0;
    for (auto _ : state) {
      for (Bitu i = 0; i < 0x4000; i++) memory[i] ^= 0x5a;
      seconds += MeasuredPart([&] { adapter.board->time.AdvanceMs(vga.frame.v_total); });
    }
    state.counters["us_per_frame"] = seconds * 1e6 / double(state.iterations());
    state.counters["buffers"] = double(host.buffers - buffers) / double(state.iterations());
    state.SetLabel(std::to_string(host.width) + "x" + std::to_string(host.height));
  }
}
BENCHMARK(BM_LegacyFrameToHost)->ArgName("scene")->Arg(0)->Arg(1)->Arg(2);

// The composite colours recomputed (a colour select write in composite
// mode): 160 palette entries.
void BM_CompositeColours(benchmark::State& state) {
  SinkFront front;
  double seconds = 0;
  for (auto _ : state) seconds += MeasuredPart([] { update_cga16_color({true, 0.0, 0x3f, 0x1a}); });
  state.counters["us_per_call"] = seconds * 1e6 / double(state.iterations());
}
BENCHMARK(BM_CompositeColours);

// A guest loop of colour select writes in composite mode (CGA mode 06h
// with the burst on), through all 64 values that change the colours: us
// per OUT to 3D9h.
void BM_CompositeSelectWrites(benchmark::State& state) {
  SinkFront front;
  VgaBoard adapter(MCH_CGA, SVGA_None);
  adapter.SetOtherMode(0x06);
  VgaBoard::Out(0x3d8, 0x1a);
  double seconds = 0;
  for (auto _ : state)
    seconds += MeasuredPart([] {
      for (uint8_t v = 0; v < 64; v++) VgaBoard::Out(0x3d9, v);
    });
  state.counters["us_per_write"] = seconds * 1e6 / double(state.iterations()) / 64;
}
BENCHMARK(BM_CompositeSelectWrites);

}  // namespace
