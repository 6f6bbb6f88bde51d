// The sound devices for tests: the configuration sections as the registry
// makes them (every init function left out) with the mixer started on them
// (SoundSections); on fake time with the port space and the interrupt
// controllers, with helpers to pull mixed output (SoundBoard). Whatever a
// test starts (DMA, the Sound Blaster, the speaker) is taken down with the
// sections, the mixer last, so later tests find it as at start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "support/guest_memory.h"
#include "support/test_board.h"

class SoundSections {
public:
  // settings: "section:name=value" lines applied before anything starts.
  explicit SoundSections(std::vector<std::string> const& settings = {});
  ~SoundSections();
  SoundSections(SoundSections const&) = delete;
  SoundSections& operator=(SoundSections const&) = delete;

  Section_prop* section(const char* name);
  // MIXER_Init on the "mixer" section (the constructor does it).
  void StartMixer();
  // DMA_Init (bringing up 16 MB of guest memory unless told memory is up),
  // SBLASTER_Init, PCSPEAKER_Init on their sections; each module goes with
  // its section's destroy functions.
  void StartDma(bool with_memory = true);
  void StartSoundBlaster();
  void StartSpeaker();

private:
  CommandLine cmdline_{"vorlen", ""};
  std::unique_ptr<Config> config_;
  Config* saved_control_;
  std::unique_ptr<GuestMemory> memory_;
};

class SoundBoard {
public:
  explicit SoundBoard(std::vector<std::string> const& settings = {}, int32_t cycles_per_ms = 3000);

  Section_prop* section(const char* name) { return sections.section(name); }
  void StartMixer() { sections.StartMixer(); }
  void StartDma() { sections.StartDma(); }
  void StartSoundBlaster() { sections.StartSoundBlaster(); }
  void StartSpeaker() { sections.StartSpeaker(); }

  // One frame pull of `frames` stereo frames, as the front end makes it.
  std::vector<int16_t> Pull(size_t frames);
  // Runs `ms` of emulated time, pulling a frame of 1000/fps ms every frame,
  // and returns everything pulled (interleaved stereo). Counts pulls that
  // found fewer frames than they asked for in `short_pulls`.
  std::vector<int16_t> Play(double ms, double fps = 60.0);
  size_t short_pulls = 0;

  TestBoard board;
  SoundSections sections;
};

// Pulls one frame's samples every 1000/60 ms of emulated time, as the
// front end's frame event does, into `sound`; counts pulls that found
// fewer frames than they asked for.
class FramePuller {
public:
  FramePuller();
  ~FramePuller();
  FramePuller(FramePuller const&) = delete;
  FramePuller& operator=(FramePuller const&) = delete;
  std::vector<int16_t> sound;
  size_t short_pulls = 0;
  size_t pulls = 0;
};
