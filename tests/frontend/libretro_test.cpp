// The front end's entry points driven in process by a fake host: content
// classification, frames and samples, the two ways E_Exit ends the
// emulation, teardown, timing-mode switches, MIDI flushes and frame-rate
// limits.
#include "frontend/libretro.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "cpu/cpu.h"
#include "frontend/video_shim.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"
#include "support/host_callbacks.h"
#include "support/temp_dir.h"
#include "video/render.h"

namespace {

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
};
FakeHost* host = nullptr;

bool midi_no_input() { return false; }
bool midi_output_enabled() { return host->midi_output; }
bool midi_read(uint8_t*) { return false; }
bool midi_write(uint8_t, uint32_t) { return true; }
bool midi_flush() {
  host->midi_flushes++;
  return true;
}

void host_log(enum retro_log_level level, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  host->log.push_back({int(level), line});
}

bool host_environment(unsigned cmd, void* data) {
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
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
      return true;
    default:
      return false;
  }
}

void host_video(const void*, unsigned width, unsigned, size_t) {
  host->video_calls++;
  host->last_width = width;
}
size_t host_audio(const int16_t*, size_t frames) {
  host->audio_frames += long(frames);
  return frames;
}

void host_poll() {}
int16_t host_input_state(unsigned, unsigned, unsigned, unsigned) { return 0; }

Bits burn_decoder() {
  CPU_Cycles = 0;
  return 0;
}
Bits callback_10_decoder() { return 10; }

std::string long_text;
Bitu handler_exits() {
  E_Exit("%s", long_text.c_str());
}
void init_exits(Section*) { E_Exit("CPU: no such core"); }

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
  std::vector<std::string> arguments() {
    std::vector<std::string> args{control->cmdline->GetFileName()};
    control->cmdline->FillVector(args);
    return args;
  }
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

struct ContentCase {
  const char* content;  // relative to the test directory; null for none
  bool exit_option;
  std::vector<std::string> args;  // after "vorlen"; "$" is the full content path
  uint32_t rate;                  // 32000 from the default file, 22050 from the content's own
  bool disk_added;
};

TEST_F(FrontEnd, ContentClassification) {
  std::filesystem::create_directories(dir.file("games"));
  dir.write("save/Vorlen-ZUV.conf", "[mixer]\nrate=32000\n");
  dir.write("games/own.CONF", "[mixer]\nrate=22050\n");
  const ContentCase cases[] = {
      {nullptr, false, {}, 32000, false},
      {"games/own.CONF", false, {}, 22050, false},
      {"games/DISC.ISO", false, {}, 32000, true},
      {"games/disc.cue", false, {}, 32000, true},
      {"games/GAME.EXE", false, {"$"}, 32000, false},
      {"games/GAME.EXE", true, {"$", "-exit"}, 32000, false},
      {"games/GAME", true, {"$", "-exit"}, 44100, false},  // no "." at all: no configuration file
      {"games/v1.2/GAME", false, {"$"}, 32000, false},     // a dot in a folder name counts
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(none)");
    LIBRETRO_Deinit();
    fake.log.clear();
    fake.vars = {{"vorlen_zuv_exit_on_program_end", c.exit_option ? "true" : "false"}};
    LIBRETRO_Init();
    std::string path = c.content ? dir.file(c.content) : "";
    ASSERT_TRUE(load(c.content ? path.c_str() : nullptr));
    std::vector<std::string> expected{"vorlen"};
    for (auto const& a : c.args) expected.push_back(a == "$" ? path : a);
    EXPECT_EQ(arguments(), expected);
    EXPECT_EQ(MIXER_RETRO_GetFrequency(), c.rate);
    EXPECT_EQ(session.samples_per_frame, c.rate / 60);
    EXPECT_EQ(logged("[vorlen] disk count ", RETRO_LOG_INFO, true), c.disk_added);
    EXPECT_EQ(logged("[vorlen] failed to change current directory to \"\": No such file or directory", 2),
              c.content == nullptr);
  }
}

TEST_F(FrontEnd, BackSlashesAreNormalised) {
  ASSERT_TRUE(load("C:\\GAMES\\DOOM.EXE"));
  EXPECT_EQ(arguments(), (std::vector<std::string>{"vorlen", "C:/GAMES/DOOM.EXE"}));
}

