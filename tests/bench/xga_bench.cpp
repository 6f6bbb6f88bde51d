// The S3 accelerator through its ports, on the S3 in 640x480: solid
// rectangle fills (GB/s of video memory written), a whole-screen
// screen-to-screen blit and the monochrome expansion of a whole-screen
// bitmap from 32-bit CPU data (ms each), each drawn to its end at once
// rather than over the engine's time; and what one hostile 4096x4096
// command costs the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "machine/inout.h"
#include "support/vga_board.h"
#include "video/vga.h"
#include "video/vga_xga.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// The accelerator's colour mode by CR50 (00h LIN8, 10h LIN16, 30h LIN32) at
// 640 pixels a line.
void accel_mode(VgaBoard& adapter, int64_t colour) {
  adapter.SetS3Lin8();
  VgaBoard::Crtc(0x50, uint8_t(0x40 | colour));
  IO_WriteW(0xbae8, 0x27);  // the foreground colour
  IO_WriteW(0xb6e8, 0x07);
  IO_WriteW(0xa6e8, 0x5a);
  IO_WriteW(0xa2e8, 0xa5);
}

void whole_screen() {
  IO_WriteW(0x86e8, 0);
  IO_WriteW(0x82e8, 0);
  IO_WriteW(0x96e8, kWidth - 1);
  IO_WriteW(0xbee8, kHeight - 1);
}

template <typename Work>
double timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

unsigned pixel_bytes(int64_t colour) { return colour == 0 ? 1 : colour == 0x10 ? 2 : 4; }

// A 640x480 rectangle with the mix of the argument (27h: copy the colour,
// 25h: XOR it onto the screen).
void BM_XgaFill(benchmark::State& state) {
  VgaBoard adapter(MCH_VGA, SVGA_S3Trio);
  accel_mode(adapter, state.range(0));
  IO_WriteW(0xbae8, uint16_t(state.range(1)));
  double seconds = 0;
  for (auto _ : state)
    seconds += timed([] {
      whole_screen();
      IO_WriteW(0x9ae8, 0x40b1);
      XGA_EngineFinish();
    });
  const double bytes = double(state.iterations()) * kWidth * kHeight * pixel_bytes(state.range(0));
  state.counters["GB_per_s"] = bytes / seconds / 1e9;
}
BENCHMARK(BM_XgaFill)->ArgNames({"cr50", "mix"})->ArgsProduct({{0x00, 0x10, 0x30}, {0x27, 0x25}});

// A 640x480 copy from the screen onto the lines from 320 down.
void BM_XgaBlit(benchmark::State& state) {
  VgaBoard adapter(MCH_VGA, SVGA_S3Trio);
  accel_mode(adapter, state.range(0));
  for (uint32_t i = 0; i < kWidth * kHeight * pixel_bytes(state.range(0)); i++) vga.memory.linear[i] = uint8_t(i * 7);
  IO_WriteW(0xbae8, 0x67);
  double seconds = 0;
  for (auto _ : state)
    seconds += timed([] {
      whole_screen();
      IO_WriteW(0x8ee8, 0);
      IO_WriteW(0x8ae8, 320);
      IO_WriteW(0x9ae8, 0xc0b1);
      XGA_EngineFinish();
    });
  state.counters["ms"] = seconds * 1e3 / double(state.iterations());
}
BENCHMARK(BM_XgaBlit)->ArgName("cr50")->Arg(0x00)->Arg(0x10)->Arg(0x30);

// A 640x480 bitmap expanded from 9600 dword writes to E2E8h.
void BM_XgaMonoExpand(benchmark::State& state) {
  VgaBoard adapter(MCH_VGA, SVGA_S3Trio);
  accel_mode(adapter, state.range(0));
  double seconds = 0;
  for (auto _ : state)
    seconds += timed([] {
      whole_screen();
      IO_WriteW(0xbee8, 0xa080);  // CPU data picks the mix
      IO_WriteW(0x9ae8, 0x45b1);  // rectangle from 32-bit CPU data
      for (uint32_t i = 0; i < kWidth * kHeight / 32; i++) IO_WriteD(0xe2e8, i * 0x9e3779b9u);
      XGA_EngineFinish();
    });
  benchmark::DoNotOptimize(xga.wait_cmd.wait);
  state.counters["ms"] = seconds * 1e3 / double(state.iterations());
}
BENCHMARK(BM_XgaMonoExpand)->ArgName("cr50")->Arg(0x00)->Arg(0x10)->Arg(0x30);

}  // namespace

// One hostile command of 4096x4096 pixels on the 640x480 screen (cr50 as
// above; kind 0 rectangle fill, 1 blit, 2 pattern fill, 3 blit with colour
// match): the host time of the one port write that starts it (write_ms),
// the emulated time the engine then reports busy (engine_ms), and the most
// host time any one emulated millisecond of it cost (worst_ms_per_ms;
// without emulated time, that of the write).
void BM_XgaHugeCommand(benchmark::State& state) {
  VgaBoard adapter(MCH_VGA, SVGA_S3Trio);
  accel_mode(adapter, state.range(1));
  const int kind = int(state.range(0));
  constexpr uint16_t kCommands[] = {0x40b1, 0xc0b1, 0xe0b1, 0xc0b1};
  IO_WriteW(0xbae8, kind == 0 ? 0x27 : 0x67);
  IO_WriteW(0xbee8, kind == 3 ? 0xa0c0 : 0xa000);  // mix select: colour match, else the foreground mix
  double write_s = 0, worst_s = 0, engine_ms = 0;
  for (auto _ : state) {
    IO_WriteW(0x86e8, 0);
    IO_WriteW(0x82e8, 0);
    IO_WriteW(0x8ee8, 8);
    IO_WriteW(0x8ae8, 8);
    IO_WriteW(0x96e8, 0x0fff);
    IO_WriteW(0xbee8, 0x0fff);
    const double start_ms = adapter.board->time.Now();
    const double w = timed([&] { IO_WriteW(0x9ae8, kCommands[kind]); });
    write_s += w;
    double worst = w;
    for (int ms = 0; ms < 100000 && (IO_ReadW(0x9ae8) & 0x0200); ms++)
      worst = std::max(worst, timed([&] { adapter.board->time.AdvanceMs(1); }));
    worst_s = std::max(worst_s, worst);
    engine_ms += adapter.board->time.Now() - start_ms;
  }
  const double n = double(state.iterations());
  state.counters["write_ms"] = write_s * 1e3 / n;
  state.counters["engine_ms"] = engine_ms / n;
  state.counters["worst_ms_per_ms"] = worst_s * 1e3;
}
BENCHMARK(BM_XgaHugeCommand)
    ->ArgNames({"kind", "cr50"})
    ->ArgsProduct({{0, 1, 2, 3}, {0x00, 0x30}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
