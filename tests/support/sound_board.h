// The sound devices on fake time: the configuration sections as the
// registry makes them (every init function left out), the port space, the
// interrupt controllers and the mixer, with helpers to pull mixed output.
// Whatever the test starts (DMA, the Sound Blaster, the speaker) is taken
// down with the board, the mixer last, so later tests find it as at start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "support/guest_memory.h"
#include "support/test_board.h"

class SoundBoard {
public:
  // settings: "section:name=value" lines applied before anything starts.
  explicit SoundBoard(std::vector<std::string> const& settings = {}, int32_t cycles_per_ms = 3000);
  ~SoundBoard();
  SoundBoard(SoundBoard const&) = delete;
  SoundBoard& operator=(SoundBoard const&) = delete;

  Section_prop* section(const char* name);
  // MIXER_Init on the "mixer" section (the constructor does it).
  void StartMixer();
  // DMA_Init (with 16 MB of guest memory), SBLASTER_Init, PCSPEAKER_Init on
  // their sections; each module goes with its section's destroy functions.
  void StartDma();
  void StartSoundBlaster();
  void StartSpeaker();

  // One frame pull of `frames` stereo frames, as the front end makes it.
  std::vector<int16_t> Pull(size_t frames);
  // Runs `ms` of emulated time, pulling a frame of 1000/fps ms every frame,
  // and returns everything pulled (interleaved stereo). Counts pulls that
  // found fewer frames than they asked for in `short_pulls`.
  std::vector<int16_t> Play(double ms, double fps = 60.0);
  size_t short_pulls = 0;

  TestBoard board;

private:
  CommandLine cmdline_{"vorlen", ""};
  std::unique_ptr<Config> config_;
  Config* saved_control_;
  std::unique_ptr<GuestMemory> memory_;
};
