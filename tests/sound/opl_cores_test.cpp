// One note program fed to every FM core: the pitch and the energy of what
// each renders agree within tolerances. The cores clocked at 50000 Hz
// (YM3812, YMF262) play 0.57 % sharp against the 49716 Hz ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/audio_measure.h"
#include "support/opl_cores.h"

namespace {

// The samples from `from` on (drops an attack transient).
std::vector<double> tail(const std::vector<double>& s, size_t from) {
  return from < s.size() ? std::vector<double>(s.begin() + long(from), s.end()) : std::vector<double>{};
}

// The frequency from rising zero crossings placed between samples by
// interpolation: precise over a few periods (the vibrato windows).
double crossing_frequency(const std::vector<double>& s, double rate) {
  double first = -1, last = -1;
  size_t count = 0;
  for (size_t i = 1; i < s.size(); i++) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = double(i - 1) + -s[i - 1] / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      count++;
    }
  }
  return count < 2 ? 0 : double(count - 1) * rate / (last - first);
}

// Power of the component at freq (its amplitude squared).
double tone_power(const std::vector<double>& s, double rate, double freq) {
  const double a = audio::ToneAmplitude(s, rate, freq);
  return a * a;
}

struct Rendered {
  std::vector<double> left, right;
};

Rendered render_note(OplCore core, uint32_t rate, unsigned channel, unsigned bank, double seconds) {
  OplCoreDriver chip(core, rate);
  chip.Run(OplInit());
  if (bank) chip.Write(0x105, 1);
  chip.Run(OplSineNote(channel, bank, OPL_A4_FNUM, OPL_A4_BLOCK));
  const auto frames = uint32_t(seconds * rate);
  const std::vector<double> s = chip.Render(frames);
  Rendered r;
  r.left.resize(frames);
  r.right.resize(frames);
  for (uint32_t i = 0; i < frames; i++) {
    r.left[i] = s[i * 2];
    r.right[i] = s[i * 2 + 1];
  }
  // Drop the first 10 ms (attack).
  r.left = tail(r.left, rate / 100);
  r.right = tail(r.right, rate / 100);
  return r;
}

class OplCoreNote : public ::testing::TestWithParam<std::tuple<OplCore, uint32_t>> {};

TEST_P(OplCoreNote, SoundsTheNoteAtItsPitchAndLevel) {
  const auto [core, rate] = GetParam();
  const Rendered r = render_note(core, rate, 0, 0, 0.5);
  const double expected = OplNoteFrequency(OPL_A4_FNUM, OPL_A4_BLOCK, OplCoreChipRate(core));
  const double zc = audio::ZeroCrossingFrequency(r.left, rate);
  EXPECT_NEAR(zc, expected, expected * 0.002) << OplCoreName(core) << " at " << rate;
  const double peak = audio::StrongestTone(r.left, rate, expected, 0.03).freq;
  EXPECT_NEAR(peak, expected, expected * 0.003);
  // A full-level sine of about 4090 peak on every core.
  const double rms = audio::Rms(r.left);
  EXPECT_NEAR(rms, 4090 / std::sqrt(2.0), 4090 / std::sqrt(2.0) * 0.05);
  // Mono cores and OPL2 mode put the same on both sides.
  EXPECT_EQ(r.left, r.right);
}

