// The sound devices beside a bare machine, for tools and tests: the
// configuration sections as the registry makes them (every init function
// left out) with the mixer started on them. Whatever is started (DMA, the
// Sound Blaster, the speaker) is taken down with the sections, the mixer
// last, so later tests find it as at start. A frame puller takes one frame
// of mixed output every 1000/60 ms of emulated time as the front end does,
// and WriteWav writes what it took.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/setup.h"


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
  // DMA_Init (guest memory must be up), SBLASTER_Init, GUS_Init,
  // PCSPEAKER_Init, TANDYSOUND_Init and DISNEY_Init on their sections; each
  // module goes with its section's destroy functions.
  void StartDma();
  void StartSoundBlaster();
  void StartGus();
  void StartSpeaker();
  void StartTandy();
  void StartDisney();

private:
  CommandLine cmdline_{"vorlen", ""};
  std::unique_ptr<Config> config_;
  Config* saved_control_;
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

// Interleaved signed 16-bit stereo as a PCM WAV file; false when it cannot
// be written.
bool WriteWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& stereo);
