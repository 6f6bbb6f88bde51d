// Stand-in the front end needs until the on-screen keyboard lands: frames go
// to the host unchanged.
#include "frontend/libretro.h"
#include "frontend/mapper.h"

void VKBD_Present(const uint32_t* frame, bool is_new, Bitu width, Bitu height, Bitu pitch) {
  video_cb(is_new ? frame : nullptr, unsigned(width), unsigned(height), size_t(pitch));
}
