// The render front: picks a scaler, applies frame skip and the palette, and
// hands finished lines to the host video shim.
#pragma once

#include <cstdint>

#include "runtime/types.h"

class Section;

struct RenderSource {
  float fps = 0.0f;  // frames per second of the emulated video; 0 before the first mode
};

struct Render_t {
  RenderSource src;
};
extern Render_t render;

void RENDER_Init(Section* section);

// A line function takes the first pixel of one source line.
using ScalerLineFunction = void (*)(const void* src);
// The current line function, called once per source line of a frame.
extern ScalerLineFunction RENDER_DrawLine;
void RENDER_SetSize(Bitu width, Bitu height, Bitu bpp, float fps, double ratio, bool dblw, bool dblh);
// False: this frame is not drawn and gets no line calls.
bool RENDER_StartUpdate();
void RENDER_EndUpdate(bool abort);
void RENDER_SetPal(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue);
