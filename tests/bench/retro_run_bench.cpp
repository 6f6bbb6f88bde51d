// One retro_run of the core with a CPU that only uses up its cycles: the
// cost of the front end, the hand-over, the main loop and the event queue
// for one 60 Hz frame (16.7 emulated ms at 3000 cycles per ms). And frames
// paced against the host clock as a host runs them, with the process's CPU
// time per frame: a guest halted in an STI/HLT loop (what a program waiting
// for a key costs), and the machine with nothing loaded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "cpu/cpu.h"
#include "cpu/regs.h"
#include "frontend/libretro.h"
#include "machine/mem.h"
#include "support/bench_host.h"

namespace {

Bits burn_slice() {
  CPU_Cycles = 0;
  return 0;
}

void BM_RetroRun(benchmark::State& state) {
  testsupport::BenchHost_Install();
  LIBRETRO_Init();
  LIBRETRO_LoadGame(nullptr);
  cpudecoder = burn_slice;
  CPU_CycleMax = int32_t(state.range(0));
  for (auto _ : state) LIBRETRO_Run();
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cycles/ms"] = double(CPU_CycleMax);
  LIBRETRO_Deinit();
}
BENCHMARK(BM_RetroRun)->Arg(3000)->Arg(100000)->Unit(benchmark::kMicrosecond);

double process_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Frames at the host's pace on the real decoder, with every option at its
// default (fixed 10000 cycles per ms); range(0) 1 halts the guest first.
// The empty machine's guest runs whatever memory holds from 0000:0000.
void BM_PacedFrames(benchmark::State& state) {
  testsupport::bench_host.fast_forward = false;
  testsupport::bench_host.report_options = true;
  testsupport::BenchHost_Install();
  LIBRETRO_Init();
  LIBRETRO_LoadGame(nullptr);
  LIBRETRO_Run();  // the first frame applies the options
  if (state.range(0)) {
    const uint8_t idle[] = {0xfb, 0xf4, 0xeb, 0xfd};  // sti; hlt; jmp short hlt
    for (unsigned i = 0; i < sizeof(idle); i++) mem_writeb(0x500 + i, idle[i]);
    SegSet16(cs, 0x50);
    reg_eip = 0;
  }
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) LIBRETRO_Run();
  const double cpu_per_frame = (process_cpu_seconds() - cpu_start) / double(state.iterations());
  state.counters["cpu_ms/frame"] = cpu_per_frame * 1e3;
  state.counters["core_%"] = cpu_per_frame * 60.0 * 100.0;
  LIBRETRO_Deinit();
  testsupport::bench_host = {};
}
BENCHMARK(BM_PacedFrames)->ArgName("halted")->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
