// The least render front calls the adapter makes, until the render front is
// built: no frame is ever started, so the adapter draws nothing.
#include "video/render.h"

namespace {
void empty_line(const void*) {}
}  // namespace

ScalerLineFunction RENDER_DrawLine = empty_line;
void RENDER_SetSize(Bitu, Bitu, Bitu, float, double, bool, bool) {}
bool RENDER_StartUpdate() { return false; }
void RENDER_EndUpdate(bool) {}
void RENDER_SetPal(uint8_t, uint8_t, uint8_t, uint8_t) {}
