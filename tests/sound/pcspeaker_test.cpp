// The PC speaker through timer counter 2 and port 61h, heard through the
// mixer: the square wave's pitch and level, data-bit steps, mode 0 levels,
// the highest rendered count, idle switch-off, and a count of 0.
#include "sound/pcspeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/inout.h"
#include "machine/keyboard.h"
#include "machine/pit8254.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/sound_board.h"

namespace {

class Speaker : public ::testing::Test {
protected:
  void SetUp() override {
    machine = MCH_VGA;
    TIMER_Init(sound.section("vorlen"));
    KEYBOARD_Init(nullptr);
    sound.StartSpeaker();
    chan = MIXER_FindChannel("SPKR");
  }
  void TearDown() override { KEYBOARD_Init(nullptr); }

  void program(uint8_t control, Bitu count) {
    IO_WriteB(0x43, control);
    IO_WriteB(0x42, uint8_t(count));
    IO_WriteB(0x42, uint8_t(count >> 8));
  }
  // One side of everything played in ms, less the first 50 ms.
  std::vector<double> play(double ms) {
    const std::vector<int16_t> out = sound.Play(ms);
    return audio::Side(out, 0, 44100 / 20);
  }

  SoundBoard sound;
  MixerChannel* chan = nullptr;
};

TEST_F(Speaker, AThousandHertzSquareWaveThroughTheGate) {
  ASSERT_NE(chan, nullptr);
  EXPECT_FALSE(chan->enabled) << "silent until the first event";
  program(0xb6, 1193);
  IO_WriteB(0x61, 3);
  EXPECT_TRUE(chan->enabled);
  // The mixer's first second fills its prebuffer, a few frames a second
  // faster than nominal; from then on the pitch is exact.
  play(1000.0);
  const std::vector<double> left = play(600.0);
  EXPECT_EQ(sound.short_pulls, 0u);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(left, 44100), 1000.2, 1.0);
  // A square of +-5000 has a fundamental of 4/pi * 5000; the slew softens
  // the edges a little.
  const audio::Tone tone = audio::StrongestTone(left, 44100, 1000.0);
  EXPECT_NEAR(tone.freq, 1000.2, 1.0);
  EXPECT_NEAR(tone.amplitude, 6366.0, 150.0);
  double peak = 0;
  for (double v : left) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 5000.0, 5.0);
  EXPECT_LT(audio::ToneAmplitude(left, 44100, 2000.4), 100.0) << "a symmetric square has no even harmonics";
}

TEST_F(Speaker, DataBitTogglesStepBetweenTheLevels) {
  std::vector<int16_t> out;
  for (int i = 0; i < 200; i++) {
    IO_WriteB(0x61, (i & 1) ? 0 : 2);
    const std::vector<int16_t> part = sound.Play(1000.0 / 60.0);
    out.insert(out.end(), part.begin(), part.end());
  }
  // Each level holds a whole frame: the samples sit at +-5000 but for the
  // slewed edges.
  size_t high = 0, low = 0;
  for (size_t f = 4410; f < out.size() / 2; f++) {
    if (out[f * 2] >= 4990) high++;
    if (out[f * 2] <= -4990) low++;
  }
  const size_t frames = out.size() / 2 - 4410;
  EXPECT_GT(high + low, frames * 95 / 100);
  EXPECT_NEAR(double(high), double(low), double(frames) * 0.05);
}

TEST_F(Speaker, ModeZeroCountsSetLevels) {
  IO_WriteB(0x61, 3);
  program(0xb0, 40);
  std::vector<double> at40 = play(100.0);
  program(0xb0, 80);
  std::vector<double> at80 = play(100.0);
  EXPECT_NEAR(audio::Rms(std::vector<double>(at40.end() - 1000, at40.end())), 0.0, 1.0);
  EXPECT_NEAR(at80.back(), 5000.0, 1.0);
}

TEST_F(Speaker, CountsAboveHalfTheRateAreSilent) {
  IO_WriteB(0x61, 3);
  program(0xb6, 54);  // 22096 Hz: above 22050
  EXPECT_EQ(audio::Rms(play(200.0)), 0.0) << "min_tr is 55 at 44100 Hz";
  program(0xb6, 55);
  EXPECT_GT(audio::Rms(play(200.0)), 100.0);
}

TEST_F(Speaker, AnIdleSpeakerSwitchesOff) {
  IO_WriteB(0x61, 2);
  IO_WriteB(0x61, 0);  // speaker off: 1 s, then the level decays
  sound.Play(1000.0);
  EXPECT_TRUE(chan->enabled);
  sound.Play(5500.0);
  EXPECT_FALSE(chan->enabled);
  program(0xb6, 1193);  // the next event wakes it
  EXPECT_TRUE(chan->enabled);
  IO_WriteB(0x61, 3);
  sound.Play(10500.0);
  EXPECT_TRUE(chan->enabled) << "on and playing: 10 s before the decay starts";
}

TEST_F(Speaker, ACountOfZeroIsAFullPeriod) {
  IO_WriteB(0x61, 3);
  PCSPEAKER_SetCounter(0, 2);  // a period of 0 would never end the walk
  const std::vector<double> left = play(300.0);
  // Rate generator: high but for one tick every 54.9 ms.
  size_t high = 0;
  for (double v : left) high += v > 4900.0;
  EXPECT_GT(high, left.size() * 9 / 10);
}

}  // namespace
