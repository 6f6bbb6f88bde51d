// MIXER.COM: volume arguments in percent and decibels, what Run changes,
// and the table it prints.
#include "sound/mixer_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "runtime/cmdline.h"
#include "sound/mixer.h"
#include "support/sound_board.h"

namespace {

struct VolumeText {
  const char* text;
  float left, right;  // starting from 0.3, 0.3
};

class MixerMakeVolume : public ::testing::TestWithParam<VolumeText> {};

TEST_P(MixerMakeVolume, Parses) {
  float left = 0.3f, right = 0.3f;
  MIXER::MakeVolume(GetParam().text, left, right);
  EXPECT_NEAR(left, GetParam().left, 1e-3) << GetParam().text;
  EXPECT_NEAR(right, GetParam().right, 1e-3) << GetParam().text;
}

// A plain number is a percentage, so 50 gives 0.5. After d or D it is decibels, taken as
// 10^(dB/20): D-6 gives 0.501 and d-20 gives 0.1.
INSTANTIATE_TEST_SUITE_P(Table, MixerMakeVolume,
                         ::testing::Values(VolumeText{"50", 0.5f, 0.5f}, VolumeText{"50:100", 0.5f, 1.0f},
                                           VolumeText{"D-6", 0.501f, 0.501f}, VolumeText{"d0:d-20", 1.0f, 0.1f},
                                           VolumeText{"80:", 0.8f, 0.3f}, VolumeText{":40", 0.3f, 0.4f},
                                           VolumeText{"-20", 1.0f, 1.0f}, VolumeText{"x50", 0.5f, 0.5f},
                                           VolumeText{"", 0.3f, 0.3f}, VolumeText{"1e6", 10000.0f, 10000.0f}));

class MixerProgram : public ::testing::Test {
protected:
  void SetUp() override {
    sb = MIXER_AddChannel([](Bitu) {}, 22050, "SB");
    fm = MIXER_AddChannel([](Bitu) {}, 49716, "FM");
  }
  // Builds the program through its registered start function, swaps in a command line holding the
  // tail, then calls Run. A failed ASSERT_NE returns from this helper alone, not from the test
  // that called it.
  void run(const char* tail) {
    Program* program = nullptr;
    PROGRAMS_Main main = PROGRAMS_Find("mixer.com");
    ASSERT_NE(main, nullptr) << "the mixer's start-up registers MIXER.COM";
    main(&program);
    std::unique_ptr<Program> owned(program);
    delete owned->cmd;
    owned->cmd = new CommandLine("Z:\\MIXER.COM", tail);
    owned->Run();
  }
  SoundBoard sound;
  MixerChannel* sb = nullptr;
  MixerChannel* fm = nullptr;
};

TEST_F(MixerProgram, SetsAChannelAndLeavesTheOthers) {
  run("sb 50:100 /NOSHOW");
  EXPECT_FLOAT_EQ(sb->volmain[0], 0.5f);
  EXPECT_FLOAT_EQ(sb->volmain[1], 1.0f);
  EXPECT_EQ(sb->volmul[0], 4096);
  EXPECT_FLOAT_EQ(fm->volmain[0], 1.0f);
}

TEST_F(MixerProgram, MasterReachesEveryChannel) {
  // 10^(-6/20) is 0.5012, so a channel at full volume ends with 8192 x 0.5012, cut to 4105. One
  // channel checks the left side, the other the right.
  run("MASTER D-6");
  EXPECT_NEAR(mixer.mastervol[0], 0.501f, 1e-3);
  EXPECT_EQ(sb->volmul[0], int32_t(1.0f * 8192.0f * mixer.mastervol[0]));
  EXPECT_EQ(fm->volmul[1], int32_t(1.0f * 8192.0f * mixer.mastervol[1]));
}

TEST_F(MixerProgram, ListMidiChangesNothing) {
  run("/LISTMIDI SB 50");
  EXPECT_FLOAT_EQ(sb->volmain[0], 1.0f);
}

TEST_F(MixerProgram, UnknownChannelsAreIgnored) {
  run("GUS 10 FM 20");
  EXPECT_FLOAT_EQ(fm->volmain[0], 0.2f);
  EXPECT_FLOAT_EQ(sb->volmain[0], 1.0f);
}

TEST_F(MixerProgram, TheTable) {
  // 20 x log10(0.5) is -6.02, and a volume of 0 has no finite logarithm, hence -inf. FM was added
  // after SB and is listed before it.
  sb->SetVolume(0.5f, 0.0f);
  EXPECT_EQ(MIXER_VolumeTable(),
            "Channel  Main    Main(dB)\n"
            "MASTER   100:100  +0.00:+0.00 \n"
            "FM       100:100  +0.00:+0.00 \n"
            "SB        50:0    -6.02:-inf \n");
}

}  // namespace
