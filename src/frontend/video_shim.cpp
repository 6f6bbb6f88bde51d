// The host video shim.
//
// In the internal timing modes the render front draws into the back buffer
// and the finished frame is swapped to the front once the host has taken the
// previous front buffer; retro_run presents the front buffer. In the
// external mode only buffer 0 is used and each frame is presented the moment
// it is finished.
//
// Departures from the simplest scheme: a size above the maximum is refused
// rather than stored, so it is never announced nor drawn past the buffers;
// and a changed frame that could not be swapped in at once (the host had not
// taken the front buffer yet) is remembered, so the next end of frame swaps
// it in even when that frame itself is unchanged, and so does retro_run
// before it presents: the render front ends no frame that changed nothing.
#include "frontend/video_shim.h"

#include <cstring>
#include <utility>

#include "frontend/libretro.h"
#include "frontend/vkbd.h"

uint32_t vorlen_framebuffers[2][GFX_MAX_WIDTH * GFX_MAX_HEIGHT];
uint32_t* vorlen_frontbuffer = vorlen_framebuffers[0];
uint32_t* vorlen_backbuffer = vorlen_framebuffers[1];
bool vorlen_frontbuffer_uploaded = false;
bool vorlen_backbuffer_new = false;
// Until the render front sets a mode the host sees a black 320x200 frame.
Bitu RDOSGFXwidth = 320, RDOSGFXheight = 200, RDOSGFXpitch = 320 * 4;
float vorlen_aspect_ratio = 4.0f / 3.0f;
static GFX_CallBack_t vorlen_gfx_cb = nullptr;
static bool size_valid = true;

constexpr Bitu GFX_OUTPUT_FLAGS = GFX_CAN_32 | GFX_RGBONLY;

Bitu GFX_GetBestMode(Bitu) { return GFX_OUTPUT_FLAGS; }

Bitu GFX_GetRGB(uint8_t red, uint8_t green, uint8_t blue) {
  return (Bitu(red) << 16) | (Bitu(green) << 8) | Bitu(blue);
}

Bitu GFX_SetSize(Bitu width, Bitu height, Bitu, double scalex, double scaley, GFX_CallBack_t callback) {
  std::memset(vorlen_framebuffers, 0, sizeof(vorlen_framebuffers));
  vorlen_gfx_cb = callback;
  vorlen_backbuffer_new = false;
  size_valid = width > 0 && height > 0 && width <= GFX_MAX_WIDTH && height <= GFX_MAX_HEIGHT;
  if (!size_valid) return 0;
  RDOSGFXwidth = width;
  RDOSGFXheight = height;
  RDOSGFXpitch = width * 4;
  vorlen_aspect_ratio = float((double(width) * scalex) / (double(height) * scaley));
  return GFX_OUTPUT_FLAGS;
}

bool GFX_StartUpdate(uint8_t*& pixels, Bitu& pitch) {
  if (!size_valid) return false;
  const bool external = session.core_timing == CORE_TIMING_EXTERNAL;
  pixels = reinterpret_cast<uint8_t*>(external ? vorlen_framebuffers[0] : vorlen_backbuffer);
  pitch = RDOSGFXpitch;
  return true;
}

void GFX_EndUpdate(const uint16_t* changedLines) {
  if (session.core_timing == CORE_TIMING_EXTERNAL) {
    VKBD_Present(vorlen_framebuffers[0], changedLines != nullptr, RDOSGFXwidth, RDOSGFXheight, RDOSGFXpitch);
    return;
  }
  if (changedLines) vorlen_backbuffer_new = true;
  GFX_SwapInPendingFrame();
}

void GFX_SwapInPendingFrame() {
  if (!vorlen_backbuffer_new || !vorlen_frontbuffer_uploaded) return;
  std::swap(vorlen_frontbuffer, vorlen_backbuffer);
  vorlen_frontbuffer_uploaded = false;
  vorlen_backbuffer_new = false;
  // The new back buffer holds an older frame: draw the next one in full.
  if (vorlen_gfx_cb) vorlen_gfx_cb(GFX_CallBackRedraw);
}

void GFX_SetTitle(int32_t, int, bool) {}
void GFX_ShowMsg(char const*, ...) {}
void GFX_Events() {}
void GFX_SetPalette(Bitu, Bitu, GFX_PalEntry*) {}
