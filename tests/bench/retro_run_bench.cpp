// One retro_run of the core with a CPU that only uses up its cycles: the
// cost of the front end, the hand-over, the main loop and the event queue
// for one 60 Hz frame (16.7 emulated ms at 3000 cycles per ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "cpu/cpu.h"
#include "frontend/libretro.h"

namespace {

void silent_log(enum retro_log_level, const char*, ...) {}

bool bench_environment(unsigned cmd, void* data) {
  switch (cmd & ~RETRO_ENVIRONMENT_EXPERIMENTAL) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = silent_log;
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: {
      static const std::string dir = std::filesystem::temp_directory_path().string();
      *static_cast<const char**>(data) = dir.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_FASTFORWARDING & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      *static_cast<bool*>(data) = true;  // no sleeping against the host clock
      return true;
    default:
      return false;
  }
}

void ignore_video(const void*, unsigned, unsigned, size_t) {}
size_t ignore_audio(const int16_t*, size_t frames) { return frames; }

Bits burn_slice() {
  CPU_Cycles = 0;
  return 0;
}

void BM_RetroRun(benchmark::State& state) {
  host_cb.video_refresh = ignore_video;
  host_cb.audio_sample_batch = ignore_audio;
  LIBRETRO_SetEnvironment(bench_environment);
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

}  // namespace
