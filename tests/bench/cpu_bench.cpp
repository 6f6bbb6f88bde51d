// Decoder speed on the bare machine: the workloads of vorlen-bench
// (bare_machine/decoder_workloads.h) on the normal, simple and prefetch
// decoders, in million guest instructions per second. And the whole core
// running a mode 13h program that draws every pixel (tests/guest/
// mode13_draw.asm) at a fixed 50,000 cycles per ms on the normal decoder:
// the process's CPU time per 60 Hz frame.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "bare_machine/decoder_workloads.h"
#include "frontend/libretro.h"
#include "support/bench_host.h"
#include "support/guest_program.h"
#include "support/temp_dir.h"

namespace {

constexpr BareMachine::Decoder kBenchDecoders[] = {BareMachine::Decoder::Normal, BareMachine::Decoder::Simple,
                                                   BareMachine::Decoder::Prefetch386};

// range(0) the workload, range(1) the decoder (kBenchDecoders); each
// iteration is a hundredth of the workload's full run.
void BM_Decoder(benchmark::State& state) {
  const DecoderWorkload& w = kDecoderWorkloads[size_t(state.range(0))];
  const BareMachine::Decoder decoder = kBenchDecoders[state.range(1)];
  state.SetLabel(std::string(w.name) + " " + BareMachine::DecoderName(decoder));
  const uint32_t passes = w.passes / 100 ? w.passes / 100 : 1;
  uint64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BareMachine m(decoder);
    w.load(m, passes);
    state.ResumeTiming();
    BareMachine::Result r;
    if (!RunDecoderWorkload(m, r)) state.SkipWithError("workload did not finish");
    instructions += r.instructions;
  }
  state.counters["MIPS"] = benchmark::Counter(double(instructions) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decoder)
    ->ArgNames({"workload", "decoder"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_Mode13Drawing(benchmark::State& state) {
  testsupport::TempDir dir;
  const std::string program = dir.file("DRAW.COM");
  std::filesystem::copy_file(GuestProgramPath("mode13_draw"), program);
  testsupport::bench_host.report_options = true;
  testsupport::bench_host.options = {{"vorlen_zuv_cpu_core", "normal"},
                                     {"vorlen_zuv_cpu_cycles_mode", "fixed"},
                                     {"vorlen_zuv_cpu_cycles_multiplier", "10000"},
                                     {"vorlen_zuv_cpu_cycles", "5"},
                                     {"vorlen_zuv_cpu_cycles_fine", "0"}};
  testsupport::BenchHost_Install();
  LIBRETRO_Init();
  retro_game_info game{program.c_str(), nullptr, 0, nullptr};
  LIBRETRO_LoadGame(&game);
  for (int i = 0; i < 60; i++) LIBRETRO_Run();  // the shell starts the program
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) LIBRETRO_Run();
  const double cpu_per_frame = (process_cpu_seconds() - cpu_start) / double(state.iterations());
  state.counters["cpu_ms/frame"] = cpu_per_frame * 1e3;
  LIBRETRO_Deinit();
  testsupport::bench_host = {};
}
BENCHMARK(BM_Mode13Drawing)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
