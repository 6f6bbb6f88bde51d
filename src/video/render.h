// The render front: picks a scaler, applies frame skip and the palette, and
// hands finished lines to the host video shim.
#pragma once

class Section;

struct RenderSource {
  float fps = 0.0f;  // frames per second of the emulated video; 0 before the first mode
};

struct Render_t {
  RenderSource src;
};
extern Render_t render;

void RENDER_Init(Section* section);