TEST_F(FrontEnd, EveryRunHandsOneFrameAndOneFrameOfSamples) {
  ASSERT_TRUE(load(nullptr));
  for (int i = 1; i <= 5; i++) {
    double ms = frame();
    EXPECT_EQ(fake.video_calls, i);
    EXPECT_EQ(fake.audio_frames, 735 * i);
    if (i > 1) {
      EXPECT_NEAR(ms, 1000.0 / 60, 1.0);  // one hand-over per frame
    }
  }
  EXPECT_EQ(fake.last_width, 640u);  // the text screen the video BIOS sets at power-on
  EXPECT_FALSE(fake.shutdown);
}

TEST_F(FrontEnd, ExitInTheEmulationIsLoggedAndShutsDownNextRun) {
  ASSERT_TRUE(load(nullptr));
  long_text = std::string(2000, 'x');
  CallBack_Handlers[10] = handler_exits;
  cpudecoder = callback_10_decoder;
  frame();
  ASSERT_TRUE(session.exited);
  EXPECT_TRUE(logged(std::string(1023, 'x'), RETRO_LOG_ERROR));
  EXPECT_EQ(fake.video_calls, 1);  // the frame of the run is still handed over
  EXPECT_FALSE(fake.shutdown);
  EXPECT_NE(control, nullptr);
  frame();
  EXPECT_TRUE(fake.shutdown);
  EXPECT_EQ(control, nullptr);  // unwound and torn down before the coroutine went
  EXPECT_EQ(coroutines.emulation, nullptr);
  EXPECT_FALSE(logged("core has thrown an unhandled exception"));
  frame();
  EXPECT_TRUE(logged("[vorlen] run called without emulator thread", RETRO_LOG_WARN));
  CallBack_Handlers[10] = nullptr;
}

TEST_F(FrontEnd, ExitOnTheHostThreadIsCaughtAtTheEntryPoint) {
  ASSERT_TRUE(load(nullptr));
  frame();
  fail_a_cycles_change();
  EXPECT_TRUE(session.exited);
  EXPECT_TRUE(logged("CPU: no such core", RETRO_LOG_ERROR));
  frame();
  EXPECT_TRUE(fake.shutdown);
}

// A new session composes the cycles setting from what its host reports:
// neither the mode the last session chose nor a change that failed in it
// comes along.
TEST_F(FrontEnd, ANewSessionStartsFromTheOptionDefaults) {
  ASSERT_TRUE(load(nullptr));
  frame();
  fail_a_cycles_change();
  ASSERT_TRUE(session.exited);
  LIBRETRO_Deinit();

  fake.vars.clear();
  fake.log.clear();
  LIBRETRO_Init();
  ASSERT_TRUE(load(nullptr));
  frame();
  EXPECT_FALSE(logged("[vorlen] variable cpu::cycles updated", RETRO_LOG_INFO));
  LIBRETRO_Deinit();

  fake.vars = {{"vorlen_zuv_cpu_cycles_limit", "50"}};  // this host reports no mode
  LIBRETRO_Init();
  ASSERT_TRUE(load(nullptr));
  frame();
  EXPECT_EQ(control->GetSection("cpu")->GetPropValue("cycles"), "10000");
}

TEST_F(FrontEnd, UnloadingTearsTheMachineDown) {
  ASSERT_TRUE(load(nullptr));
  frame();
  frame();
  LIBRETRO_Deinit();
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(coroutines.emulation, nullptr);
  LIBRETRO_Init();
  ASSERT_TRUE(load(nullptr));  // unloaded right after loading, in TearDown
}

TEST_F(FrontEnd, TimingModeSwitchesKeepOneHandOverChain) {
  ASSERT_TRUE(load(nullptr));
  frame();
  frame();
  const char* modes[] = {"external", "internal_fixed", "external", "internal_variable", "internal_fixed"};
  for (const char* mode : modes) {
    fake.vars["vorlen_zuv_core_timing"] = mode;
    fake.updated = true;
    frame();
  }
  for (int i = 0; i < 5; i++) EXPECT_NEAR(frame(), 1000.0 / 60, 1.0);
}

// A stand-in for the adapter's frame events: 70 frames a second drawn
// through the render front, the first setting the size.
int adapter_frames = 0;
void adapter_frame(Bitu first) {
  if (first) RENDER_SetSize(320, 200, 8, 70.0f, 1.2, true, true);
  PIC_AddEvent(adapter_frame, 1000.0f / 70.0f, 0, "test adapter frame");
  adapter_frames++;
  if (!RENDER_StartUpdate()) return;
  static uint8_t line[320];
  for (int y = 0; y < 200; y++) {
    line[0] = uint8_t(adapter_frames);  // every frame changes
    RENDER_DrawLine(line);
  }
  RENDER_EndUpdate(false);
}

