// The front end's entry points driven in process by a fake host: content
// classification, frames and samples, the two ways E_Exit ends the
// emulation, teardown, timing-mode switches, MIDI flushes and frame-rate
// limits.
#include "frontend/libretro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "cpu/cpu.h"
#include "dos/dos_tables.h"
#include "frontend/libretro_mapper.h"
#include "frontend/video_shim.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"
#include "frontend_fixture.h"
#include "support/host_callbacks.h"
#include "support/temp_dir.h"
#include "video/render.h"

namespace {

using namespace frontend_test;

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
    if (c.content && !std::filesystem::exists(dir.file(c.content))) {
      std::filesystem::create_directories(std::filesystem::path(dir.file(c.content)).parent_path());
      dir.write(c.content, "");
    }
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
    // The default file is named as loaded only when it is there to load.
    EXPECT_EQ(logged("[vorlen] loading default configuration " + dir.file("save/Vorlen-ZUV.conf"), RETRO_LOG_INFO),
              c.rate == 32000);
    // Without content there is no directory to change to, and no warning.
    EXPECT_FALSE(logged("[vorlen] failed to change current directory", RETRO_LOG_WARN, true));
  }
}

TEST_F(FrontEnd, BackSlashesAreNormalised) {
  std::filesystem::create_directories(dir.file("GAMES"));
  dir.write("GAMES/DOOM.EXE", "");
  std::string path = dir.path() + "\\GAMES\\DOOM.EXE";
  ASSERT_TRUE(load(path.c_str()));
  EXPECT_EQ(arguments(), (std::vector<std::string>{"vorlen", dir.file("GAMES/DOOM.EXE")}));
}

// Content that is not there, and an emulation that ends while it loads,
// fail the load.
TEST_F(FrontEnd, LoadFailsForMissingContentAndAnEndedEmulation) {
  EXPECT_FALSE(load(dir.file("missing.exe").c_str()));
  EXPECT_TRUE(logged("[vorlen] the content " + dir.file("missing.exe") + " does not exist", RETRO_LOG_WARN));
  LIBRETRO_Deinit();
  LIBRETRO_Init();
  dir.write("bad.conf", "[vorlen]\nlanguage=" + dir.file("no-such-language.lng") + "\n");
  EXPECT_FALSE(load(dir.file("bad.conf").c_str()));
  EXPECT_TRUE(logged("[vorlen] the emulation ended while the content was loading", RETRO_LOG_WARN));
  EXPECT_TRUE(logged("MSG:Can't load messages: " + dir.file("no-such-language.lng"), RETRO_LOG_ERROR));
}

// An archive, by its name or its first bytes, is refused with one line in
// the log and on the host's screen; a self-extracting one is a program.
TEST_F(FrontEnd, ArchivesAreRefusedWithALineSayingWhatToDo) {
  const struct {
    const char* name;
    std::string bytes;
    const char* kind;  // null: loaded
    unsigned message_version;
  } cases[] = {
      {"GAME.ZIP", std::string("PK\x03\x04", 4) + "rest", "ZIP", 0},
      {"game.7z", "", "7-Zip", 1},
      {"GAME.EXE", std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8), "7-Zip", 1},
      {"DISK.IMG", std::string("\x1f\x8b\x08\x00", 4), "gzip", 0},
      {"DATA", std::string(257, ' ') + "ustar", "tar", 0},
      {"SFX.EXE", "MZ" + std::string(30, '\0') + "PK\x03\x04", nullptr, 0},
      {"PKTOOL.COM", "PK\x01", nullptr, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.bytes);
    LIBRETRO_Deinit();
    fake.log.clear();
    fake.messages.clear();
    fake.message_version = c.message_version;
    LIBRETRO_Init();
    const std::string path = dir.file(c.name);
    if (!c.kind) {
      EXPECT_TRUE(load(path.c_str()));
      EXPECT_TRUE(fake.messages.empty());
      continue;
    }
    EXPECT_FALSE(load(path.c_str()));
    const std::string line = std::string(c.name) + " is a " + c.kind +
                             " archive, which the core does not open: unpack it into a folder and load the game's "
                             "program, a .bat or a .conf file from there.";
    EXPECT_TRUE(logged("[vorlen] " + line, RETRO_LOG_ERROR));
    EXPECT_EQ(fake.messages, std::vector<std::string>{(c.message_version ? "ext: " : "") + line});
  }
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

// A host clock on which every reading is 100 ms later: a host far too slow
// for the fixed cycles.
uint32_t slow_clock_ms = 0;
uint32_t slow_clock() { return slow_clock_ms += 100; }
void no_sleep(uint32_t) {}

