// The front end driven in process by a fake host that answers the
// environment from a table of option values and records what the core told
// it: log lines, frame-rate announcements, option visibility, input
// descriptors, frames, samples and shutdown requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "frontend/libretro.h"
#include "machine/pic.h"
#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "support/host_callbacks.h"
#include "support/temp_dir.h"
#include "video/render.h"

namespace frontend_test {

struct LogLine {
  int level;
  std::string text;
};

struct FakeHost {
  std::string save_dir;
  bool give_save_dir = true;
  std::map<std::string, std::string> vars;
  bool updated = false;
  bool shutdown = false;
  std::vector<LogLine> log;
  std::vector<retro_system_av_info> av_infos;
  long video_calls = 0, audio_frames = 0;
  unsigned last_width = 0;
  bool midi_output = false;  // what the MIDI interface's output-enabled answers
  long midi_flushes = 0;
  std::map<std::string, bool> visible;  // the last visibility set for each option
  long display_calls = 0;
  long descriptor_sets = 0;  // SET_INPUT_DESCRIPTORS calls: the input items were rebuilt
  // The message interface version answered (0: none), and what the core
  // showed through SET_MESSAGE ("msg") or SET_MESSAGE_EXT ("ext: msg").
  unsigned message_version = 0;
  std::vector<std::string> messages;
};
inline FakeHost* host = nullptr;

inline bool midi_no_input() { return false; }
inline bool midi_output_enabled() { return host->midi_output; }
inline bool midi_read(uint8_t*) { return false; }
inline bool midi_write(uint8_t, uint32_t) { return true; }
inline bool midi_flush() {
  host->midi_flushes++;
  return true;
}

inline void host_log(enum retro_log_level level, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  host->log.push_back({int(level), line});
}

inline bool host_environment(unsigned cmd, void* data) {
  switch (cmd & ~RETRO_ENVIRONMENT_EXPERIMENTAL) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = host_log;
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      if (!host->give_save_dir) return false;
      *static_cast<const char**>(data) = host->save_dir.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      auto it = host->vars.find(var->key);
      if (it == host->vars.end()) return false;
      var->value = it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = host->updated;
      host->updated = false;
      return true;
    case RETRO_ENVIRONMENT_GET_FASTFORWARDING & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      *static_cast<bool*>(data) = true;  // no pacing against the host clock
      return true;
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
      host->av_infos.push_back(*static_cast<const retro_system_av_info*>(data));
      return true;
    case RETRO_ENVIRONMENT_SHUTDOWN:
      host->shutdown = true;
      return true;
    case RETRO_ENVIRONMENT_GET_MIDI_INTERFACE & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      *static_cast<struct retro_midi_interface*>(data) = {midi_no_input, midi_output_enabled, midi_read, midi_write,
                                                   midi_flush};
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY: {
      auto const* display = static_cast<const retro_core_option_display*>(data);
      host->visible[display->key] = display->visible;
      host->display_calls++;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      host->descriptor_sets++;
      return true;
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION:
      if (host->message_version == 0) return false;
      *static_cast<unsigned*>(data) = host->message_version;
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      host->messages.push_back(static_cast<const retro_message*>(data)->msg);
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT:
      if (host->message_version == 0) return false;
      host->messages.push_back(std::string("ext: ") + static_cast<const retro_message_ext*>(data)->msg);
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
      return true;
    default:
      return false;
  }
}

inline void host_video(const void*, unsigned width, unsigned, size_t) {
  host->video_calls++;
  host->last_width = width;
}
inline size_t host_audio(const int16_t*, size_t frames) {
  host->audio_frames += long(frames);
  return frames;
}

inline void host_poll() {}
inline int16_t host_input_state(unsigned, unsigned, unsigned, unsigned) { return 0; }

inline Bits burn_decoder() {
  CPU_Cycles = 0;
  return 0;
}
inline Bits callback_10_decoder() { return 10; }

inline std::string long_text;
inline Bitu handler_exits() {
  E_Exit("%s", long_text.c_str());
}
inline void init_exits(Section*) { E_Exit("CPU: no such core"); }

class FrontEnd : public ::testing::Test {
protected:
  void SetUp() override {
    cwd = std::filesystem::current_path();
    host = &fake;
    fake.save_dir = dir.file("save");
    std::filesystem::create_directories(fake.save_dir);
    host_cb.video_refresh = host_video;
    host_cb.audio_sample_batch = host_audio;
    host_cb.input_poll = host_poll;
    host_cb.input_state = host_input_state;
    LIBRETRO_SetEnvironment(host_environment);
    LIBRETRO_Init();
  }
  void TearDown() override {
    LIBRETRO_Deinit();
    EXPECT_EQ(control, nullptr);  // the Config was torn down
    std::filesystem::current_path(cwd);
    render.fps = 0;
    session.core_timing = CORE_TIMING_INTERNAL_FIXED;
    session.fps = 60.0f;
    host = nullptr;
  }
  bool load(const char* path) {
    retro_game_info game = {path, nullptr, 0, nullptr};
    bool loaded = LIBRETRO_LoadGame(path ? &game : nullptr);
    cpudecoder = burn_decoder;  // the machine only uses up its cycles
    return loaded;
  }
  // The emulator's own command line as the front end built it (the
  // AUTOEXEC module takes its options out of the live one).
  std::vector<std::string> arguments() { return control->startup_params; }
  bool logged(const std::string& text, int level = -1, bool prefix = false) {
    for (auto const& line : fake.log)
      if ((prefix ? line.text.rfind(text, 0) == 0 : line.text == text) && (level < 0 || line.level == level))
        return true;
    return false;
  }
  // A frame with the cycles mode changed to "max": the change rebuilds
  // "cpu", whose init fails on the host's thread.
  void fail_a_cycles_change() {
    control->GetSection("cpu")->AddInitFunction(init_exits, true);
    fake.vars["vorlen_zuv_cpu_cycles_mode"] = "max";
    fake.updated = true;
    frame();
  }
  // Runs one frame and returns the emulated milliseconds it took.
  double frame() {
    double before = PIC_FullIndex();
    LIBRETRO_Run();
    return PIC_FullIndex() - before;
  }

  testsupport::HostCallbacks callbacks;  // the fake host's callbacks go with the test
  testsupport::TempDir dir;
  FakeHost fake;
  std::filesystem::path cwd;
};

}  // namespace frontend_test
