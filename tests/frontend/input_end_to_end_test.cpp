// Host keys end to end: through vorlen-run and the loaded core (the
// keyboard callback exists without any controller plugged), through the
// libretro keyboard callback into a guest program polling port 60h, and
// the keys vorlen-run types, replayed frame by frame into a guest on the
// main loop that takes every byte in its IRQ 1 handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <libretro.h>

#include "bare_machine/bare_machine.h"
#include "cpu/cpu.h"
#include "frontend/libretro_mapper.h"
#include "machine/keyboard.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "support/loop_machine.h"
#include "support/temp_dir.h"
#include "support/test_board.h"
#include "support/vorlen_run.h"

namespace {

TEST(InputEndToEnd, VorlenRunKeysReachTheCoreWithoutAPluggedController) {
  testsupport::TempDir dir;
  // Through the cross-compiling emulator when there is one.
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "4", "--key", "2:a", "--key", "3:return", "--png",
                                                 "none", "--wav", "none", "--quiet", "--out", dir.path(), "--log",
                                                 dir.path() + "/log.txt"});
  ASSERT_EQ(0, run.exit_code) << run.err;
  auto& r = run.report;
  EXPECT_EQ("1", r["keyboard_callback"]);
  EXPECT_EQ("4", r["keys_sent"]);
  EXPECT_EQ("0", r["keys_dropped"]);
}

// The host mouse of vorlen-run: motion each frame it is given, and a
// button the core reads through the mapper (vorlen-run plugs port 0).
TEST(InputEndToEnd, VorlenRunMouseMotionAndClicksReachTheCore) {
  testsupport::TempDir dir;
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "8", "--mouse-move", "2:5:-3:2", "--click", "3:left:2",
                                                 "--png", "none", "--wav", "none", "--quiet", "--out", dir.path(),
                                                 "--log", dir.path() + "/log.txt"});
  ASSERT_EQ(0, run.exit_code) << run.err;
  auto& r = run.report;
  EXPECT_EQ("4", r["mouse_motion_reads"]) << "x and y in each of two frames";
  EXPECT_EQ("10", r["mouse_dx"]);
  EXPECT_EQ("-6", r["mouse_dy"]);
  EXPECT_EQ("2", r["mouse_button_reads"]);
  auto bad = testsupport::RunVorlen(dir.path(), {"--click", "1:fourth"});
  EXPECT_EQ(2, bad.exit_code);
}

// vorlen-run plugs what its input needs: a joypad into each port a button
// is pressed on (and port 0 for the mouse buttons), an analog joystick
// into each port whose sticks move; keys alone plug nothing.
TEST(InputEndToEnd, VorlenRunPlugsTheDevicesItsInputNeeds) {
  const std::string pad = std::to_string(RETRO_DEVICE_JOYPAD);
  const std::string stick = std::to_string(RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 1));
  const struct {
    std::vector<std::string> input;
    std::vector<std::string> ports;
  } cases[] = {
      {{"--key", "1:a"}, {}},
      {{"--press", "1:1:a"}, {"port 1 " + pad}},
      {{"--axis", "1:0:left:x:100"}, {"port 0 " + stick}},
      {{"--click", "1:left"}, {"port 0 " + pad}},
      {{"--click", "1:left", "--axis", "1:0:left:x:5", "--press", "2:1:b", "--press", "2:0:a"},
       {"port 0 " + stick, "port 1 " + pad}},
  };
  for (auto const& c : cases) {
    testsupport::TempDir dir;
    std::vector<std::string> args = {"--core", VORLEN_TEST_CORE_PATH, "--set", "fault=keys", "--frames", "2",
                                     "--png", "none", "--wav", "none", "--log", dir.file("log.txt")};
    args.insert(args.end(), c.input.begin(), c.input.end());
    auto run = testsupport::RunVorlen(dir.path(), args, false);
    ASSERT_EQ(0, run.exit_code) << run.err;
    std::vector<std::string> ports;
    std::istringstream log(dir.read("log.txt"));
    for (std::string line; std::getline(log, line);)
      if (line.rfind("info: port ", 0) == 0) ports.push_back(line.substr(6));
    EXPECT_EQ(c.ports, ports) << c.input[0];
  }
  // On the real core a button alone starts the game port's joystick.
  testsupport::TempDir dir;
  auto run = testsupport::RunVorlen(dir.path(), {"--frames", "2", "--press", "2:0:a", "--png", "none", "--wav", "none",
                                                 "--log", dir.file("log.txt")}, false);
  ASSERT_EQ(0, run.exit_code) << run.err;
  EXPECT_NE(dir.read("log.txt").find("One port connected, enabling gravis gamepad in connected port"),
            std::string::npos);
}

