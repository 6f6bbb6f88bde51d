// The exported libretro entry points. Only this file stays out of the static
// library; each entry point forwards to the front end, which never lets an
// exception through.
#include <libretro.h>

#include "frontend/libretro.h"

// Gives the host the C functions that it looks up in a libretro core. The setters for video,
// batched audio and the two input callbacks store the pointer in host_cb, where the rest of the
// front end reads it, so they do no work beyond that. The environment callback, the life cycle,
// the frame loop and the memory queries go on to the LIBRETRO_ functions with their arguments
// unchanged.
RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) { LIBRETRO_SetEnvironment(cb); }
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { host_cb.video_refresh = cb; }
// The callback that takes one sample at a time is dropped: host_cb has no field for it, and sound
// leaves through the batch callback.
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { host_cb.audio_sample_batch = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { host_cb.input_poll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { host_cb.input_state = cb; }

RETRO_API void retro_init(void) { LIBRETRO_Init(); }
RETRO_API void retro_deinit(void) { LIBRETRO_Deinit(); }
RETRO_API void retro_get_system_info(struct retro_system_info* info) { LIBRETRO_GetSystemInfo(info); }
RETRO_API void retro_get_system_av_info(struct retro_system_av_info* info) { LIBRETRO_GetSystemAVInfo(info); }
RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
  LIBRETRO_SetControllerPortDevice(port, device);
}

RETRO_API bool retro_load_game(const struct retro_game_info* game) { return LIBRETRO_LoadGame(game); }
// False tells the host that the load failed, whatever subsystem it names.
RETRO_API bool retro_load_game_special(unsigned, const struct retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game(void) {}
// A fixed answer, which does not follow the frame rate held in session.
RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

RETRO_API void retro_run(void) { LIBRETRO_Run(); }
RETRO_API void retro_reset(void) { LIBRETRO_Reset(); }

// Save states are not offered.
RETRO_API size_t retro_serialize_size(void) { return 0; }
RETRO_API bool retro_serialize(void*, size_t) { return false; }
RETRO_API bool retro_unserialize(const void*, size_t) { return false; }

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API void* retro_get_memory_data(unsigned id) { return LIBRETRO_GetMemoryData(id); }
RETRO_API size_t retro_get_memory_size(unsigned id) { return LIBRETRO_GetMemorySize(id); }
