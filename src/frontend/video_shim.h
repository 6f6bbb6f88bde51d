// The host video shim: two XRGB frame buffers of the largest output size
// the render front draws into and the front end hands to the host.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// The largest picture any offered video mode gives at 1x: the VESA modes
// reach 1280x1024, the 132-column text modes are 1056 pixels wide.
constexpr Bitu GFX_MAX_WIDTH = 1280;
constexpr Bitu GFX_MAX_HEIGHT = 1024;

// Reasons passed to the render front's callback.
enum GFX_CallBackFunctions_t { GFX_CallBackReset = 0, GFX_CallBackStop = 1, GFX_CallBackRedraw = 2 };
using GFX_CallBack_t = void (*)(GFX_CallBackFunctions_t function);

// The output flag word the render front asks GFX_GetBestMode and
// GFX_SetSize with and they answer with; this shim answers 32-bit RGB.
enum : Bitu {
  GFX_CAN_8 = 0x0001,
  GFX_CAN_15 = 0x0002,
  GFX_CAN_16 = 0x0004,
  GFX_CAN_32 = 0x0008,
  GFX_LOVE_8 = 0x0010,
  GFX_LOVE_15 = 0x0020,
  GFX_LOVE_16 = 0x0040,
  GFX_LOVE_32 = 0x0080,
  GFX_RGBONLY = 0x0100,     // no paletted output
  GFX_SCALING = 0x1000,     // the output stretches by itself: exactly yscale lines per source line
  GFX_HARDWARE = 0x2000,    // in the answer of GFX_SetSize: use the _L line functions
  GFX_CAN_RANDOM = 0x4000,  // a varying number of output lines per source line is fine
};

struct GFX_PalEntry {
  uint8_t r, g, b, unused;
};

// Frame memory: pixels 0x00RRGGBB, lines packed at RDOSGFXpitch.
extern uint32_t vorlen_framebuffers[2][GFX_MAX_WIDTH * GFX_MAX_HEIGHT];
extern uint32_t* vorlen_frontbuffer;  // the last finished frame
extern uint32_t* vorlen_backbuffer;   // drawn into in the internal timing modes
extern bool vorlen_frontbuffer_uploaded;  // the host has taken the front buffer
extern bool vorlen_backbuffer_new;        // the back buffer holds a finished frame not yet swapped in
extern Bitu RDOSGFXwidth, RDOSGFXheight, RDOSGFXpitch;
extern float vorlen_aspect_ratio;

Bitu GFX_GetBestMode(Bitu flags);
Bitu GFX_GetRGB(uint8_t red, uint8_t green, uint8_t blue);
// 0 for a frame larger than GFX_MAX_WIDTH x GFX_MAX_HEIGHT, which is
// refused: the previous size stays and nothing is drawn until a size that
// fits is set.
Bitu GFX_SetSize(Bitu width, Bitu height, Bitu flags, double scalex, double scaley, GFX_CallBack_t callback);
// False while no valid size is set.
bool GFX_StartUpdate(uint8_t*& pixels, Bitu& pitch);
void GFX_EndUpdate(const uint16_t* changedLines);
void GFX_SetTitle(int32_t cycles, int frameskip, bool paused);
void GFX_ShowMsg(char const* format, ...) __attribute__((format(printf, 1, 2)));
void GFX_Events();
void GFX_SetPalette(Bitu start, Bitu count, GFX_PalEntry* entries);
