/*
 * Copies the callback pointers out of host_cb on construction and writes the same ones back on
 * destruction. Overlapping objects must therefore go in reverse order, or an inner one's fakes
 * come back.
 */
#include "support/host_callbacks.h"

#include "frontend/libretro.h"

namespace testsupport {

HostCallbacks::HostCallbacks()
    : environment_(host_cb.environment), video_(host_cb.video_refresh), audio_batch_(host_cb.audio_sample_batch), poll_(host_cb.input_poll), input_(host_cb.input_state),
      log_(host_cb.log) {}

HostCallbacks::~HostCallbacks() {
  host_cb.environment = environment_;
  host_cb.video_refresh = video_;
  host_cb.audio_sample_batch = audio_batch_;
  host_cb.input_poll = poll_;
  host_cb.input_state = input_;
  host_cb.log = log_;
}

}  // namespace testsupport
