// The host side of the libretro interface: environment calls, video, audio,
// input and the log. Anything the host was not told about fails the run.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host.h"

// Answers what the core asks or tells through libretro, and keeps what it learns in the global
// record for the checks, the report and the final summary. The environment call is the hub: it
// hands out directories, option values and function pointers, and stores what the core announces,
// such as its pixel format and size limits. video_refresh then holds pictures against those
// announcements, while input_state answers from maps that main fills before each retro_run.
// Strings given to the core are pointers into the globals, so their owners must stay unchanged
// while the core uses them.
static FILE* log_stream = stderr;

void open_log() {
  if (options.log_file.empty() || options.log_file == "-") return;
  log_stream = std::fopen(options.log_file.c_str(), "w");
  if (!log_stream) fail("can't write the log file %s", options.log_file.c_str());
}

// Standard error is not the host's to close. Pointing the stream back at it gives a line logged
// after this call somewhere to go.
void close_log() {
  if (log_stream != stderr) std::fclose(log_stream);
  log_stream = stderr;
}

static void core_log(enum retro_log_level level, const char* format, ...) {
  static const char* const names[] = {"debug", "info", "warn", "error"};
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  size_t len = std::strlen(text);
  // The cast turns a negative level into a large number, so one test covers both ends of the range
  // and such a level prints as "log". A line break is added where the core's text lacks one, so
  // "ready" with or without it takes one line.
  std::fprintf(log_stream, "%s: %s%s", unsigned(level) < 4 ? names[level] : "log", text,
               len && text[len - 1] == '\n' ? "" : "\n");
  // Flushed line by line, so that the log reaches up to the point where a core crashes.
  std::fflush(log_stream);
}

void host_log(const char* what, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::fprintf(log_stream, "%s: %s\n", what, text);
  std::fflush(log_stream);
}

// An empty directory leaves data untouched and returns false, which tells the core there is none.
// That answer does not enter record.refused.
static bool answer_directory(const std::string& dir, void* data) {
  if (dir.empty()) return false;
  *static_cast<const char**>(data) = dir.c_str();
  return true;
}

// "Label; default|other|values" -> default.
static void learn_legacy_variables(const retro_variable* vars) {
  record.options_form = "legacy";
  for (; vars && vars->key; vars++) {
    std::string text = vars->value ? vars->value : "";
    record.option_texts[vars->key] = text;
    // For "Speed; auto|slow|fast" the separator is at 5, the values begin at 7 and the default is
    // "auto". A lone value without "|" is taken whole. Text without "; " is recorded but gives no
    // default.
    size_t start = text.find("; ");
    if (start == std::string::npos) continue;
    std::string values = text.substr(start + 2);
    record.option_defaults[vars->key] = values.substr(0, values.find('|'));
  }
}

static void learn_option_definitions(const retro_core_option_definition* defs) {
  record.options_form = "intl";
  for (; defs && defs->key; defs++) {
    record.option_texts[defs->key] = defs->desc ? defs->desc : "";
    const char* def = defs->default_value;
    // A null default stands for the first value in the list. If that is null too, the key gets no
    // default and GET_VARIABLE answers only for a value the user gave.
    if (!def) def = defs->values[0].value;
    if (def) record.option_defaults[defs->key] = def;
  }
}

// With sets_maximum the new limits are stored before the base size is tested, so a mode is judged
// by its own maximum. Otherwise the limits already announced apply.
static void check_geometry(const retro_game_geometry& geometry, bool sets_maximum) {
  if (sets_maximum) {
    record.max_width = geometry.max_width;
    record.max_height = geometry.max_height;
  }
  if (geometry.base_width > record.max_width || geometry.base_height > record.max_height)
    fail("the core announced %ux%u, larger than its maximum %ux%u", geometry.base_width, geometry.base_height,
         record.max_width, record.max_height);
}

// The MIDI interface: output only, every byte and flush recorded.
static bool midi_input_enabled() { return false; }
static bool midi_output_enabled() { return true; }
static bool midi_read(uint8_t*) { return false; }
// Bytes and delta times are pushed in pairs, so the same index in both lists belongs to one call.
static bool midi_write(uint8_t byte, uint32_t delta_time) {
  record.midi_bytes.push_back(byte);
  record.midi_deltas.push_back(delta_time);
  return true;
}
static bool midi_flush() {
  record.midi_flushes++;
  return true;
}

