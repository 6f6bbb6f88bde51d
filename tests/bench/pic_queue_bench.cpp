// Event queue cost with 64 events pending: adding one, running one, and a
// periodic event that re-arms itself (run plus add, the common case).
#include <benchmark/benchmark.h>

#include <chrono>

#include "cpu/cpu.h"
#include "machine/pic.h"
#include "support/fake_time.h"

namespace {

constexpr int kPending = 64;
constexpr int kBatch = 8;  // timed operations per iteration

void idle_event(Bitu) {}
void probe_event(Bitu) {}

void fill_pending(int count) {
  for (int i = 0; i < count; i++) PIC_AddEvent(idle_event, 2.0f + float(i) * 0.25f, Bitu(i));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Inserts among 64 pending events at the head, the middle or the tail
// (the linear walk's best, typical and worst case).
void BM_PicAddEvent(benchmark::State& state) {
  FakeTime time(100000);
  time.AdvanceCycles(0);
  fill_pending(kPending);
  const float delay = state.range(0) == 0 ? 1.0f : state.range(0) == 1 ? 10.0f : 100.0f;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; i++) PIC_AddEvent(probe_event, delay, Bitu(i));
    state.SetIterationTime(seconds_since(start));
    PIC_RemoveEvents(probe_event);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel(state.range(0) == 0 ? "head" : state.range(0) == 1 ? "middle" : "tail");
}
BENCHMARK(BM_PicAddEvent)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();

// PIC_RunQueue servicing due events while 64 are pending.
void BM_PicRunEvent(benchmark::State& state) {
  FakeTime time(100000);
  time.AdvanceCycles(0);
  fill_pending(kPending - kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) PIC_AddEvent(probe_event, 0.0f, Bitu(i));
    CPU_Cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    PIC_RunQueue();
    state.SetIterationTime(seconds_since(start));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PicRunEvent)->UseManualTime();

// 64 periodic events with distinct periods, each re-arming itself from its
// handler, driven by the fake main loop.
int64_t periodic_runs = 0;
void periodic_event(Bitu period_index) {
  periodic_runs++;
  PIC_AddEvent(periodic_event, 0.05f + float(period_index) * 0.001f, period_index);
}

void BM_PicPeriodicEvent(benchmark::State& state) {
  FakeTime time(100000);
  for (int i = 0; i < kPending; i++) PIC_AddEvent(periodic_event, 0.05f + float(i) * 0.001f, Bitu(i));
  periodic_runs = 0;
  for (auto _ : state) time.AdvanceMs(1);
  state.SetItemsProcessed(periodic_runs);
  PIC_RemoveEvents(periodic_event);
}
BENCHMARK(BM_PicPeriodicEvent);

}  // namespace
