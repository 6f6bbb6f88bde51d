// The libretro host callbacks (environment, video, audio, input, log) as a
// test found them, put back when the object goes, so that fakes a test
// installs never outlive it.
#pragma once

#include <libretro.h>

namespace testsupport {

class HostCallbacks {
public:
  HostCallbacks();
  ~HostCallbacks();
  HostCallbacks(HostCallbacks const&) = delete;
  HostCallbacks& operator=(HostCallbacks const&) = delete;

private:
  retro_environment_t environment_;
  retro_video_refresh_t video_;
  retro_audio_sample_batch_t audio_batch_;
  retro_input_poll_t poll_;
  retro_input_state_t input_;
  retro_log_printf_t log_;
};

}  // namespace testsupport
