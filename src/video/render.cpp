// The least render front until the video subsystem is built: it reports the
// source frame rate (0, as no video mode has been set) and presents no
// picture yet.
#include "video/render.h"

Render_t render;

void RENDER_Init(Section*) {}
