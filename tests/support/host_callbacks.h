// The libretro host callbacks (environment, video, audio, input, log) as a
// test found them, put back when the object goes, so that fakes a test
// installs never outlive it.
#pragma once

#include "frontend/libretro.h"

namespace testsupport {

class HostCallbacks {
public:
  HostCallbacks() : saved_(host_cb) {}
  ~HostCallbacks() { host_cb = saved_; }
  HostCallbacks(HostCallbacks const&) = delete;
  HostCallbacks& operator=(HostCallbacks const&) = delete;

private:
  FrontendCallbacks saved_;
};

}  // namespace testsupport
