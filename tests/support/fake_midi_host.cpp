// FakeMidiHost: the front end's session points at it while it lives.
#include "support/fake_midi_host.h"

#include "frontend/libretro.h"

namespace testsupport {

namespace {

FakeMidiHost* current = nullptr;

bool input_enabled() { return false; }
// Tests current first, so the query is harmless with no fake alive; write has no such test and
// needs a living fake.
bool output_enabled() { return current && current->enabled; }
bool read(uint8_t*) { return false; }
bool write(uint8_t byte, uint32_t delta) {
  current->bytes.push_back(byte);
  current->deltas.push_back(delta);
  return true;
}
bool flush() { return true; }

}  // namespace

// The session's interface is saved before it is replaced. Since current is a single pointer, only
// one fake can record at a time.
FakeMidiHost::FakeMidiHost() : saved_(session.midi) {
  interface_ = {input_enabled, output_enabled, read, write, flush};
  current = this;
  session.midi = &interface_;
}

FakeMidiHost::~FakeMidiHost() {
  session.midi = saved_;
  current = nullptr;
}

}  // namespace testsupport
