// Sound cost: SB16 16-bit stereo DMA playback at 44100 Hz through the mixer
// and the Gravis UltraSound with 32 voices through the mixer (times real
// time), the SN76496 with three tones and noise at 44100 Hz (times real
// time), and one 60 Hz frame of the mixer with the SB16 and the PC speaker
// playing beside either all 18 OPL3 channels (each back end, and the
// default one with the UltraSound's 32 voices too) or the Game Blaster's
// chips (share of the frame). The CPU is left out: fake time runs the
// event queue and the 1 ms ticks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "machine/inout.h"
#include "machine/mem.h"
#include "sound/mixer.h"
#include "sound/sn76496.h"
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

// The UltraSound at 240h with all 32 voices sounding: looped 16- and 8-bit
// voices at their own pitches (half of them interpolated), each panned,
// with volume ramps bouncing between two levels.
void start_gus_voices() {
  auto reg8 = [](uint8_t r, uint8_t h) {
    IO_WriteB(0x343, r);
    IO_WriteB(0x345, h);
  };
  auto reg16 = [](uint8_t r, uint16_t d) {
    IO_WriteB(0x343, r);
    IO_WriteW(0x344, d);
  };
  // 4 KB of a 16-bit sine (1024 samples) at 0, the same in 8 bits at 8000h.
  for (uint32_t i = 0; i < 1024; i++) {
    const auto v = uint16_t(int16_t(std::lround(20000.0 * std::sin(2 * M_PI * i / 1024))));
    reg16(0x43, uint16_t(i * 2));
    reg8(0x44, 0);
    IO_WriteB(0x347, uint8_t(v));
    reg16(0x43, uint16_t(i * 2 + 1));
    IO_WriteB(0x347, uint8_t(v >> 8));
    reg16(0x43, uint16_t(0x8000 + i));
    IO_WriteB(0x347, uint8_t(v >> 8));
  }
  reg8(0x4c, 0);
  reg8(0x4c, 1);
  reg8(0x4c, 7);
  reg8(0x0e, 0xdf);  // 32 voices
  for (uint8_t v = 0; v < 32; v++) {
    IO_WriteB(0x342, v);
    const bool wide = v % 2 == 0;
    const uint32_t from = wide ? 0 : 0x8000, to = from + 1024;
    reg16(0x02, uint16_t(from >> 7));
    reg16(0x03, uint16_t(from << 9));
    reg16(0x04, uint16_t(to >> 7));
    reg16(0x05, uint16_t(to << 9));
    reg16(0x0a, uint16_t(from >> 7));
    reg16(0x0b, uint16_t(from << 9));
    reg16(0x01, uint16_t((200 + v * 40) << 1));  // below and above one sample a frame
    reg8(0x0c, uint8_t(v % 16));
    reg16(0x09, 0xc000);
    reg8(0x07, 0xa0);
    reg8(0x08, 0xf0);
    reg8(0x06, 0x04);
    reg8(0x0d, 0x18);  // ramp looped, bidirectional
    reg8(0x00, uint8_t(0x08 | (wide ? 0x04 : 0)));
  }
}

void BM_Gus32VoicesThroughTheMixer(benchmark::State& state) {
  SbCard card("none", {"gus:gus=true"});
  card.sound.StartGus();
  start_gus_voices();
  const MixerChannel* gus = MIXER_FindChannel("GUS");
  if (!gus || !gus->enabled) {
    state.SkipWithError("the UltraSound is not playing");
    return;
  }
  double host = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < kFramesPerIteration; f++) {
      card.sound.board.time.AdvanceMs(kFrameMs);
      benchmark::DoNotOptimize(card.sound.Pull(735));
    }
    const double took = seconds_since(start);
    host += took;
    state.SetIterationTime(took);
  }
  state.counters["x_realtime"] = double(state.iterations()) / host;
}
BENCHMARK(BM_Gus32VoicesThroughTheMixer)->UseManualTime()->Unit(benchmark::kMillisecond);

// The Tandy's chip alone: voices 1-3 at three pitches and white noise, one
// second of samples at 44100 Hz per iteration.
void BM_Sn76496ThreeVoicesAndNoise(benchmark::State& state) {
  ncr8496_device chip(3579545);
  chip.device_start();
  chip.convert_samplerate(44100);
  for (uint8_t b : {0x80, 0x07, 0x90, 0xa8, 0x05, 0xb2, 0xc4, 0x03, 0xd4, 0xe4, 0xf2}) chip.write(b);
  std::vector<int16_t> out(44100);
  int16_t* outputs[2] = {out.data(), nullptr};
  for (auto _ : state) {
    chip.sound_stream_update(nullptr, nullptr, outputs, int(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Sn76496ThreeVoicesAndNoise)->Unit(benchmark::kMicrosecond);

// FM beside the SB16 and the speaker: 0-3 the OPL3 with every channel
// sounding on the default, compat, fast and mame back ends, 4 the Game
// Blaster's six tones, 5 the default OPL3 and the UltraSound's 32 voices.
const char* const kFmSetups[] = {"default", "compat", "fast", "mame", "gameblaster", "default+gus"};

void BM_MixerFrameWithActiveDevices(benchmark::State& state) {
  const bool cms = state.range(0) == 4, gus = state.range(0) == 5;
  SbCard card("sb16", {cms ? "sblaster:oplmode=cms" : "sblaster:oplmode=opl3",
                       std::string("sblaster:oplemu=") + (cms || gus ? "default" : kFmSetups[state.range(0)]),
                       "gus:gus=true"});
  if (gus) {
    card.sound.StartGus();
    start_gus_voices();
  }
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
BENCHMARK(BM_MixerFrameWithActiveDevices)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
