// The Game Blaster: the SAA1099's tones, envelopes and sync rendered
// directly, and the module's ports, detection and idle switch-off.
#include "sound/gameblaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "machine/inout.h"
#include "sound/mixer.h"
#include "sound/saa1099.h"
#include "support/audio_measure.h"
#include "support/sb_card.h"

namespace {

constexpr uint32_t kClock = 7159090;
constexpr int kRate = 44100;

class Saa : public ::testing::Test {
protected:
  Saa() : chip(kClock) {
    chip.m_sample_rate_setting = kRate;
    chip.device_start();
  }
  void reg(uint8_t r, uint8_t v) {
    chip.write(1, 0, r);
    chip.write(0, 0, v);
  }
  // Renders n samples; returns left and right.
  std::pair<std::vector<double>, std::vector<double>> render(int n) {
    std::vector<int16_t> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    int16_t* out[2] = {l.data(), r.data()};
    chip.sound_stream_update(nullptr, nullptr, out, n);
    return {std::vector<double>(l.begin(), l.end()), std::vector<double>(r.begin(), r.end())};
  }
  static double peak(const std::vector<double>& v) {
    double p = 0;
    for (double x : v) p = std::max(p, std::fabs(x));
    return p;
  }
  // Channel 0 alone at full volume on both sides.
  void tone0(uint8_t freq, uint8_t octave) {
    reg(0x00, 0xff);
    reg(0x08, freq);
    reg(0x10, octave);
    reg(0x14, 0x01);
  }
  saa1099_device chip;
};

TEST_F(Saa, SilentUntilAllChannelsAreEnabled) {
  tone0(0x80, 4);
  EXPECT_EQ(peak(render(4410).first), 0.0);
  reg(0x1c, 0x01);
  EXPECT_GT(peak(render(4410).first), 1000.0);
}

TEST_F(Saa, ToneFrequencyFollowsFrequencyAndOctave) {
  reg(0x1c, 0x01);
  for (auto [freq, octave] : {std::pair{0x80, 4}, std::pair{0xff, 2}, std::pair{0x10, 5}}) {
    tone0(uint8_t(freq), uint8_t(octave));
    const double want = double((kClock / 256) << octave) / (511.0 - freq) / 2.0;
    const std::vector<double> left = render(kRate / 2).first;
    EXPECT_NEAR(audio::ZeroCrossingFrequency(left, kRate), want, want * 0.002) << freq << " " << octave;
    // Full amplitude and envelope off (16): 30719 * 16 / 16 / 6 high, 0 low.
    EXPECT_NEAR(peak(left), 30719 / 6, 1);
  }
}

struct ShapeCase {
  uint8_t mode_bits;  // register 18h less enable and clock
  std::vector<int> left, right;  // envelope after each clock
};

class SaaEnvelope : public Saa, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SaaEnvelope, ShapeStepByStep) {
  reg(0x1c, 0x01);
  tone0(0xff, 7);  // a tone fast enough that every render sees its top
  reg(0x18, uint8_t(0x80 | 0x20 | GetParam().mode_bits));  // enabled, external clock
  std::vector<int> left, right;
  for (size_t i = 0; i < GetParam().left.size(); i++) {
    chip.write(1, 0, 0x18);  // each select of 18h clocks it
    auto [l, r] = render(64);
    left.push_back(int(peak(l) * 6 * 16 / 30719 + 0.5));
    right.push_back(int(peak(r) * 6 * 16 / 30719 + 0.5));
  }
  EXPECT_EQ(left, GetParam().left);
  EXPECT_EQ(right, GetParam().right);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SaaEnvelope,
    ::testing::Values(
        // Mode 2, single decay: 14 down to 0 after the first clock, then 0.
        ShapeCase{2 << 1, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0},
                  {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
        // Mode 4, single triangle, with the right side reversed.
        ShapeCase{(4 << 1) | 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 14, 13},
                  {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2}},
        // Mode 1, maximum, at 3-bit resolution.
        ShapeCase{(1 << 1) | 0x10, {14, 14, 14}, {14, 14, 14}},
        // Mode 7, repetitive attack: 0-15 again and again.
        ShapeCase{7 << 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1},
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}}));

TEST_F(Saa, SyncRestartsTheSquareWavesInPhase) {
  reg(0x1c, 0x01);
  reg(0x00, 0x0f);  // channel 0 left only
  reg(0x01, 0xf0);  // channel 1 right only
  reg(0x08, 0x90);
  reg(0x09, 0x40);
  reg(0x10, 0x33);
  reg(0x14, 0x03);
  render(1000);
  reg(0x09, 0x90);  // same tone, other phase
  auto [l1, r1] = render(200);
  EXPECT_NE(l1, r1);
  reg(0x1c, 0x03);
  reg(0x1c, 0x01);
  auto [l2, r2] = render(2000);
  EXPECT_EQ(l2, r2);
}

TEST(GameBlaster, DetectionPortsAndIdleSwitchOff) {
  SbCard card("gb");
  EXPECT_EQ(MIXER_FindChannel("SB"), nullptr) << "a Game Blaster has no DSP";
  MixerChannel* chan = MIXER_FindChannel("CMS");
  ASSERT_NE(chan, nullptr);
  EXPECT_EQ(IO_ReadB(0x224), 0x7f);
  IO_WriteB(0x226, 0x5a);
  EXPECT_EQ(IO_ReadB(0x22a), 0x5a);
  EXPECT_EQ(IO_ReadB(0x22b), 0x5a);
  EXPECT_EQ(IO_ReadB(0x22c), 0xff);
  // A tone on chip 1, then nothing for 10 s.
  for (auto [r, v] : {std::pair{0x1c, 0x01}, std::pair{0x00, 0xff}, std::pair{0x08, 0x80}, std::pair{0x10, 0x04},
                      std::pair{0x14, 0x01}}) {
    IO_WriteB(0x223, uint8_t(r));
    IO_WriteB(0x222, uint8_t(v));
  }
  EXPECT_TRUE(chan->enabled);
  card.sound.Play(1000.0);  // the prebuffer fills
  const std::vector<int16_t> out = card.sound.Play(500.0);
  const double want = double((kClock / 256) << 4) / (511.0 - 0x80) / 2.0;
  EXPECT_NEAR(audio::StrongestTone(audio::Side(out, 0), 44100, want).freq, want, 1.0);
  card.sound.Play(9000.0);
  EXPECT_FALSE(chan->enabled);
  IO_WriteB(0x223, 0x1c);
  EXPECT_TRUE(chan->enabled);
}

TEST(GameBlaster, TheSoundBlaster2CarriesTheChipsWithoutDetection) {
  SbCard card("sb2");
  EXPECT_NE(MIXER_FindChannel("CMS"), nullptr);
  EXPECT_NE(MIXER_FindChannel("SB"), nullptr);
  EXPECT_EQ(IO_ReadB(0x22a), 0xaa) << "base+0Ah is the DSP's: the detection ports are the Game Blaster's alone";
}

}  // namespace
