// Guest programs on the main loop with the sound devices: a 1 kHz sine by
// Sound Blaster DMA and a PC speaker tone through timer counter 2, each
// rendered frame by frame as the front end pulls it into a WAV file, which
// is read back and checked by frequency and energy.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "frontend/libretro.h"
#include "machine/keyboard.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/loop_machine.h"
#include "support/sound_board.h"
#include "support/temp_dir.h"

namespace {

constexpr PhysAddr kGuest = 0x10000;

class SoundGuest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!BareMachine::HasInterruptDelivery()) GTEST_SKIP() << "needs the CPU's interrupt routines";
    machine = MCH_VGA;
    // The loop machine runs fast-forward (host time never matters); the
    // mixer's pull serves it as an unpaced host, as vorlen-run's external
    // timing mode does.
    saved_timing = session.core_timing;
    session.core_timing = CORE_TIMING_EXTERNAL;
    KEYBOARD_Init(nullptr);
    sections.StartDma();
    sections.StartSoundBlaster();
    sections.StartSpeaker();
  }
  void TearDown() override {
    KEYBOARD_Init(nullptr);
    session.core_timing = saved_timing;
  }

  // Runs the guest with frames pulled every 1000/60 ms, writes what was
  // pulled to <name>.wav in a temporary directory and reads it back.
  audio::Wav play(const char* name, float budget_ms) {
    FramePuller puller;
    EXPECT_TRUE(m.LoadProgram(name));
    EXPECT_EQ(m.Run(budget_ms), BareMachine::kPass) << m.Describe();
    EXPECT_EQ(puller.short_pulls, 0u) << "every frame found its samples";
    const std::string path = out.file(std::string(name) + ".wav");
    EXPECT_TRUE(WriteWav(path, mixer.freq, puller.sound));
    audio::Wav wav;
    EXPECT_TRUE(audio::ReadWav(path, wav));
    return wav;
  }

  LoopMachine m;
  SoundSections sections;
  testsupport::TempDir out;
  CoreTiming saved_timing = CORE_TIMING_INTERNAL_FIXED;
};

TEST_F(SoundGuest, SoundBlasterDmaSine) {
  const audio::Wav wav = play("sb_sine", 4000.0f);
  EXPECT_EQ(m.bare.ReadW(kGuest + 2), 81u) << "one interrupt per block";
  ASSERT_EQ(wav.rate, 44100u);
  ASSERT_GT(wav.samples.size(), size_t(44100 * 2 * 2));
  // The second second, once the mixer's prebuffer is full.
  const std::vector<double> left = audio::Side(wav.samples, 0, 44100, 44100 * 4 / 5);
  const audio::Tone tone = audio::StrongestTone(left, 44100, 1000.0);
  EXPECT_NEAR(tone.freq, 1000.0, 0.5);
  // 100 steps of 256 around the middle, a little softened by the rate
  // conversion from 40000 Hz.
  EXPECT_NEAR(tone.amplitude, 25600.0, 500.0);
  EXPECT_NEAR(audio::Rms(left), 25600.0 / std::sqrt(2.0), 400.0);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(left, 44100), 1000.0, 1.0);
  // No click anywhere, frame boundaries and block ends included: what is
  // left is the 8-bit steps of the source.
  const std::vector<double> all = audio::Side(wav.samples, 0, 44100 / 10, wav.samples.size() / 2 - 44100 / 5);
  EXPECT_LT(audio::MaxSineResidual(all, 44100, 1000.0), 400.0);
}

TEST_F(SoundGuest, PcSpeakerTone) {
  const audio::Wav wav = play("speaker_tone", 4000.0f);
  EXPECT_GE(m.bare.ReadW(kGuest + 2), 2000u);
  const std::vector<double> left = audio::Side(wav.samples, 0, 44100, 44100 * 4 / 5);
  const audio::Tone tone = audio::StrongestTone(left, 44100, 1000.0);
  EXPECT_NEAR(tone.freq, 1193182.0 / 1193, 0.5);
  EXPECT_NEAR(tone.amplitude, 6366.0, 150.0) << "a square of +-5000, edges slewed";
  EXPECT_NEAR(audio::ZeroCrossingFrequency(left, 44100), 1193182.0 / 1193, 0.5);
}

}  // namespace
