// The render front's host services, wired to the front end.
#include "video/render_host.h"

#include "frontend/libretro.h"

namespace {

void show_msg(const char* text) { GFX_ShowMsg("%s", text); }
void log_warning(const char* text) { log_cb(RETRO_LOG_WARN, "[vorlen] %s\n", text); }
uint32_t timing_mode() { return core_timing; }

}  // namespace

const RenderHost RENDER_RealHost = {
    GFX_GetBestMode, GFX_GetRGB,  GFX_SetSize,       GFX_StartUpdate, GFX_EndUpdate, GFX_SetPalette,
    GFX_SetTitle,    show_msg,    log_warning,       MAPPER_AddHandler, timing_mode,  switch_to_host,
};

RenderHost render_host = RENDER_RealHost;