// Frames of 16 ms: keys go in through the host callback before a frame,
// then the guest runs beside emulated time for the frame.
TEST(InputEndToEnd, KeysTypedAtFramesReachAGuestReadingPort60) {
  BareMachine bare;
  ASSERT_TRUE(bare.LoadFile(0x10000, VORLEN_GUEST_DIR "/kbd_poll.bin"));
  bare.SetRealMode(0x1000, 0);
  TestBoard board;
  reg_flags &= ~FLAG_IF;
  machine = MCH_VGA;
  KEYBOARD_Init(nullptr);

  const std::map<int, std::vector<std::pair<unsigned, bool>>> script = {
      {2, {{RETROK_a, true}}},        {3, {{RETROK_a, false}}},        {4, {{RETROK_RCTRL, true}}},
      {5, {{RETROK_RCTRL, false}}},   {6, {{RETROK_SYSREQ, true}}},    {7, {{RETROK_SYSREQ, false}}},
      {8, {{RETROK_PAUSE, true}, {RETROK_PAUSE, false}}},              {10, {{RETROK_z, true}}},
      {50, {{RETROK_z, false}}},
  };
  for (int frame = 1; frame <= 52; frame++) {
    if (auto it = script.find(frame); it != script.end())
      for (auto [key, down] : it->second) keyboard_event(down, key, 0, 0);
    for (int step = 0; step < 160; step++) {
      board.time.AdvanceMs(0.1);
      int32_t cycles = CPU_Cycles;  // the guest's slices cost no fake time
      bare.RunSlice(200);
      CPU_Cycles = cycles;
    }
  }
  std::vector<uint8_t> got;
  for (unsigned i = 0; i < bare.ReadW(0x10002) && i < 64; i++) got.push_back(bare.ReadB(0x10004 + i));
  const std::vector<uint8_t> want_start = {0x1e, 0x9e, 0xe0, 0x1d, 0xe0, 0x9d, 0xe0, 0x2a, 0xe0, 0x37,
                                           0xe0, 0xaa, 0xe0, 0xb7, 0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5, 0x2c};
  ASSERT_GE(got.size(), want_start.size() + 2);
  EXPECT_EQ(want_start, std::vector<uint8_t>(got.begin(), got.begin() + want_start.size()));
  // Z held for 40 frames: repeats after 500 ms, then every 33 ms, then breaks.
  size_t repeats = got.size() - want_start.size() - 1;
  EXPECT_NEAR(1 + (640 - 500) / 33, double(repeats), 1.0);
  EXPECT_EQ(0xac, got.back());
}

// What a host sends through the keyboard callback, and before which frame.
struct HostKey {
  long frame;
  bool down;
  unsigned keycode;
  uint32_t character;
  uint16_t modifiers;
};

// The keys vorlen-run sends for a command line, as a core sees them.
std::vector<HostKey> KeysVorlenRunSends(const std::vector<std::string>& key_args) {
  testsupport::TempDir dir;
  std::vector<std::string> args = {"--core", VORLEN_TEST_CORE_PATH, "--set", "fault=keys", "--frames", "60",
                                   "--png", "none", "--wav", "none", "--log", dir.file("log.txt")};
  args.insert(args.end(), key_args.begin(), key_args.end());
  auto run = testsupport::RunVorlen(dir.path(), args, false);
  EXPECT_EQ(0, run.exit_code) << run.err;
  std::vector<HostKey> keys;
  std::istringstream log(dir.read("log.txt"));
  std::string level, word;
  while (log >> level >> word) {
    HostKey k{};
    unsigned down, modifiers;
    if (word == "key" && log >> k.frame >> down >> k.keycode >> k.character >> modifiers) {
      k.down = down;
      k.modifiers = uint16_t(modifiers);
      keys.push_back(k);
    }
    std::getline(log, word);
  }
  return keys;
}

// The host's side of the frame hand-over: before each frame's emulated
// time the keys due for it go in through the keyboard callback; after the
// last frame the guest is told to stop.
constexpr long kFrames = 60;
constexpr PhysAddr kGuest = 0x10000;
std::vector<HostKey> replay;
size_t next_key = 0;
long frame_no = 0;

void frame_handover(Bitu) {
  frame_no++;
  for (; next_key < replay.size() && replay[next_key].frame == frame_no; next_key++) {
    const HostKey& k = replay[next_key];
    keyboard_event(k.down, k.keycode, k.character, k.modifiers);
  }
  if (frame_no > kFrames) {
    phys_writeb(kGuest + 2, 1);
    return;
  }
  PIC_AddEvent(frame_handover, 1000.0f / 60);
}

TEST(InputEndToEnd, KeysFromVorlenRunReachAGuestThroughIrq1) {
  if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
  replay = KeysVorlenRunSends({"--key", "2:a", "--key", "4:rctrl", "--key", "6:sysreq", "--key", "8:printscreen",
                               "--key", "10:pause", "--type", "12:A", "--key-down", "16:z",
                               "--key-down", "30:z",  // the host's own repeat
                               "--key-up", "55:z"});
  ASSERT_EQ(replay.size(), 17u);
  EXPECT_EQ(replay[10].keycode, unsigned(RETROK_LSHIFT));  // --type A: shift, then a with its character
  EXPECT_EQ(replay[11].character, uint32_t('A'));

  LoopMachine m;
  machine = MCH_VGA;
  KEYBOARD_Init(nullptr);
  ASSERT_TRUE(m.LoadProgram("kbd_irq"));
  next_key = 0;
  frame_no = 0;
  PIC_AddEvent(frame_handover, 0.0f);
  ASSERT_EQ(m.Run(3000.0f), 1u) << BareMachine::DescribeState();
  PIC_RemoveEvents(frame_handover);

  std::vector<uint8_t> got;
  for (unsigned i = 0; i < m.bare.ReadW(kGuest + 4) && i < 64; i++) got.push_back(m.bare.ReadB(kGuest + 6 + i));
  // The host's Print key has no emulated key; System Request is Print Screen.
  // Z is held for 39 frames (650 ms): five repeats, at 500 ms and then every
  // 33 ms; the host's repeated press adds nothing.
  const std::vector<uint8_t> want = {
      0x1e, 0x9e,                                      // a
      0xe0, 0x1d, 0xe0, 0x9d,                          // right Ctrl
      0xe0, 0x2a, 0xe0, 0x37, 0xe0, 0xaa, 0xe0, 0xb7,  // Print Screen
      0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5,              // Pause
      0x2a, 0x1e, 0x9e, 0xaa,                          // shift A
      0x2c, 0x2c, 0x2c, 0x2c, 0x2c, 0x2c, 0xac,        // z, five repeats, release
  };
  EXPECT_EQ(got, want);
}

}  // namespace
