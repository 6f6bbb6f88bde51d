#include "support/host_callbacks.h"

#include "frontend/libretro.h"

namespace testsupport {

HostCallbacks::HostCallbacks()
    : environment_(environ_cb), video_(video_cb), audio_batch_(audio_batch_cb), poll_(poll_cb), input_(input_cb),
      log_(log_cb) {}

HostCallbacks::~HostCallbacks() {
  environ_cb = environment_;
  video_cb = video_;
  audio_batch_cb = audio_batch_;
  poll_cb = poll_;
  input_cb = input_;
  log_cb = log_;
}

}  // namespace testsupport
