// The front end's state and services shared by its files: the host's
// callbacks, the two coroutines, timing mode and frame rate, and the bodies
// of the exported libretro entry points (libretro_exports.cpp forwards to
// them; they never let an exception out).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <libretro.h>

#include "frontend/coroutine.h"
#include "runtime/types.h"

extern retro_environment_t environ_cb;
extern retro_video_refresh_t video_cb;
extern retro_audio_sample_batch_t audio_batch_cb;
extern retro_input_poll_t poll_cb;
extern retro_input_state_t input_cb;
extern retro_log_printf_t log_cb;

extern cothread_t mainThread;  // the host's thread
extern cothread_t emuThread;   // the emulation; null when there is none

extern bool vorlen_exit;         // the emulation has ended
extern bool vorlen_initialized;  // the first run-time options pass is under way or done
extern uint32_t core_timing;     // 0 internal fixed, 1 internal variable, 2 external
extern float currentFPS;         // frame rate announced to the host
extern uint32_t samplesPerFrame; // stereo sample frames per retro_run

// The "vorlen_zuv_midi" option, and the host's MIDI interface asked for on
// the first retro_run when it is on (null when the host has none); MIDI
// output writes its bytes through it.
extern bool midi_enable;
extern struct retro_midi_interface* retro_midi_interface;

extern std::string retro_system_directory;
extern std::string retro_content_directory;
extern const std::string retro_library_name;

// Lowest frame rate and highest mixer rate the audio buffer is sized for.
constexpr float FRONTEND_MIN_FPS = 10.0f;
constexpr uint32_t FRONTEND_MAX_RATE = 49716;

// The frame hand-over event of the internal timing modes.
void leave_thread(Bitu val);
// Replaces any pending hand-over by one due a frame from now.
void arm_frame_handover();
// Suspends the emulation until the next retro_run.
void switch_to_host();
// Announces geometry, and with change_timing the frame rate, to the host.
void update_gfx_mode(bool change_timing);
// Print on the DOS console; write_out starts with a line break.
void write_out_buffer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void restart_program(std::vector<std::string>& parameters);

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
