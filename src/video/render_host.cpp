// The render front's host services, wired to the front end.
#include "video/render_host.h"

namespace {

void show_msg(const char* text) { GFX_ShowMsg("%s", text); }

}  // namespace

const RenderHost RENDER_RealHost = {
    GFX_GetBestMode, GFX_GetRGB, GFX_SetSize,     GFX_StartUpdate,   GFX_EndUpdate,   GFX_SetPalette,
    GFX_SetTitle,    show_msg,   HOST_LogWarning, MAPPER_AddHandler, HOST_CoreTiming, HOST_SwitchToHost,
};

RenderHost render_host = RENDER_RealHost;
