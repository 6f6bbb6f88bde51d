// Host keys end to end: through vorlen-run and the loaded core (the
// keyboard callback exists without any controller plugged), and through
// the libretro keyboard callback into a guest program reading port 60h.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <libretro.h>

#include "cpu/cpu.h"
#include "frontend/mapper.h"
#include "machine/keyboard.h"
#include "runtime/vorlen.h"
#include "support/bare_machine.h"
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

}  // namespace
