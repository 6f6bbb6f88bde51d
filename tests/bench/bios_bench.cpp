// BIOS service speed: XMS moves of 1 MB blocks (bytes per second of host
// time), EMS AX=4400h through the real INT 67h path from a guest loop
// (calls per second), and the timer tick path, IRQ 0 through INT 08h and
// INT 1Ch back to a halted guest (host ns per tick, idle time included).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bios/xms.h"
#include "cpu/cpu.h"
#include "machine/mem.h"
#include "support/bios_machine.h"

namespace {

void BM_XmsMove1MB(benchmark::State& state) {
  BiosMachine m;
  uint16_t src = 0, dst = 0;
  XMS_AllocateMemory(1024, src);
  XMS_AllocateMemory(1024, dst);
  const PhysAddr record = 0x30000;
  mem_writed(record, 1024 * 1024);
  mem_writew(record + 4, src);
  mem_writed(record + 6, 0);
  mem_writew(record + 10, dst);
  mem_writed(record + 12, 0);
  XMS_MoveMemory(record);  // links every page once
  for (auto _ : state) benchmark::DoNotOptimize(XMS_MoveMemory(record));
  state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024);
}
BENCHMARK(BM_XmsMove1MB)->Unit(benchmark::kMicrosecond);

void BM_EmsMapThroughInt67(benchmark::State& state) {
  BiosMachine m;
  reg_ax = 0x4300;
  reg_bx = 4;
  m.CallInt(0x67);
  const uint16_t handle = reg_dx;
  constexpr uint16_t kCalls = 50000;
  for (auto _ : state) {
    m.loop.LoadProgram("ems_map_loop");
    reg_ecx = kCalls;
    reg_edx = handle;
    if (m.loop.Run(100000.0f) != BareMachine::kPass) state.SkipWithError("the loop did not finish");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}
BENCHMARK(BM_EmsMapThroughInt67)->Unit(benchmark::kMillisecond);

void BM_TimerTickPath(benchmark::State& state) {
  BiosMachine m;
  constexpr uint16_t kTicks = 20000;
  int64_t ticks = 0;
  double seconds = 0;
  for (auto _ : state) {
    m.loop.LoadProgram("timer_ticks");
    reg_ecx = kTicks;
    const auto t0 = std::chrono::steady_clock::now();
    if (m.loop.Run(100000.0f) != BareMachine::kPass) state.SkipWithError("the loop did not finish");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ticks += kTicks;
  }
  state.counters["ns_per_tick"] = seconds * 1e9 / double(ticks);
  state.SetItemsProcessed(ticks);
}
BENCHMARK(BM_TimerTickPath)->Unit(benchmark::kMillisecond);

}  // namespace
