// The sound devices' configuration for tests and tools: the sections as
// the registry makes them (every init function left out) with the mixer
// started on them. Whatever is started (DMA, the Sound Blaster, the
// speaker) is taken down with the sections, the mixer last, so later tests
// find it as at start. And a frame puller, which takes one frame of mixed
// output every 1000/60 ms of emulated time as the front end does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/setup.h"

class GuestMemory;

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
