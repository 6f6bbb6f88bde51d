// Stand-ins for the front end's services: E_Exit, the main loop, the machine
// type and the video shim.
#include <cstdarg>
#include <cstdio>

#include "frontend/video_shim.h"
#include "runtime/cross.h"
#include "runtime/vorlen.h"

void E_Exit(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  throw EmulationEnded(buf);
}
std::string retro_save_directory;
MachineType machine = MCH_VGA;
SVGACards svgaCard = SVGA_S3Trio;
Bitu VORLEN_RunMachine() { return 0; }
void VORLEN_SetLoop(LoopHandler) {}
void VORLEN_SetNormalLoop() {}
Bitu Normal_Loop() { return 1; }
void increaseticks() {}
void VORLEN_UnlockSpeed(bool) {}
void VORLEN_Init() {}
void VORLEN_RealInit(Section*) {}


Bitu GFX_GetBestMode(Bitu) { return GFX_CAN_32 | GFX_SCALING; }
Bitu GFX_GetRGB(uint8_t r, uint8_t g, uint8_t b) { return (Bitu(r) << 16) | (Bitu(g) << 8) | b; }
Bitu GFX_SetSize(Bitu, Bitu, Bitu, double, double, GFX_CallBack_t) { return 0; }
bool GFX_StartUpdate(uint8_t*&, Bitu&) { return false; }
void GFX_EndUpdate(const uint16_t*) {}
void GFX_SetTitle(int32_t, int, bool) {}
void GFX_ShowMsg(char const*, ...) {}
void GFX_Events() {}
void GFX_SetPalette(Bitu, Bitu, GFX_PalEntry*) {}
