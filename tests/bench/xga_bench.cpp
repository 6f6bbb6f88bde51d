// The S3 accelerator through its ports, on the S3 in 640x480: solid
// rectangle fills (GB/s of video memory written), a whole-screen
// screen-to-screen blit and the monochrome expansion of a whole-screen
// bitmap from 32-bit CPU data (ms each).
#include <benchmark/benchmark.h>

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
    });
  benchmark::DoNotOptimize(xga.wait_cmd.wait);
  state.counters["ms"] = seconds * 1e3 / double(state.iterations());
}
BENCHMARK(BM_XgaMonoExpand)->ArgName("cr50")->Arg(0x00)->Arg(0x10)->Arg(0x30);

}  // namespace
