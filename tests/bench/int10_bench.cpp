// The video BIOS through the real CPU and callback path: teletype output in
// a guest loop with the screen scrolling (characters per second of host
// time), full mode sets from 13h to 03h and back (us each), and one
// character written with the largest count in graphics modes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "cpu/regs.h"
#include "machine/mem.h"
#include "support/video_bios_machine.h"

namespace {

void BM_Int10Teletype(benchmark::State& state) {
  VideoBiosMachine m;
  const uint16_t count = 60000;
  real_writew(0, 0x4f0, count);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (m.RunProgram("int10_teletype", 1e7f) != BareMachine::kPass) state.SkipWithError("the guest failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["chars_per_s"] = double(state.iterations()) * count / seconds;
}
BENCHMARK(BM_Int10Teletype)->Unit(benchmark::kMillisecond);

// Argument: the video memory in KB, which the mode 13h set clears whole
// (with its drawing copy, twice as large).
void BM_Int10ModeSet13To03(benchmark::State& state) {
  VideoBiosMachine m({.vmem_size = uint32_t(state.range(0)) * 1024});
  double to13 = 0, to03 = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    reg_eax = 0x0013;
    m.Int10();
    const auto middle = std::chrono::steady_clock::now();
    reg_eax = 0x0003;
    m.Int10();
    to13 += std::chrono::duration<double>(middle - start).count();
    to03 += std::chrono::duration<double>(std::chrono::steady_clock::now() - middle).count();
  }
  const double n = double(state.iterations());
  state.counters["us_per_mode_set"] = (to13 + to03) * 1e6 / (2.0 * n);
  state.counters["us_to_13h"] = to13 * 1e6 / n;
  state.counters["us_to_03h"] = to03 * 1e6 / n;
}
BENCHMARK(BM_Int10ModeSet13To03)->Unit(benchmark::kMicrosecond)->ArgName("vmem_kb")->Arg(512)->Arg(1024)->Arg(2048);

// One AH=09h with CX = FFFFh from the top left corner in mode 12h (and
// 13h): the characters end with the last row, so the call costs one
// screenful of glyphs (ms per call).
void BM_Int10WriteCharFullCount(benchmark::State& state) {
  VideoBiosMachine m({.card = SVGA_None});
  reg_eax = uint32_t(state.range(0));
  m.Int10();
  for (auto _ : state) {
    reg_eax = 0x0200;
    reg_ebx = 0;
    reg_edx = 0;
    m.Int10();
    reg_eax = 0x0941;
    reg_ebx = 0x000f;
    reg_ecx = 0xffff;
    m.Int10();
  }
}
BENCHMARK(BM_Int10WriteCharFullCount)->Unit(benchmark::kMillisecond)->ArgName("mode")->Arg(0x12)->Arg(0x13);

}  // namespace
