// Sound cost: SB16 16-bit stereo DMA playback at 44100 Hz through the mixer
// (times real time), and one 60 Hz frame of the mixer with the SB16 and the
// PC speaker playing beside either all 18 OPL3 channels (each back end) or
// the Game Blaster's chips (share of the frame). The CPU is left out: fake
// time runs the event queue and the 1 ms ticks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "machine/inout.h"
#include "machine/mem.h"
#include "sound/mixer.h"
#include "support/opl_programs.h"
#include "support/sb_card.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kFramesPerIteration = 60;  // one emulated second
constexpr double kFrameMs = 1000.0 / 60.0;

// A 16-bit stereo sine, auto-init on channel 5 in blocks of 10 ms.
void start_sb16_sine(SbCard& card) {
  const int frames = 441;
  for (int f = 0; f < frames; f++) {
    const auto v = uint16_t(int16_t(std::lround(12000.0 * std::sin(2 * M_PI * f / 44.1))));
    phys_writew(PhysAddr(0x20000 + f * 4), v);
    phys_writew(PhysAddr(0x20000 + f * 4 + 2), v);
  }
  card.reset();
  card.program_dma(5, 0x20000, frames * 2 - 1, true);
  const uint16_t length = uint16_t(frames * 2 - 1);
  card.command({0x41, 0xac, 0x44, 0xb6, 0x30, uint8_t(length), uint8_t(length >> 8)});
}

// Plays one emulated second frame by frame, acknowledging the block
// interrupts as a driver would.
void play_second(SbCard& card) {
  for (int f = 0; f < kFramesPerIteration; f++) {
    card.run_counting_irqs(kFrameMs, kFrameMs / 4);
    card.irq_times.clear();
    benchmark::DoNotOptimize(card.sound.Pull(735));
  }
}

void BM_Sb16StereoDmaThroughTheMixer(benchmark::State& state) {
  SbCard card("sb16");
  start_sb16_sine(card);
  double host = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    play_second(card);
    const double took = seconds_since(start);
    host += took;
    state.SetIterationTime(took);
  }
  state.counters["x_realtime"] = double(state.iterations()) / host;
}
BENCHMARK(BM_Sb16StereoDmaThroughTheMixer)->UseManualTime()->Unit(benchmark::kMillisecond);

// FM beside the SB16 and the speaker: 0-3 the OPL3 with every channel
// sounding on the default, compat, fast and mame back ends, 4 the Game
// Blaster's six tones.
const char* const kFmSetups[] = {"default", "compat", "fast", "mame", "gameblaster"};

void BM_MixerFrameWithActiveDevices(benchmark::State& state) {
  const bool cms = state.range(0) == 4;
  SbCard card("sb16", {cms ? "sblaster:oplmode=cms" : "sblaster:oplmode=opl3",
                       std::string("sblaster:oplemu=") + (cms ? "default" : kFmSetups[state.range(0)])});
  start_sb16_sine(card);
  // PC speaker: 440 Hz through counter 2.
  card.sound.StartSpeaker();
  IO_WriteB(0x43, 0xb6);
  IO_WriteB(0x42, uint8_t(2712 & 0xff));
  IO_WriteB(0x42, uint8_t(2712 >> 8));
  IO_WriteB(0x61, 3);
  auto keep_fm_busy = [cms] {
    if (cms) {  // a write keeps the Game Blaster from switching off after 10 s
      IO_WriteB(0x221, 0x1c);
      IO_WriteB(0x220, 0x01);
    } else {  // the same for the OPL's 30 s
      IO_WriteB(0x388, 0x01);
      IO_WriteB(0x389, 0x20);
    }
  };
  if (cms) {
    for (Bitu chip : {0x220, 0x222}) {
      for (auto [reg, val] : std::vector<std::pair<int, int>>{
               {0x1c, 1}, {0x00, 0xff}, {0x01, 0x88}, {0x02, 0x44}, {0x08, 0x40}, {0x09, 0x80}, {0x0a, 0xc0},
               {0x10, 0x34}, {0x11, 0x03}, {0x14, 0x07}}) {
        IO_WriteB(chip + 1, uint8_t(reg));
        IO_WriteB(chip, uint8_t(val));
      }
    }
  } else {
    for (const OplWrite& w : OplAllChannels(true)) {
      const Bitu bank = w.reg >= 0x100 ? 0x38a : 0x388;
      IO_WriteB(bank, uint8_t(w.reg));
      IO_WriteB(bank + 1, w.val);
    }
  }
  const MixerChannel* fm = MIXER_FindChannel(cms ? "CMS" : "FM");
  if (!fm || !fm->enabled) {
    state.SkipWithError("the FM part is not playing");
    return;
  }
  double host = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    play_second(card);
    keep_fm_busy();
    const double took = seconds_since(start);
    host += took;
    state.SetIterationTime(took / kFramesPerIteration);
  }
  state.SetLabel(kFmSetups[state.range(0)]);
  state.counters["frame_percent"] = 100.0 * host / double(state.iterations()) / kFramesPerIteration / (kFrameMs / 1000.0);
}
BENCHMARK(BM_MixerFrameWithActiveDevices)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
