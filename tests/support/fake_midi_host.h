// A host MIDI interface for tests: every byte the core writes through it,
// with its delta time, while the object lives (it stands in the front end's
// session, which gets its own interface back afterwards).
#pragma once

#include <cstdint>
#include <vector>

#include <libretro.h>

namespace testsupport {

class FakeMidiHost {
public:
  FakeMidiHost();
  ~FakeMidiHost();
  FakeMidiHost(FakeMidiHost const&) = delete;
  FakeMidiHost& operator=(FakeMidiHost const&) = delete;

  std::vector<uint8_t> bytes;
  std::vector<uint32_t> deltas;  // microseconds
  bool enabled = true;           // what the output query answers

private:
  retro_midi_interface interface_{};
  retro_midi_interface* saved_;
};

}  // namespace testsupport
