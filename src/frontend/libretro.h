// The front end's state and services shared by its files: the host's
// callbacks, the two coroutines, the session (timing mode, frame rate,
// MIDI), the host's directories, and the bodies of the exported libretro
// entry points (libretro_exports.cpp forwards to them; they never let an
// exception out). What the emulation may use of the front end is in
// runtime/host.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <libretro.h>

#include "frontend/coroutine.h"
#include "runtime/host.h"
#include "runtime/types.h"

// The host's callbacks, from the retro_set_* entry points.
struct FrontendCallbacks {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t video_refresh = nullptr;
  retro_audio_sample_batch_t audio_sample_batch = nullptr;
  retro_input_poll_t input_poll = nullptr;
  retro_input_state_t input_state = nullptr;
  retro_log_printf_t log = nullptr;  // stderr until the host gives its own
};
extern FrontendCallbacks host_cb;

// The two coroutines.
struct FrontendCoroutines {
  cothread_t host = nullptr;       // the host's thread
  cothread_t emulation = nullptr;  // null when there is none
};
extern FrontendCoroutines coroutines;

// The session: timing, frame rate and sound per frame, MIDI.
struct FrontendSession {
  bool exited = false;       // the emulation has ended
  bool initialized = false;  // the first run-time options pass is under way or done
  bool machine_built = false;  // Config::Init has run
  CoreTiming core_timing = CORE_TIMING_INTERNAL_FIXED;
  float fps = 60.0f;                 // frame rate announced to the host
  uint32_t samples_per_frame = 735;  // stereo sample frames per retro_run
  // The "vorlen_zuv_midi" option, and the host's MIDI interface asked for
  // on the first retro_run when it is on (null when the host has none).
  bool midi_enable = false;
  struct retro_midi_interface* midi = nullptr;
};
extern FrontendSession session;

// The host's directories (runtime/host.h hands them out read-only).
extern HostDirectories host_directories;

constexpr char FRONTEND_LIBRARY_NAME[] = "Vorlen-ZUV";

// Lowest frame rate and highest mixer rate the audio buffer is sized for.
constexpr float FRONTEND_MIN_FPS = 10.0f;
constexpr uint32_t FRONTEND_MAX_RATE = 49716;

// The frame hand-over event of the internal timing modes.
void leave_thread(Bitu val);
// Replaces any pending hand-over by one due a frame from now.
void arm_frame_handover();
// Announces geometry, and with change_timing the frame rate, to the host.
void update_gfx_mode(bool change_timing);
// Print on the DOS console; write_out starts with a line break.
void write_out_buffer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands the text to the host's message interface (the extended one where
// the host has it), which shows it for that many frames.
constexpr unsigned HOST_MESSAGE_FRAMES = 180;
void show_host_message(const char* text, retro_log_level level = RETRO_LOG_WARN,
                       unsigned frames = HOST_MESSAGE_FRAMES);

void LIBRETRO_SetEnvironment(retro_environment_t cb);
void LIBRETRO_Init();
void LIBRETRO_Deinit();
void LIBRETRO_GetSystemInfo(retro_system_info* info);
void LIBRETRO_GetSystemAVInfo(retro_system_av_info* info);
bool LIBRETRO_LoadGame(const retro_game_info* game);
void LIBRETRO_SetControllerPortDevice(unsigned port, unsigned device);
void LIBRETRO_Run();
void LIBRETRO_Reset();
void* LIBRETRO_GetMemoryData(unsigned id);
size_t LIBRETRO_GetMemorySize(unsigned id);