// Held a second, the host gets its frame before the emulated frame is done
// (the last picture again, and the sound so far), with one log line; the
// cycles stay as set and the frame's end comes at its emulated time.
TEST_F(FrontEnd, ASlowHostGetsItsFrameLateWithTheCyclesUnchanged) {
  ASSERT_TRUE(load(nullptr));
  frame();
  const int32_t cycles = CPU_CycleMax;
  const long video_calls = fake.video_calls, audio_frames = fake.audio_frames;
  VORLEN_SetHostClock({slow_clock, no_sleep, nullptr});
  const double late = frame();
  const double late_again = frame();
  VORLEN_SetHostClock({});
  EXPECT_LT(late, 15.0);
  EXPECT_LT(late_again, 15.0);
  EXPECT_EQ(CPU_CycleMax, cycles);
  EXPECT_EQ(fake.video_calls, video_calls + 2);
  EXPECT_EQ(fake.audio_frames, audio_frames + 2 * 735);
  // The frames end at their emulated times, late hand-overs or not.
  const double periods = (late + late_again + frame()) / (1000.0 / 60);
  EXPECT_NEAR(periods, std::round(periods), 0.05);
  int warnings = 0;
  for (auto const& line : fake.log)
    if (line.text.find("fixed cycles per millisecond run slower than real time on this host; frames come late") !=
        std::string::npos)
      warnings++;
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(logged("[vorlen] " + std::to_string(cycles) +
                         " fixed cycles per millisecond run slower than real time on this host; frames come late",
                     RETRO_LOG_WARN));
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

// The modules' hot keys (speed lock, cycles, frame skip, disk swap) stay
// through the host's port plugs, and a second session in the same process
// does not register them twice.
TEST_F(FrontEnd, HotKeysStayOnceThroughPortPlugsAndSessions) {
  ASSERT_TRUE(load(nullptr));
  frame();
  const size_t first = MAPPER_HotKeyCount();
  EXPECT_GE(first, 4u);
  LIBRETRO_SetControllerPortDevice(0, RETRO_DEVICE_JOYPAD);
  EXPECT_EQ(MAPPER_HotKeyCount(), first);
  LIBRETRO_SetControllerPortDevice(0, RETRO_DEVICE_NONE);
  LIBRETRO_Deinit();
  LIBRETRO_Init();
  ASSERT_TRUE(load(nullptr));
  frame();
  EXPECT_EQ(MAPPER_HotKeyCount(), first);
}

// The host ends a session and starts another in the same process (as when
// the content changes): the second machine's processor has had its reset,
// whatever the first left in it; an option change within a session keeps it.
TEST_F(FrontEnd, ANewSessionStartsFromAResetProcessor) {
  ASSERT_TRUE(load(nullptr));
  frame();
  // What a guest of the first session could leave: its own IDT, debug
  // registers, register values and a cleared interrupt flag.
  cpu.idt.base = 0x12345;
  cpu.idt.limit = 0x7f;
  cpu.dr[7] = 0x4ff;
  reg_ebp = 0xdeadbeef;
  reg_edi = 0x600dcafe;
  fake.vars["vorlen_zuv_cpu_cycles_mode"] = "max";
  fake.updated = true;
  frame();  // rebuilds "cpu" within the session: no reset
  EXPECT_EQ(cpu.idt.limit, 0x7fu);
  EXPECT_EQ(reg_ebp, 0xdeadbeefu);
  LIBRETRO_Deinit();

  fake.vars.clear();
  LIBRETRO_Init();
  ASSERT_TRUE(load(nullptr));
  EXPECT_EQ(cpu.idt.base, 0u);
  EXPECT_EQ(cpu.idt.limit, 0x3ffu);
  EXPECT_EQ(cpu.dr[7], 0x400u);
  EXPECT_NE(reg_ebp, 0xdeadbeefu);
  EXPECT_NE(reg_edi, 0x600dcafeu);
  EXPECT_FALSE(cpu.protected_mode);
}

// A host that keeps the library loaded runs session after session: the
// kernel's private memory, its device table and the segments cached in
// it start afresh each time.
TEST_F(FrontEnd, ManySessionsInOneProcessEachStartTheMachineAfresh) {
  uint16_t first_private_segment = 0;
  for (int session = 0; session < 20; session++) {
    ASSERT_TRUE(load(nullptr)) << "session " << session;
    frame();
    frame();
    uint16_t segment = 0;
    ASSERT_TRUE(DOS_TryGetMemory(1, &segment)) << "session " << session;
    if (session == 0) first_private_segment = segment;
    EXPECT_EQ(segment, first_private_segment) << "session " << session;
    LIBRETRO_Deinit();
    LIBRETRO_Init();
  }
  ASSERT_TRUE(load(nullptr));  // unloaded in TearDown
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
  EXPECT_TRUE(logged("[vorlen] no configuration file " + private_dir + "/Vorlen-ZUV.conf: the defaults are used"));
}

}  // namespace