INSTANTIATE_TEST_SUITE_P(AllCores, OplCoreNote,
                         ::testing::Combine(::testing::ValuesIn(ALL_OPL_CORES), ::testing::Values(44100u, 49716u)),
                         [](const auto& info) {
                           return std::string(OplCoreName(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace

namespace {

// RMS of consecutive windows.
std::vector<double> window_rms(const std::vector<double>& s, size_t window) {
  std::vector<double> out;
  for (size_t i = 0; i + window <= s.size(); i += window)
    out.push_back(audio::Rms(std::vector<double>(s.begin() + long(i), s.begin() + long(i + window))));
  return out;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

std::vector<double> left_of(const std::vector<double>& stereo) {
  std::vector<double> l(stereo.size() / 2);
  for (size_t i = 0; i < l.size(); i++) l[i] = stereo[i * 2];
  return l;
}

constexpr uint32_t RATE = 49716;

class OplCoreProperty : public ::testing::TestWithParam<OplCore> {
protected:
  OplCoreDriver chip{GetParam(), RATE};
  void SetUp() override { chip.Run(OplInit()); }
  // Time in seconds until the windowed level has fallen by `drop_db` from
  // the first window.
  static double time_to_fall(const std::vector<double>& s, double drop_db) {
    const size_t w = RATE / 200;  // 5 ms
    const std::vector<double> r = window_rms(s, w);
    for (size_t i = 1; i < r.size(); i++)
      if (db(r[i] / r[0]) <= -drop_db) return double(i * w) / RATE;
    return 1e9;
  }
};

// Release rates 6 and 9: the time to fall 24 dB after the key-off. The
// integer chip models step the envelope by one unit (0.1875 dB) on 6 of 8
// counter steps at fraction 2 (key scale rate 2 of block 4), one counter
// step every 2^(12 - rate) samples; every core must agree within 20 %.
TEST_P(OplCoreProperty, ReleaseFallsAtTheRate) {
  for (const uint8_t rr : {6, 9}) {
    OplCoreDriver fresh(GetParam(), RATE);
    fresh.Run(OplInit());
    fresh.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
    fresh.Write(0x83, rr);  // carrier: sustain 0, release rr
    fresh.Render(RATE / 10);
    fresh.Run(OplKeyOff(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
    const double t = time_to_fall(left_of(fresh.Render(RATE * 3)), 24);
    const double per_sample = 6.0 / 8.0 / double(1 << (12 - rr));
    const double reference = 24 / 0.1875 / per_sample / RATE;
    EXPECT_NEAR(t, reference, reference * 0.2) << "release rate " << int(rr);
  }
}

// Decay to sustain level 4 (12 dB down) and hold there.
TEST_P(OplCoreProperty, DecayStopsAtTheSustainLevel) {
  chip.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip.Write(0x63, 0xf8);  // carrier: attack 15, decay 8
  chip.Write(0x83, 0x4f);  // sustain level 4
  chip.Write(0xb0, uint8_t((OPL_A4_BLOCK << 2) | (OPL_A4_FNUM >> 8)));
  chip.Write(0xb0, uint8_t(0x20 | (OPL_A4_BLOCK << 2) | (OPL_A4_FNUM >> 8)));
  const std::vector<double> s = left_of(chip.Render(RATE));
  const size_t w = RATE / 100;
  const std::vector<double> r = window_rms(s, w);
  const double held = db(r.back() / (4090 / std::sqrt(2.0)));
  EXPECT_NEAR(held, -12.0, 0.5);
  // It got there within the first half second and stays.
  EXPECT_NEAR(db(r[r.size() / 2] / r.back()), 0.0, 0.3);
}

// Frequency modulation: a modulator 12 dB down at the same multiplier swings
// the carrier's phase by about 2 pi; the harmonics that gives (second about
// 8.5 dB under the fundamental, third 1.5 dB over it) come out of every
// core alike.
TEST_P(OplCoreProperty, FrequencyModulationMakesTheSameHarmonics) {
  chip.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip.Write(0x40, 0x10);  // modulator at 12 dB down
  const std::vector<double> s = tail(left_of(chip.Render(RATE / 2)), RATE / 50);
  const double f = OplNoteFrequency(OPL_A4_FNUM, OPL_A4_BLOCK, OplCoreChipRate(GetParam()));
  const double h1 = tone_power(s, RATE, f);
  const double h2 = tone_power(s, RATE, 2 * f);
  const double h3 = tone_power(s, RATE, 3 * f);
  EXPECT_NEAR(10 * std::log10(h2 / h1), -8.5, 1.5);
  EXPECT_NEAR(10 * std::log10(h3 / h1), 1.5, 1.5);
}

// Feedback on an additive channel's first operator adds harmonics.
TEST_P(OplCoreProperty, FeedbackAddsHarmonics) {
  chip.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip.Write(0x40, 0x00);  // modulator heard
  chip.Write(0x43, 0x3f);  // carrier silent
  chip.Write(0xc0, 0x30 | 0x0a | 1);  // additive, feedback 5
  const std::vector<double> s = tail(left_of(chip.Render(RATE / 2)), RATE / 50);
  const double f = OplNoteFrequency(OPL_A4_FNUM, OPL_A4_BLOCK, OplCoreChipRate(GetParam()));
  const double h1 = tone_power(s, RATE, f);
  const double h2 = tone_power(s, RATE, 2 * f);
  EXPECT_NEAR(10 * std::log10(h2 / h1), -4.5, 1.5);
}

// Tremolo: the level swings by 4.8 dB (deep) or about 1 dB (shallow).
TEST_P(OplCoreProperty, TremoloSwingsTheLevel) {
  for (const bool deep : {true, false}) {
    OplCoreDriver fresh(GetParam(), RATE);
    fresh.Run(OplInit());
    fresh.Write(0xbd, deep ? 0x80 : 0x00);
    fresh.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
    fresh.Write(0x23, 0xa1);  // carrier: tremolo on
    // Windows of four whole periods of the note.
    const auto period = size_t(RATE / OplNoteFrequency(OPL_A4_FNUM, OPL_A4_BLOCK, OplCoreChipRate(GetParam())) + 0.5);
    const std::vector<double> r = window_rms(tail(left_of(fresh.Render(RATE)), RATE / 50), period * 4);
    const double swing = db(*std::max_element(r.begin(), r.end()) / *std::min_element(r.begin(), r.end()));
    EXPECT_NEAR(swing, deep ? 4.8 : 1.1, deep ? 0.6 : 0.5) << (deep ? "deep" : "shallow");
  }
}

// Vibrato: the pitch swings by 6-15 cents (deep) at about 6.1 Hz.
TEST_P(OplCoreProperty, VibratoSwingsThePitch) {
  chip.Write(0xbd, 0x40);
  chip.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip.Write(0x23, 0x61);  // carrier: vibrato on
  const std::vector<double> s = tail(left_of(chip.Render(RATE)), RATE / 50);
  const size_t w = RATE / 100;
  double lo = 1e9, hi = 0;
  for (size_t i = 0; i + w <= s.size(); i += w) {
    const double f = crossing_frequency(std::vector<double>(s.begin() + long(i), s.begin() + long(i + w)), RATE);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  const double cents = 1200 * std::log2(hi / lo) / 2;
  EXPECT_GT(cents, 6.0);
  EXPECT_LT(cents, 15.0);
}

// Rhythm mode: the bass drum is channel 6 played twice as loud.
TEST_P(OplCoreProperty, BassDrumIsChannelSixDoubled) {
  chip.Run(OplSineNote(6, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  const double plain = audio::Rms(tail(left_of(chip.Render(RATE / 4)), RATE / 50));
  OplCoreDriver drum(GetParam(), RATE);
  drum.Run(OplInit());
  OplProgram note = OplSineNote(6, 0, OPL_A4_FNUM, OPL_A4_BLOCK);
  note.back().val &= uint8_t(~0x20);  // no key-on from B6h
  drum.Run(note);
  drum.Write(0xbd, 0x30);
  const std::vector<double> s = tail(left_of(drum.Render(RATE / 4)), RATE / 50);
  EXPECT_NEAR(audio::Rms(s) / plain, 2.0, 0.1);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(s, RATE),
              OplNoteFrequency(OPL_A4_FNUM, OPL_A4_BLOCK, OplCoreChipRate(GetParam())), 1.5);
}

// The hi-hat, snare and cymbal make noise-like sound of some energy.
TEST_P(OplCoreProperty, RhythmInstrumentsSound) {
  for (const uint8_t bit : {0x01, 0x08, 0x02, 0x04}) {
    OplCoreDriver fresh(GetParam(), RATE);
    fresh.Run(OplInit());
    fresh.Run(OplSineNote(7, 0, 300, 5));
    fresh.Run(OplSineNote(8, 0, 500, 5));
    fresh.Run(OplKeyOff(7, 0, 300, 5));
    fresh.Run(OplKeyOff(8, 0, 500, 5));
    for (const uint16_t reg : {0x51, 0x52, 0x54, 0x55}) fresh.Write(reg, 0x00);  // all four at full level
    fresh.Write(0xbd, uint8_t(0x20 | bit));
    const double rms = audio::Rms(tail(left_of(fresh.Render(RATE / 4)), RATE / 50));
    EXPECT_GT(rms, 1000) << "rhythm bit " << int(bit);
    EXPECT_LT(rms, 12000) << "rhythm bit " << int(bit);
  }
}

INSTANTIATE_TEST_SUITE_P(AllCores, OplCoreProperty, ::testing::ValuesIn(ALL_OPL_CORES),
                         [](const auto& info) { return std::string(OplCoreName(info.param)); });

// OPL3 mode: panning, the second register set and four-operator pairs.
class Opl3CoreProperty : public ::testing::TestWithParam<OplCore> {
protected:
  OplCoreDriver chip{GetParam(), RATE};
  void SetUp() override {
    chip.Run(OplInit());
    chip.Write(0x105, 1);
  }
  std::pair<double, double> levels(uint32_t frames) {
    const std::vector<double> s = chip.Render(frames);
    std::vector<double> l, r;
    for (size_t i = RATE / 50; i < frames; i++) {
      l.push_back(s[i * 2]);
      r.push_back(s[i * 2 + 1]);
    }
    return {audio::Rms(l), audio::Rms(r)};
  }
};

TEST_P(Opl3CoreProperty, OutputEnablesPanEachChannel) {
  struct Case { uint8_t pan; bool left, right; };
  for (const Case c :
       {Case{0x10, true, false}, Case{0x20, false, true}, Case{0x30, true, true}, Case{0x00, false, false}}) {
    OplCoreDriver fresh(GetParam(), RATE);
    fresh.Run(OplInit());
    fresh.Write(0x105, 1);
    fresh.Run(OplSineNote(4, 1, OPL_A4_FNUM, OPL_A4_BLOCK));  // a channel of the second set
    fresh.Write(0x1c4, c.pan);
    const std::vector<double> s = fresh.Render(RATE / 4);
    std::vector<double> l, r;
    for (size_t i = RATE / 50; i < RATE / 4; i++) {
      l.push_back(s[i * 2]);
      r.push_back(s[i * 2 + 1]);
    }
    // A disabled side is silent, an enabled one at full level.
    EXPECT_NEAR(audio::Rms(l), c.left ? 2890 : 0, 60) << "pan " << int(c.pan);
    EXPECT_NEAR(audio::Rms(r), c.right ? 2890 : 0, 60) << "pan " << int(c.pan);
  }
}

// A four-operator FM-FM chain with only the last operator at level sounds
// that operator's sine, panned by one channel's enables: the first
// channel's in the fast and compatible models, the second channel's (whose
// accumulator the last operator feeds) in the YMF262.
TEST_P(Opl3CoreProperty, FourOperatorChainEndsInTheLastOperator) {
  chip.Write(0x104, 0x01);
  OplProgram a = OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK);
  OplProgram b = OplSineNote(3, 0, OPL_A4_FNUM, OPL_A4_BLOCK);
  // Operators 1-3 silent, operator 4 (channel 3's carrier) at full level.
  chip.Run(b);
  chip.Run(a);
  chip.Write(0x43, 0x3f);  // channel 0 carrier (operator 2) silent
  chip.Write(0x48, 0x3f);  // channel 3 modulator (operator 3) silent
  chip.Write(0xc0, 0x10);  // channel 0: FM, left only
  chip.Write(0xc3, 0x20);  // channel 3: FM (FM-FM pair), right only
  const auto [l, r] = levels(RATE / 4);
  const bool second = GetParam() == OplCore::YMF262;
  EXPECT_NEAR(second ? r : l, 4090 / std::sqrt(2.0), 200);
  EXPECT_LT(second ? l : r, 1.0);
}

// Connection 1 (channel 0 FM, channel 3 additive): the first half is heard
// through channel 0's enables... on the YMF262 through channel 3's too; the
// models differ, so only the sum of both sides is compared.
TEST_P(Opl3CoreProperty, FourOperatorPairKeysAllFourOperators) {
  chip.Write(0x104, 0x01);
  chip.Run(OplSineNote(3, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip.Run(OplKeyOff(3, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip.Write(0x48, 0x3f);
  chip.Write(0x4b, 0x00);
  chip.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip.Write(0x43, 0x3f);
  chip.Write(0xc3, 0x30);
  // Channel 0's key-on keys operator 4 (channel 3's carrier) too.
  const auto [l, r] = levels(RATE / 4);
  EXPECT_NEAR(l, 4090 / std::sqrt(2.0), 200);
  EXPECT_NEAR(r, 4090 / std::sqrt(2.0), 200);
}

INSTANTIATE_TEST_SUITE_P(Opl3Cores, Opl3CoreProperty,
                         ::testing::Values(OplCore::FAST_OPL3, OplCore::COMPAT_OPL3, OplCore::YMF262),
                         [](const auto& info) { return std::string(OplCoreName(info.param)); });

}  // namespace
