// What the render front uses of the host: the video shim, the host log, the
// hot-key mapper, the timing mode and the hand-over to the host coroutine.
// It reaches them only through render_host, which points at the real ones
// of runtime/host.h; tests put recording ones in.
#pragma once

#include <cstdint>

#include "runtime/host.h"
#include "runtime/types.h"

struct RenderHost {
  Bitu (*GetBestMode)(Bitu flags);
  Bitu (*GetRGB)(uint8_t red, uint8_t green, uint8_t blue);
  Bitu (*SetSize)(Bitu width, Bitu height, Bitu flags, double scalex, double scaley, GFX_CallBack_t callback);
  bool (*StartUpdate)(uint8_t*& pixels, Bitu& pitch);
  void (*EndUpdate)(const uint16_t* changedLines);
  void (*SetPalette)(Bitu start, Bitu count, GFX_PalEntry* entries);
  void (*SetTitle)(int32_t cycles, int frameskip, bool paused);
  void (*ShowMsg)(const char* text);  // the emulator's diagnostic channel
  void (*Log)(const char* text);      // a warning in the host's log
  void (*AddHotKey)(MAPPER_Handler handler, MapKeys key, Bitu mods, const char* name, const char* button);
  CoreTiming (*TimingMode)();
  void (*SwitchToHost)();  // suspends the emulation until the host's next frame
};

// The host services as the core runs them.
extern const RenderHost RENDER_RealHost;
extern RenderHost render_host;
