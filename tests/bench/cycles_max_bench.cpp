// The speed a busy guest gets from cycles=max against fixed cycles, on a
// host that paces its frames at 60 Hz (as vsync does) and spends some time
// of its own in each frame. The guest counts in a tight loop; the figures
// are its count per second of host time, the emulated milliseconds per
// second (1000 when the emulation keeps up with real time), the cycles per
// millisecond and the share of the host the process used, in the best of
// several windows. Max runs first, then fixed settings around what it
// settled at; the best fixed setting is the highest of them that keeps up,
// and max should reach at least its count ("max/best" 1 or more).
//
//   vorlen_benchmarks --benchmark_filter=CyclesMax
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "cpu/cpu.h"
#include "cpu/regs.h"
#include "frontend/libretro.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "support/bench_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// The machine the benchmark runs on may be busy with other work: each
// setting is measured over several windows and its best one counts.
constexpr double kWarmUpSeconds = 3.0;
constexpr double kWindowSeconds = 2.0;
constexpr int kWindows = 4;
constexpr PhysAddr kCounter = 0x600;

double process_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The core options for fixed cycles (0: max); fixed cycles are rounded to
// what the options compose (two digits).
int set_cycles(int cycles) {
  auto& options = testsupport::bench_host.options;
  options.clear();
  if (!cycles) {
    options["vorlen_zuv_cpu_cycles_mode"] = "max";
    return 0;
  }
  const int step = cycles < 100000 ? 10000 : 100000;
  const int coarse = cycles / step, fine = (cycles % step + step / 20) / (step / 10);
  options["vorlen_zuv_cpu_cycles_mode"] = "fixed";
  options["vorlen_zuv_cpu_cycles"] = std::to_string(coarse);
  options["vorlen_zuv_cpu_cycles_multiplier"] = std::to_string(step);
  options["vorlen_zuv_cpu_cycles_fine"] = std::to_string(fine);
  options["vorlen_zuv_cpu_cycles_multiplier_fine"] = std::to_string(step / 10);
  return coarse * step + fine * (step / 10);
}

// The host's own work in a frame.
void spin(double ms) {
  const auto until = Clock::now() + std::chrono::duration<double, std::milli>(ms);
  while (Clock::now() < until) {
  }
}

struct Span {
  uint32_t count = 0;
  double emulated_ms = 0, host_s = 0, cpu_s = 0;
};

// Frames at 60 Hz for `seconds` of host time.
Span run_frames(double seconds, double host_work_ms) {
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  Span span;
  const uint32_t count = mem_readd(kCounter);
  const double emulated = PIC_FullIndex();
  const double cpu = process_cpu_seconds();
  auto next = start;
  while (Clock::now() < end) {
    LIBRETRO_Run();
    spin(host_work_ms);
    next += frame;
    const auto now = Clock::now();
    if (next > now) std::this_thread::sleep_until(next);
    else next = now;  // a late frame: the next one waits for the next vsync from here
  }
  span.count = mem_readd(kCounter) - count;
  span.emulated_ms = PIC_FullIndex() - emulated;
  span.host_s = std::chrono::duration<double>(Clock::now() - start).count();
  span.cpu_s = process_cpu_seconds() - cpu;
  return span;
}

struct Session {
  Span span;
  int32_t cycles = 0;  // per ms at the end
  double mloops() const { return double(span.count) / span.host_s / 1e6; }
  double emulated() const { return span.emulated_ms / span.host_s; }
  bool keeps_up() const { return emulated() >= 995.0; }
};

// A session at a cycles setting (0: max) with the guest counting.
Session run_session(int cycles, double host_work_ms) {
  testsupport::bench_host.fast_forward = false;
  testsupport::bench_host.report_options = true;
  set_cycles(cycles);
  testsupport::BenchHost_Install();
  LIBRETRO_Init();
  LIBRETRO_LoadGame(nullptr);
  LIBRETRO_Run();  // the first frame applies the options
  // inc dword [0x600]; jmp short back
  const uint8_t loop[] = {0x66, 0xff, 0x06, 0x00, 0x06, 0xeb, 0xf9};
  for (unsigned i = 0; i < sizeof(loop); i++) mem_writeb(0x500 + i, loop[i]);
  mem_writed(kCounter, 0);
  SegSet16(cs, 0x50);
  reg_eip = 0;
  run_frames(kWarmUpSeconds, host_work_ms);
  Session session;
  for (int window = 0; window < kWindows; window++) {
    const Span span = run_frames(kWindowSeconds, host_work_ms);
    const double mloops = double(span.count) / span.host_s / 1e6;
    if (window == 0 || mloops > session.mloops()) {
      session.span = span;
      session.cycles = CPU_CycleMax;
    }
  }
  LIBRETRO_Deinit();
  testsupport::bench_host = {};
  return session;
}

// range(0): the host's own work per frame in ms. Max first, then fixed
// settings around what max settled at; "best_fixed" is the highest of them
// that keeps up with real time.
void BM_CyclesMax(benchmark::State& state) {
  const double work = double(state.range(0));
  for (auto _ : state) {
    const Session max = run_session(0, work);
    state.counters["max_Mloops/s"] = max.mloops();
    state.counters["max_cycles/ms"] = double(max.cycles);
    state.counters["max_emulated_ms/s"] = max.emulated();
    state.counters["max_core_%"] = max.span.cpu_s / max.span.host_s * 100.0;
    double best = 0, best_mloops = 0;
    for (double factor : {0.9, 1.0, 1.05, 1.1, 1.2}) {
      const int cycles = set_cycles(int(max.cycles * factor));
      const Session fixed = run_session(cycles, work);
      char name[64];
      std::snprintf(name, sizeof(name), "x%.2f_Mloops/s", factor);
      state.counters[name] = fixed.mloops();
      std::snprintf(name, sizeof(name), "x%.2f_emulated_ms/s", factor);
      state.counters[name] = fixed.emulated();
      if (fixed.keeps_up() && cycles > best) {
        best = cycles;
        best_mloops = fixed.mloops();
      }
    }
    state.counters["best_fixed"] = best;
    state.counters["best_fixed_Mloops/s"] = best_mloops;
    state.counters["max/best"] = best_mloops > 0 ? max.mloops() / best_mloops : 0.0;
    state.SetIterationTime(max.span.host_s);
  }
}
BENCHMARK(BM_CyclesMax)->ArgName("host_ms")->Arg(0)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
