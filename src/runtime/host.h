// What the emulation needs of its host, in one place. The emulation folders
// (cpu, machine, runtime, video, bios, dos, drives, shell, sound, dynrec,
// scalers) reach the front end only through this header; src/frontend
// defines everything declared here. Nothing outside src/frontend includes a
// header of src/frontend (.ci/run checks it).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <libretro.h>

#include "runtime/types.h"

// ---- Ending the emulation

// Ends the emulation with a printf-style message (cut to 1023 characters).
// Inside the emulation coroutine it logs the text at error level, marks the
// emulation as ended and switches to the host; should the emulation be
// resumed it throws EmulationEnded. Outside the coroutine (unit tests, the
// host thread) it throws EmulationEnded at once, so callers can catch it.
[[noreturn]] void E_Exit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Thrown by E_Exit; carries the formatted message.
class EmulationEnded : public std::runtime_error {
public:
  explicit EmulationEnded(const std::string& message) : std::runtime_error(message) {}
};

// ---- Diagnostics and the title bar (the host has neither: both discard)

void GFX_ShowMsg(char const* format, ...) __attribute__((format(printf, 1, 2)));
void GFX_SetTitle(int32_t cycles, int frameskip, bool paused);
// Host events between emulated milliseconds (nothing to do on libretro).
void GFX_Events();
// A warning for the user in the host's log, with the prefix "[vorlen] ".
void HOST_LogWarning(const char* text);
// A notice for the user: logged with the prefix "[vorlen] " and shown by
// the host for a few seconds (its message interface).
void HOST_ShowMessage(const char* text);

// ---- The picture: two XRGB frame buffers the render front draws into and
// the front end hands to the host.

// The largest picture any offered video mode gives at 1x: the VESA modes
// reach 1280x1024, the 132-column text modes are 1056 pixels wide.
constexpr Bitu GFX_MAX_WIDTH = 1280;
constexpr Bitu GFX_MAX_HEIGHT = 1024;

// Reasons passed to the render front's callback (the shim passes only
// GFX_CallBackSwapped: it swapped its buffers, and the new back buffer got
// the lines drawn since the last swap, so it holds the same picture).
enum GFX_CallBackFunctions_t {
  GFX_CallBackReset = 0,
  GFX_CallBackStop = 1,
  GFX_CallBackRedraw = 2,
  GFX_CallBackSwapped = 3,
};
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

// 0x108 whatever is asked.
Bitu GFX_GetBestMode(Bitu flags);
// The host pixel 0x00RRGGBB.
Bitu GFX_GetRGB(uint8_t red, uint8_t green, uint8_t blue);
// Clears both buffers and keeps the callback. 0 for a frame larger than
// GFX_MAX_WIDTH x GFX_MAX_HEIGHT, which is refused: the previous size stays
// and nothing is drawn until a size that fits is set.
Bitu GFX_SetSize(Bitu width, Bitu height, Bitu flags, double scalex, double scaley, GFX_CallBack_t callback);
// The buffer to draw into and its pitch; false while no valid size is set.
bool GFX_StartUpdate(uint8_t*& pixels, Bitu& pitch);
// A frame is finished (changedLines null: nothing changed, or aborted).
void GFX_EndUpdate(const uint16_t* changedLines);
// The output is never 8-bit: does nothing.
void GFX_SetPalette(Bitu start, Bitu count, GFX_PalEntry* entries);

// ---- Hot keys and the mouse

// Hot-key codes passed to MAPPER_AddHandler.
enum MapKeys {
  MK_f1, MK_f2, MK_f3, MK_f4, MK_f5, MK_f6, MK_f7, MK_f8, MK_f9, MK_f10, MK_f11, MK_f12,
  MK_return, MK_kpminus, MK_scrolllock, MK_printscreen, MK_pause, MK_home
};
static_assert(MK_f11 == 10 && MK_f12 == 11 && MK_home == 17);

// Called with true on press and false on release.
using MAPPER_Handler = void (*)(bool pressed);

// Registers a hot key under its event name for the life of the library; a
// second registration of a name replaces the first. Modifier bits: 1 Space
// or right Alt held, 2 left Alt held.
void MAPPER_AddHandler(MAPPER_Handler handler, MapKeys key, Bitu mods, char const* eventname,
                       char const* buttonname);
// One pass of the per-frame input mapping (CONFIG -startmapper).
void MAPPER_Run(bool pressed);
// The guest uses the mouse (the host mouse is never captured: does nothing).
void Mouse_AutoLock(bool enable);

// ---- Start-up

// Applies the core options that must be in place before the first init
// function runs (the Sound Blaster and GUS options); Config::Init calls it
// first.
void core_autoexec();
// Logs that restarting is not supported; nothing restarts.
void restart_program(std::vector<std::string>& parameters);

// ---- Front-end state the emulation reads

// The host's Caps Lock and Num Lock states at start-up, read once by the
// keyboard BIOS.
extern bool startup_state_capslock;
extern bool startup_state_numlock;

// The host's directories, each empty when the host gave none (the save
// directory then is a private one under the user's home, if there is one).
struct HostDirectories {
  std::string system;
  std::string save;
  std::string content;
};
const HostDirectories& HOST_Directories();

// The frame timing mode, from the "vorlen_zuv_core_timing" option. In the
// internal modes a frame ends at a fixed emulated time; in the external mode
// the render front ends each frame by calling HOST_SwitchToHost.
enum CoreTiming : uint32_t {
  CORE_TIMING_INTERNAL_FIXED = 0,     // 60 frames per second announced
  CORE_TIMING_INTERNAL_VARIABLE = 1,  // the render front's frame rate announced
  CORE_TIMING_EXTERNAL = 2,
};
CoreTiming HOST_CoreTiming();
inline bool HOST_ExternalTiming() { return HOST_CoreTiming() == CORE_TIMING_EXTERNAL; }

// The MOUNT program has put a host directory (or another drive) at the
// drive index (0 = A:). The front end may replace it at once, before any
// guest code uses it: the write overlay goes over C: here.
void HOST_DriveMounted(uint8_t drive);

// Suspends the emulation until the host's next retro_run. Only from inside
// the emulation coroutine.
void HOST_SwitchToHost();
// The same before the emulated frame is done, when the emulation has held
// the host too long: the host shows the last picture again and gets the
// sound made so far.
void HOST_HandOverLate();

// Stereo sample frames handed to the host per retro_run.
uint32_t HOST_SamplesPerFrame();

// Whether the Disney Sound Source is built: the "vorlen_zuv_disney" core
// option when the options are in use, else true (the "disney" property
// decides). The device's init and shutdown do nothing while it is false.
bool HOST_DisneyInit();

// The host's MIDI interface, asked for on the first retro_run when the
// "vorlen_zuv_midi" option is on; null when it was not asked for or the host
// has none. MIDI output writes its bytes through it.
struct retro_midi_interface* HOST_MidiInterface();