// In the external timing mode the render front ends each run at the end of
// an emulated frame: one frame, one picture and its samples per retro_run.
TEST_F(FrontEnd, ExternalTimingHandsOneEmulatedFramePerRun) {
  const Bitu width = RDOSGFXwidth, height = RDOSGFXheight;
  const float aspect = vorlen_aspect_ratio;
  ASSERT_TRUE(load(nullptr));
  fake.vars["vorlen_zuv_core_timing"] = "external";
  fake.updated = true;
  frame();
  adapter_frames = 0;
  PIC_AddEvent(adapter_frame, 1.0f, 1, "test adapter frame");
  for (int i = 0; i < 4; i++) frame();  // the size, its announcement, the last internal hand-over
  for (int i = 0; i < 5; i++) {
    const long video = fake.video_calls, samples = fake.audio_frames;
    const int frames = adapter_frames;
    const double ms = frame();
    EXPECT_EQ(fake.video_calls - video, 1);
    EXPECT_EQ(adapter_frames - frames, 1);
    EXPECT_NEAR(ms, 1000.0 / 70, 0.1);
    EXPECT_EQ(fake.audio_frames - samples, long(session.samples_per_frame));
  }
  EXPECT_EQ(fake.last_width, 640u);
  ASSERT_FALSE(fake.av_infos.empty());
  EXPECT_FLOAT_EQ(float(fake.av_infos.back().timing.fps), 70.0f);
  PIC_RemoveEvents(adapter_frame);
  GFX_SetSize(width, height, 0, 1.0, 1.0, nullptr);
  vorlen_aspect_ratio = aspect;
}

TEST_F(FrontEnd, MidiIsFlushedEveryFrameWhileTheHostTakesOutput) {
  fake.vars["vorlen_zuv_midi"] = "true";
  ASSERT_TRUE(load(nullptr));
  fake.midi_output = true;
  frame();
  frame();
  EXPECT_TRUE(logged("[vorlen] MIDI interface initialized.", RETRO_LOG_INFO));
  EXPECT_EQ(fake.midi_flushes, 2);
  fake.midi_output = false;
  frame();
  EXPECT_EQ(fake.midi_flushes, 2);
  fake.midi_output = true;
  fake.vars["vorlen_zuv_midi"] = "false";  // switched off at run time
  fake.updated = true;
  frame();
  EXPECT_EQ(fake.midi_flushes, 2);
}

TEST_F(FrontEnd, FrameRateIsAnnouncedWithinLimits) {
  ASSERT_TRUE(load(nullptr));
  fake.vars["vorlen_zuv_core_timing"] = "internal_variable";
  fake.updated = true;
  frame();
  EXPECT_TRUE(fake.av_infos.empty());  // the render front has no rate yet: nothing to announce
  render.fps = 70.0f;
  frame();
  ASSERT_EQ(fake.av_infos.size(), 1u);
  EXPECT_FLOAT_EQ(float(fake.av_infos[0].timing.fps), 70.0f);
  EXPECT_EQ(session.samples_per_frame, 630u);
  render.fps = 2.0f;  // far below any real video mode
  frame();
  ASSERT_EQ(fake.av_infos.size(), 2u);
  EXPECT_FLOAT_EQ(float(fake.av_infos[1].timing.fps), FRONTEND_MIN_FPS);
  EXPECT_EQ(session.samples_per_frame, 4410u);
  long before = fake.audio_frames;
  double ms = frame();
  EXPECT_EQ(fake.audio_frames - before, 4410);
  EXPECT_NEAR(ms, 100.0, 1.0);
  fake.vars["vorlen_zuv_core_timing"] = "internal_fixed";
  fake.updated = true;
  frame();
  ASSERT_EQ(fake.av_infos.size(), 3u);
  EXPECT_FLOAT_EQ(float(fake.av_infos[2].timing.fps), 60.0f);
}

TEST_F(FrontEnd, WithoutASaveDirectoryAPrivateOneIsUsed) {
  LIBRETRO_Deinit();
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  setenv("HOME", dir.path().c_str(), 1);
  fake.give_save_dir = false;
  fake.log.clear();
  LIBRETRO_Init();
  ASSERT_TRUE(load(nullptr));
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  std::string private_dir = dir.file(".vorlen");
  EXPECT_TRUE(std::filesystem::is_directory(private_dir));
  EXPECT_TRUE(logged("[vorlen] no save directory from the host, using " + private_dir));
  EXPECT_TRUE(logged("[vorlen] loading default configuration " + private_dir + "/Vorlen-ZUV.conf"));
}

}  // namespace