bool environment(unsigned cmd, void* data) {
  // The experimental flag is masked off here, so labels whose constants carry it must mask it too
  // or they would not match.
  switch (cmd & ~RETRO_ENVIRONMENT_EXPERIMENTAL) {
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      *static_cast<bool*>(data) = true;
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE: {
      auto const* message = static_cast<const retro_message*>(data);
      if (!message || !message->msg) return false;
      record.messages.push_back(message->msg);
      host_log("message", "%s", message->msg);
      return true;
    }
    case RETRO_ENVIRONMENT_SHUTDOWN:
      // A repeated request keeps the frame of the first one. The current retro_run still finishes;
      // main leaves its loop afterwards.
      if (!record.shutdown) record.shutdown_frame = current_frame;
      record.shutdown = true;
      return true;
    case RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      return answer_directory(options.system_dir, data);
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      return !options.no_save_dir && answer_directory(options.save_dir, data);
    case RETRO_ENVIRONMENT_GET_CONTENT_DIRECTORY:
      return answer_directory(options.content_dir, data);
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
      auto format = *static_cast<const retro_pixel_format*>(data);
      if (format != RETRO_PIXEL_FORMAT_0RGB1555 && format != RETRO_PIXEL_FORMAT_XRGB8888 &&
          format != RETRO_PIXEL_FORMAT_RGB565)
        fail("the core asked for pixel format %d, which libretro does not define", int(format));
      record.pixel_format = format;
      record.pixel_format_set = true;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY: {
      auto const* display = static_cast<const retro_core_option_display*>(data);
      if (display && display->key) record.option_visible[display->key] = display->visible;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
      record.keyboard_cb = static_cast<const retro_keyboard_callback*>(data)->callback;
      return true;
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE:
      record.disk = *static_cast<const retro_disk_control_callback*>(data);
      record.disk_control = true;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      if (!var->key) return false;
      // A value from the user goes before the core's default. The pointer handed out stays good
      // until that map entry is assigned again, as --set-at does.
      auto given = options.variables.find(var->key);
      if (given != options.variables.end()) {
        var->value = given->second.c_str();
        return true;
      }
      auto def = record.option_defaults.find(var->key);
      if (def == record.option_defaults.end()) return false;
      var->value = def->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      learn_legacy_variables(static_cast<const retro_variable*>(data));
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = options_changed;
      // Cleared on reading, so that one change is reported to the core once.
      options_changed = false;
      return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
      record.support_no_game = *static_cast<const bool*>(data);
      return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = core_log;
      return true;
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO: {
      auto const& av = *static_cast<const retro_system_av_info*>(data);
      check_geometry(av.geometry, true);
      record.av = av;
      record.av_info_changes++;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_GEOMETRY: {
      auto const& geometry = *static_cast<const retro_game_geometry*>(data);
      check_geometry(geometry, false);
      // Just the base size and aspect ratio are taken over: this call can't change the maximum or
      // the timing.
      record.av.geometry.base_width = geometry.base_width;
      record.av.geometry.base_height = geometry.base_height;
      record.av.geometry.aspect_ratio = geometry.aspect_ratio;
      record.geometry_changes++;
      return true;
    }
    case RETRO_ENVIRONMENT_GET_LANGUAGE:
      *static_cast<unsigned*>(data) = RETRO_LANGUAGE_ENGLISH;
      return true;
    case RETRO_ENVIRONMENT_GET_FASTFORWARDING & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      *static_cast<bool*>(data) = options.fast_forward;
      return true;
    case RETRO_ENVIRONMENT_GET_MIDI_INTERFACE & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      // A break leads to the list of refused calls below, so an interface that is switched off
      // shows up there as one the core asked for.
      if (!options.midi) break;
      record.midi_requests++;
      *static_cast<retro_midi_interface*>(data) = {midi_input_enabled, midi_output_enabled, midi_read, midi_write,
                                                   midi_flush};
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      if (options.options_version == 0) break;
      *static_cast<unsigned*>(data) = options.options_version;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
      if (options.options_version == 0) break;
      learn_option_definitions(static_cast<const retro_core_option_definition*>(data));
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL:
      if (options.options_version == 0) break;
      // The English table is enough, because GET_LANGUAGE answers English.
      learn_option_definitions(static_cast<const retro_core_options_intl*>(data)->us);
      return true;
    default:
      break;
  }
  bool seen = false;
  // Each refused command is listed once, with its experimental flag as the core sent it.
  for (unsigned r : record.refused) seen = seen || r == cmd;
  if (!seen) record.refused.push_back(cmd);
  return false;
}

static unsigned bytes_per_pixel() { return record.pixel_format == RETRO_PIXEL_FORMAT_XRGB8888 ? 4 : 2; }

// Whether a PNG may still be written from the picture of this frame or a
// later one: otherwise the picture is not kept (copying every frame cost a
// paced run a fifth of its time).
static bool picture_may_be_written() {
  return options.png_all || options.png_last ||
         (!options.png_frames.empty() && *options.png_frames.rbegin() >= current_frame);
}

void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch) {
  record.video_calls++;
  record.video_calls_this_run++;
  if (width > record.max_width || height > record.max_height)
    fail("frame %ld is %ux%u, larger than the announced maximum %ux%u", current_frame, width, height,
         record.max_width, record.max_height);
  if (!data) {
    record.video_dupes++;
  } else {
    // The pitch may exceed the visible width but not fall short of it: 320 pixels need 1280 bytes
    // in XRGB8888 and 640 in the two 16-bit formats.
    if (pitch < size_t(width) * bytes_per_pixel())
      fail("frame %ld has a pitch of %zu bytes, too small for %u pixels in the pixel format the core set",
           current_frame, pitch, width);
    auto* bytes = static_cast<const uint8_t*>(data);
    if (picture_may_be_written()) record.frame.assign(bytes, bytes + pitch * height);
    record.frame_width = width;
    record.frame_height = height;
    record.frame_pitch = pitch;
  }
  // This also runs for a repeat (null data), when the picture kept from an earlier call is written
  // under the current number.
  if (options.png_all || options.png_frames.count(current_frame)) {
    char name[64];
    std::snprintf(name, sizeof(name), "frame-%06ld.png", current_frame);
    write_png(options.out_dir + "/" + name);
  }
}

void audio_sample(int16_t left, int16_t right) {
  // Goes through the batch call, so single samples share its counters and the sound file.
  int16_t frame[2] = {left, right};
  audio_sample_batch(frame, 1);
}

size_t audio_sample_batch(const int16_t* data, size_t frames) {
  record.audio_batches++;
  record.audio_frames += frames;
  record.audio_this_run += frames;
  write_wav_samples(data, frames);
  return frames;
}

// Nothing to do: feed_input has set the state for the frame before retro_run starts.
void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
  switch (device) {
    case RETRO_DEVICE_JOYPAD: {
      if (id == RETRO_DEVICE_ID_JOYPAD_MASK) {
        int16_t mask = 0;
        // Bit b stands for button id b, so B (0) and A (8) held together give 0x101. count comes
        // before the [] so that asking does not add entries to the map.
        for (unsigned b = 0; b < 16; b++)
          if (joypad_state.count(port << 8 | b) && joypad_state[port << 8 | b]) mask = int16_t(mask | (1 << b));
        return mask;
      }
      auto it = joypad_state.find(port << 8 | id);
      return it == joypad_state.end() ? 0 : it->second;
    }
    case RETRO_DEVICE_ANALOG: {
      auto it = analog_state.find(port << 16 | index << 8 | id);
      return it == analog_state.end() ? 0 : it->second;
    }
    case RETRO_DEVICE_KEYBOARD:
      return keys_down.count(id) ? 1 : 0;
    case RETRO_DEVICE_MOUSE: {
      if (port != 0) return 0;
      auto it = mouse_state.find(id);
      const int16_t value = it == mouse_state.end() ? 0 : it->second;
      if (id == RETRO_DEVICE_ID_MOUSE_X || id == RETRO_DEVICE_ID_MOUSE_Y) {
        // Reading does not use the motion up. A core that reads 5 twice in one frame adds 10 to
        // the sum.
        if (value) record.mouse_motion_reads++;
        (id == RETRO_DEVICE_ID_MOUSE_X ? record.mouse_dx : record.mouse_dy) += value;
      } else if (value) {
        record.mouse_button_reads++;
      }
      return value;
    }
    default:
      return 0;
  }
}
