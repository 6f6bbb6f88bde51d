// FM synthesis cost: every core at its chip's own rate with all channels
// sounding (18 on the OPL3 cores in OPL3 mode, 9 on the OPL2 ones). The
// figure that matters is realtime_x, seconds of sound per second of host
// time on one core.
#include <benchmark/benchmark.h>

#include "support/opl_cores.h"

static void BM_OplCore(benchmark::State& state) {
  const auto core = OplCore(state.range(0));
  const auto rate = uint32_t(OplCoreChipRate(core) + 0.5);
  OplCoreDriver chip(core, rate);
  chip.Run(OplAllChannels(OplCoreIsOpl3(core)));
  constexpr uint32_t FRAMES = 4096;
  for (auto _ : state) chip.RenderDiscard(FRAMES);
  state.SetLabel(OplCoreName(core));
  state.SetItemsProcessed(int64_t(state.iterations()) * FRAMES);
  state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()) * FRAMES / rate,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OplCore)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
