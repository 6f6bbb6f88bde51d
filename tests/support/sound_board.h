// The sound devices on fake time: the sections of bare_sound.h with the
// port space and the interrupt controllers of a test board (and 16 MB of
// guest memory once DMA starts), and helpers to pull mixed output.
#pragma once

#include <string>
#include <vector>

#include <memory>

#include "bare_machine/bare_sound.h"
#include "support/guest_memory.h"
#include "support/test_board.h"

class SoundBoard {
public:
  explicit SoundBoard(std::vector<std::string> const& settings = {}, int32_t cycles_per_ms = 3000);

  Section_prop* section(const char* name) { return sections.section(name); }
  void StartMixer() { sections.StartMixer(); }
  void StartDma();
  void StartSoundBlaster() { sections.StartSoundBlaster(); }
  void StartGus() { sections.StartGus(); }
  void StartSpeaker() { sections.StartSpeaker(); }
  void StartTandy() { sections.StartTandy(); }
  void StartDisney() { sections.StartDisney(); }

  // One frame pull of `frames` stereo frames, as the front end makes it.
  std::vector<int16_t> Pull(size_t frames);
  // Runs `ms` of emulated time, pulling a frame of 1000/fps ms every frame,
  // and returns everything pulled (interleaved stereo). Counts pulls that
  // found fewer frames than they asked for in `short_pulls`.
  std::vector<int16_t> Play(double ms, double fps = 60.0);
  size_t short_pulls = 0;

  TestBoard board;
  std::unique_ptr<GuestMemory> memory;  // goes after the sections
  SoundSections sections;
};
