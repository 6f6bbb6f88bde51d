// A tiny libretro core that misbehaves on request, for vorlen-run's own
// checks. The host option "fault" picks what goes wrong: "oversize" (a frame
// above the announced maximum), "pitch" (a pitch too small for the width),
// "format" (an undefined pixel format), "refuse" (the content is refused),
// "repeat" (the first frame is a repeat), "shutdown" (asks to shut down at
// the third frame); anything else behaves. With "midi" it behaves and sends
// a note-on (90h 3Ch 40h) through the host's MIDI interface every frame,
// then flushes it; with "keys" it logs every keyboard callback as
// "key <frame> <down> <keycode> <character> <modifiers>", the frame being
// the retro_run the key comes before, and every device plugged into a port
// as "port <port> <device>".
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <libretro.h>

namespace {

retro_environment_t environ_cb;
retro_video_refresh_t video_cb;
retro_audio_sample_batch_t audio_cb;
std::string fault;
unsigned frame = 0;
retro_midi_interface midi = {};
bool have_midi = false;
retro_log_printf_t log_cb = nullptr;

void log_key(bool down, unsigned keycode, uint32_t character, uint16_t modifiers) {
  if (log_cb) log_cb(RETRO_LOG_INFO, "key %u %d %u %u %u\n", frame + 1, down ? 1 : 0, keycode, unsigned(character),
                     unsigned(modifiers));
}
std::vector<uint32_t> pixels(64 * 48, 0x00ff8000);
int16_t silence[2 * 100] = {};

}  // namespace

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }
RETRO_API void retro_set_environment(retro_environment_t cb) {
  environ_cb = cb;
  bool no_game = true;
  cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t) {}
RETRO_API void retro_set_input_state(retro_input_state_t) {}
RETRO_API void retro_init(void) {
  retro_variable var = {"fault", nullptr};
  fault = environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value ? var.value : "";
  int format = fault == "format" ? 7 : RETRO_PIXEL_FORMAT_XRGB8888;
  environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
  if (fault == "keys") {
    retro_log_callback logging = {};
    if (environ_cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) log_cb = logging.log;
    retro_keyboard_callback keyboard = {log_key};
    environ_cb(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
  }
}
RETRO_API void retro_deinit(void) {}
RETRO_API void retro_get_system_info(struct retro_system_info* info) {
  std::memset(info, 0, sizeof(*info));
  info->library_name = "test core";
  info->library_version = "1";
  info->need_fullpath = true;
}
RETRO_API void retro_get_system_av_info(struct retro_system_av_info* info) {
  std::memset(info, 0, sizeof(*info));
  info->geometry = {64, 48, 64, 48, 4.0f / 3.0f};
  info->timing = {50.0, 5000.0};
}
RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
  if (log_cb) log_cb(RETRO_LOG_INFO, "port %u %u\n", port, device);
}
RETRO_API bool retro_load_game(const struct retro_game_info*) {
  if (fault == "midi") have_midi = environ_cb(RETRO_ENVIRONMENT_GET_MIDI_INTERFACE, &midi);
  return fault != "refuse";
}
RETRO_API bool retro_load_game_special(unsigned, const struct retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game(void) {}
RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_PAL; }
RETRO_API void retro_run(void) {
  frame++;
  if (fault == "shutdown" && frame == 3) {
    environ_cb(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
    return;
  }
  if (fault == "oversize" && frame == 2)
    video_cb(pixels.data(), 65, 48, 65 * 4);
  else if (fault == "pitch" && frame == 2)
    video_cb(pixels.data(), 64, 48, 63 * 4);
  else
    video_cb(fault == "repeat" && frame == 1 ? nullptr : pixels.data(), 64, 48, 64 * 4);
  audio_cb(silence, 100);
  if (have_midi && midi.output_enabled()) {
    for (uint8_t byte : {0x90, 0x3c, 0x40}) midi.write(byte, 0);
    midi.flush();
  }
}
RETRO_API void retro_reset(void) {}
RETRO_API size_t retro_serialize_size(void) { return 0; }
RETRO_API bool retro_serialize(void*, size_t) { return false; }
RETRO_API bool retro_unserialize(const void*, size_t) { return false; }
RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
