// The benchmarks' libretro host (see bench_host.h).
#include "support/bench_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/core_options.h"
#include "frontend/libretro.h"

namespace testsupport {

BenchHost bench_host;

namespace {

// Relies on the libretro log levels rising from debug through info and warning to error, so one
// comparison drops the two lower levels.
void warnings_only(enum retro_log_level level, const char* format, ...) {
  if (level < RETRO_LOG_WARN) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

bool environment(unsigned cmd, void* data) {
  // The experimental bit is masked off here and in the fast-forwarding label below, so a command
  // matches whether or not the core sets that bit.
  switch (cmd & ~RETRO_ENVIRONMENT_EXPERIMENTAL) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = warnings_only;
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: {
      // The core gets only a pointer to the characters, so the string must outlive this call;
      // being static, it is built on the first query and kept.
      static const std::string dir = std::filesystem::temp_directory_path().string();
      *static_cast<const char**>(data) = dir.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_FASTFORWARDING & ~RETRO_ENVIRONMENT_EXPERIMENTAL:
      *static_cast<bool*>(data) = bench_host.fast_forward;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      // With report_options off the loop ends before its first pass and the query returns false,
      // so entries in bench_host.options are then not consulted either. A key outside
      // option_defs_us also gets false, even if the map holds it.
      for (size_t i = 0; bench_host.report_options && i < CORE_OPTION_COUNT; i++) {
        if (std::strcmp(option_defs_us[i].key, var->key)) continue;
        const auto set = bench_host.options.find(var->key);
        // The pointer leads into the map's own string, so it holds only until that entry is
        // changed or erased.
        var->value = set != bench_host.options.end() ? set->second.c_str() : option_defs_us[i].default_value;
        return true;
      }
      return false;
    }
    case RETRO_ENVIRONMENT_SHUTDOWN:
      bench_host.shutdown_asked = true;
      return true;
    default:
      return false;
  }
}

void ignore_video(const void*, unsigned, unsigned, size_t) {}
// Returning the full frame count tells the core that the whole batch was taken, leaving no
// remainder to send again.
size_t ignore_audio(const int16_t*, size_t frames) { return frames; }
void no_poll() {}
int16_t no_input(unsigned, unsigned, unsigned, unsigned) { return 0; }

}  // namespace

void BenchHost_Install() {
  host_cb.video_refresh = ignore_video;
  host_cb.audio_sample_batch = ignore_audio;
  host_cb.input_poll = no_poll;
  host_cb.input_state = no_input;
  LIBRETRO_SetEnvironment(environment);
}

}  // namespace testsupport
