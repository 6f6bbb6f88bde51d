/*
 * Builds the configuration sections without starting their modules, starts single sound modules on
 * request, and collects or saves the mixer's output. SoundSections makes its own Config the global
 * control, applies the settings and starts the mixer; the Start functions then hand one section
 * each to a module. FramePuller lives on an event that queues itself again and finds its object
 * through active_puller, so one puller at a time can be served.
 */
#include "bare_machine/bare_sound.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "machine/dma.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "runtime/vorlen_init.h"
#include "sound/disney.h"
#include "sound/gus.h"
#include "sound/mixer.h"
#include "sound/pcspeaker.h"
#include "sound/sblaster.h"
#include "sound/tandy_sound.h"

namespace {

void no_init(Section*) {}

std::array<VORLEN_PowerOnStep, VORLEN_POWER_ON_STEPS> quiet_chain() {
  std::array<VORLEN_PowerOnStep, VORLEN_POWER_ON_STEPS> chain;
  for (size_t i = 0; i < VORLEN_POWER_ON_STEPS; i++) {
    chain[i] = vorlen_power_on_chain[i];
    // Only init is replaced, in a copy; the shared chain keeps its own functions.
    chain[i].init = no_init;
  }
  return chain;
}

FramePuller* active_puller = nullptr;

void pull_frame(Bitu) {
  FramePuller& p = *active_puller;
  // Whole frames only: 44100 Hz gives 735 frames, so 1470 samples and 2940 bytes.
  const size_t frames = size_t(mixer.freq / 60);
  std::vector<int16_t> buf(frames * 2, 0);
  if (mixer.done < frames) p.short_pulls++;
  p.pulls++;
  MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(buf.data()), int(frames * 4));
  p.sound.insert(p.sound.end(), buf.begin(), buf.end());
  PIC_AddEvent(pull_frame, 1000.0f / 60.0f, 0, "frame pull");
}

}  // namespace

SoundSections::SoundSections(std::vector<std::string> const& settings)
    : config_(std::make_unique<Config>(&cmdline_)), saved_control_(control) {
  control = config_.get();
  const auto chain = quiet_chain();
  VORLEN_Init(chain.data());
  for (std::string const& setting : settings) {
    // Splits at the first colon: "mixer:rate=22050" gives section mixer the line rate=22050.
    // Entries without a colon or with an unknown section are skipped.
    const size_t colon = setting.find(':');
    if (colon == std::string::npos) continue;
    Section* sec = config_->GetSection(setting.substr(0, colon));
    if (sec) sec->HandleInputline(setting.substr(colon + 1));
  }
  StartMixer();
}

SoundSections::~SoundSections() {
  // Modules first (their destroy functions run newest first), then the
  // mixer as at process start.
  config_.reset();
  control = saved_control_;
  while (mixer.channels) MIXER_DelChannel(mixer.channels);
  TIMER_DelTickHandler(MIXER_Mix);
  TIMER_DelTickHandler(MIXER_Mix_NoSound);
  // Zeroing also clears the head of the channel list, so the channels have to be deleted first.
  std::memset(&mixer, 0, sizeof(mixer));
  machine = MCH_VGA;
}

Section_prop* SoundSections::section(const char* name) {
  return static_cast<Section_prop*>(config_->GetSection(name));
}

void SoundSections::StartMixer() { MIXER_Init(section("mixer")); }

void SoundSections::StartDma() { DMA_Init(section("cpu")); }

void SoundSections::StartSoundBlaster() { SBLASTER_Init(section("sblaster")); }

void SoundSections::StartGus() { GUS_Init(section("gus")); }

void SoundSections::StartSpeaker() { PCSPEAKER_Init(section("speaker")); }

void SoundSections::StartTandy() { TANDYSOUND_Init(section("speaker")); }

void SoundSections::StartDisney() { DISNEY_Init(section("speaker")); }

FramePuller::FramePuller() {
  active_puller = this;
  PIC_AddEvent(pull_frame, 1000.0f / 60.0f, 0, "frame pull");
}

FramePuller::~FramePuller() {
  // The event goes first, since pull_frame uses active_puller without a test.
  PIC_RemoveEvents(pull_frame);
  active_puller = nullptr;
}

bool WriteWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& stereo) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto put32 = [f](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto put16 = [f](uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  const auto data = uint32_t(stereo.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The size counts the 36 header bytes after this field plus the samples: 2940 data bytes give
  // 2976.
  put32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(16);
  put16(1);  // PCM
  put16(2);  // stereo
  put32(rate);
  put32(rate * 4);
  put16(4);
  put16(16);
  std::fwrite("data", 1, 4, f);
  put32(data);
  for (int16_t s : stereo) put16(uint16_t(s));
  return std::fclose(f) == 0;
}
