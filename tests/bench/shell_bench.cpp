// The shell on the whole core, driven in process: retro_load_game with no
// content to the first frame that shows the prompt (frames and host time,
// without pacing); a batch file of 10,000 lines of SET, IF and GOTO (lines
// per second of host time, the start-up taken out); and an idle prompt with
// real-time pacing (process CPU time over 3,600 frames, as a share of one
// host core).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/libretro.h"
#include "machine/mem.h"
#include "shell/shell.h"
#include "support/bench_host.h"
#include "support/temp_dir.h"

namespace {

void start_host(bool pacing) {
  testsupport::bench_host = {};
  testsupport::bench_host.fast_forward = !pacing;
  testsupport::BenchHost_Install();
  LIBRETRO_Init();
}

// The first shell waits at its prompt: AUTOEXEC.BAT is done and the cursor
// stands behind "Z:\>".
bool at_prompt() { return first_shell && !first_shell->bf && MemBase && mem_readb(0x450) == 4; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadToPrompt(benchmark::State& state) {
  double frames = 0, ms = 0;
  for (auto _ : state) {
    start_host(false);
    const auto start = std::chrono::steady_clock::now();
    LIBRETRO_LoadGame(nullptr);
    int n = 0;
    while (!at_prompt() && n < 600) {
      LIBRETRO_Run();
      n++;
    }
    LIBRETRO_Run();  // the frame that shows it
    n++;
    const double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    frames += n;
    ms += elapsed * 1000;
    LIBRETRO_Deinit();
  }
  state.counters["frames"] = frames / double(state.iterations());
  state.counters["host_ms"] = ms / double(state.iterations());
}
BENCHMARK(BM_LoadToPrompt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Seconds from retro_load_game of the session to the core's shutdown.
double run_session(const std::string& conf) {
  start_host(false);
  const auto start = std::chrono::steady_clock::now();
  retro_game_info game{conf.c_str(), nullptr, 0, nullptr};
  LIBRETRO_LoadGame(&game);
  for (int n = 0; !testsupport::bench_host.shutdown_asked && n < 100000; n++) LIBRETRO_Run();
  const double elapsed = seconds_since(start);
  LIBRETRO_Deinit();
  return elapsed;
}

void BM_BatchLines(benchmark::State& state) {
  testsupport::TempDir dir;
  constexpr int LINES = 10000;
  std::ofstream big(dir.file("BIG.BAT"), std::ios::binary);
  big << "@echo off\r\n";
  for (int i = 1; i < LINES; i += 4) {
    big << "set V" << i % 50 << "=%V" << (i + 1) % 50 << "%x\r\n";
    big << "if \"%V1%\"==\"never\" goto end\r\n";
    big << "goto l" << i << "\r\n";
    big << ":l" << i << "\r\n";
  }
  big << ":end\r\n";
  big.close();
  dir.write("SMALL.BAT", "@echo off\r\n");
  for (const char* name : {"big", "small"})
    dir.write(std::string(name) + ".conf", std::string("[autoexec]\nmount c \"") + dir.path() + "\"\nc:\ncall " +
                                               name + ".bat\nexit\n");
  double rate = 0;
  for (auto _ : state) {
    const double with_big = run_session(dir.file("big.conf"));
    const double with_small = run_session(dir.file("small.conf"));
    state.SetIterationTime(with_big - with_small);
    rate += double(LINES) / (with_big - with_small);
  }
  state.counters["lines/s"] = rate / double(state.iterations());
}
BENCHMARK(BM_BatchLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_IdleAtPrompt(benchmark::State& state) {
  const int frames = int(state.range(0));
  double share = 0;
  for (auto _ : state) {
    start_host(true);
    LIBRETRO_LoadGame(nullptr);
    for (int n = 0; !at_prompt() && n < 600; n++) LIBRETRO_Run();
    const double cpu0 = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; n++) LIBRETRO_Run();
    const double wall = seconds_since(start);
    share += (process_cpu_seconds() - cpu0) / wall;
    state.SetIterationTime(wall);
    LIBRETRO_Deinit();
  }
  state.counters["core_%"] = 100 * share / double(state.iterations());
}
BENCHMARK(BM_IdleAtPrompt)->Arg(3600)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
