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
// a changed frame that could not be swapped in at once (the host had not
// taken the front buffer yet) is remembered, so the next end of frame swaps
// it in even when that frame itself is unchanged, and so does retro_run
// before it presents: the render front ends no frame that changed nothing.
// And a swap copies into the new back buffer the lines drawn into the
// other since the last swap, so that both hold the same picture and the
// render front draws on only what changes (GFX_CallBackSwapped): asking it
// to draw the next frame in full (GFX_CallBackRedraw) made every frame
// after a change a full redraw, and swapped in, and so on for ever. For the
// same reason a change of the timing mode copies the picture drawn last
// into the buffers the new mode draws into.
#include "frontend/video_shim.h"

#include <algorithm>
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
// The back buffer's lines drawn since the last swap, and whether the
// render front has it (a frame it abandons says not which lines it drew).
static bool back_lines_drawn[GFX_MAX_HEIGHT];
static bool back_handed_out = false;
// The timing mode of the last frame handed out: the external one draws
// into buffer 0 alone.
static bool drawn_external = false;

static void copy_picture(uint32_t* to, const uint32_t* from) {
  if (to != from) std::memcpy(to, from, RDOSGFXpitch * RDOSGFXheight);
}

// After a change of the timing mode the buffer drawn into next gets the
// picture drawn last, which the render front draws on.
static void follow_timing_mode(bool external) {
  if (external == drawn_external) return;
  drawn_external = external;
  uint32_t* const zero = vorlen_framebuffers[0];
  if (external) {
    copy_picture(zero, vorlen_backbuffer);
  } else {
    copy_picture(vorlen_frontbuffer, zero);
    copy_picture(vorlen_backbuffer, zero);
  }
  std::fill(std::begin(back_lines_drawn), std::end(back_lines_drawn), false);
}

static void mark_back_lines(Bitu first, Bitu count) {
  first = std::min(first, RDOSGFXheight);
  count = std::min(count, RDOSGFXheight - first);
  std::fill_n(back_lines_drawn + first, count, true);
}

// The change list: runs of unchanged and changed lines, alternating, that
// add up to the frame's lines (every run but the first holds one or more).
static void mark_changed_lines(const uint16_t* changed) {
  Bitu line = 0;
  for (Bitu i = 0; line < RDOSGFXheight && i <= RDOSGFXheight; i++) {
    if (i & 1) mark_back_lines(line, changed[i]);
    line += changed[i];
  }
}

constexpr Bitu GFX_OUTPUT_FLAGS = GFX_CAN_32 | GFX_RGBONLY;

Bitu GFX_GetBestMode(Bitu) { return GFX_OUTPUT_FLAGS; }

Bitu GFX_GetRGB(uint8_t red, uint8_t green, uint8_t blue) {
  return (Bitu(red) << 16) | (Bitu(green) << 8) | Bitu(blue);
}

Bitu GFX_SetSize(Bitu width, Bitu height, Bitu, double scalex, double scaley, GFX_CallBack_t callback) {
  std::memset(vorlen_framebuffers, 0, sizeof(vorlen_framebuffers));
  std::fill(std::begin(back_lines_drawn), std::end(back_lines_drawn), false);
  back_handed_out = false;
  drawn_external = session.core_timing == CORE_TIMING_EXTERNAL;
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
  follow_timing_mode(external);
  pixels = reinterpret_cast<uint8_t*>(external ? vorlen_framebuffers[0] : vorlen_backbuffer);
  pitch = RDOSGFXpitch;
  back_handed_out = !external;
  return true;
}

void GFX_EndUpdate(const uint16_t* changedLines) {
  if (session.core_timing == CORE_TIMING_EXTERNAL) {
    VKBD_Present(vorlen_framebuffers[0], changedLines != nullptr, RDOSGFXwidth, RDOSGFXheight, RDOSGFXpitch);
    return;
  }
  if (changedLines) {
    vorlen_backbuffer_new = true;
    mark_changed_lines(changedLines);
  } else if (back_handed_out) {
    mark_back_lines(0, RDOSGFXheight);
  }
  back_handed_out = false;
  GFX_SwapInPendingFrame();
}

void GFX_SwapInPendingFrame() {
  if (!vorlen_backbuffer_new || !vorlen_frontbuffer_uploaded) return;
  std::swap(vorlen_frontbuffer, vorlen_backbuffer);
  vorlen_frontbuffer_uploaded = false;
  vorlen_backbuffer_new = false;
  // The new back buffer holds an older frame: it gets the lines it lacks.
  const Bitu words = RDOSGFXpitch / 4;
  for (Bitu y = 0; y < RDOSGFXheight; y++) {
    if (!back_lines_drawn[y]) continue;
    std::memcpy(vorlen_backbuffer + y * words, vorlen_frontbuffer + y * words, RDOSGFXpitch);
    back_lines_drawn[y] = false;
  }
  if (vorlen_gfx_cb) vorlen_gfx_cb(GFX_CallBackSwapped);
}

void GFX_SetTitle(int32_t, int, bool) {}
void GFX_ShowMsg(char const*, ...) {}
void GFX_Events() {}
void GFX_SetPalette(Bitu, Bitu, GFX_PalEntry*) {}
