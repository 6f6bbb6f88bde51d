// The mixer: start-up figures, channel arithmetic, rate conversion by
// frequency and energy, the silence fade, the three pull paths, saturation,
// the channel list and the no-sound tick.
#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "support/audio_measure.h"
#include "support/sound_board.h"

namespace {

// ------------------------------------------------------- numeric figures

struct StartCase {
  const char* rate;
  const char* prebuffer;
  const char* blocksize;
  // In frames. The table's figures follow min_needed = rate x prebuffer / 1000, max_needed = 2 x
  // min_needed + 2 x blocksize and needed = min_needed + 1. For the first row that is 1102, 2204 +
  // 2048 = 4252 and 1103.
  Bitu min_needed, max_needed, needed;
  // Fixed point with 24 fraction bits: tick_add is the number of frames in a millisecond, (rate <<
  // 24) / 1000 rounded down, so 44100 Hz gives 44.1 x 2^24 = 739875225. The division is exact just
  // for multiples of 125, and those rows start the counter at 0.
  uint32_t tick_add, tick_counter;
  // The whole frames in tick_counter + tick_add. At 44100 Hz that is 1 + 44.1, so 45; at 48000 Hz
  // it is 0 + 48.
  Bitu first_tick_frames;
};

class MixerStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(MixerStart, Figures) {
  const StartCase& c = GetParam();
  std::string rate = std::string("mixer:rate=") + c.rate;
  std::string prebuffer = std::string("mixer:prebuffer=") + c.prebuffer;
  std::string blocksize = std::string("mixer:blocksize=") + c.blocksize;
  SoundBoard sound({rate.c_str(), prebuffer.c_str(), blocksize.c_str()});
  EXPECT_EQ(mixer.min_needed, c.min_needed);
  EXPECT_EQ(mixer.max_needed, c.max_needed);
  EXPECT_EQ(mixer.needed, c.needed);
  EXPECT_EQ(mixer.tick_add, c.tick_add);
  EXPECT_EQ(mixer.tick_counter, c.tick_counter);
  EXPECT_EQ(MIXER_RETRO_GetFrequency(), uint32_t(std::atoi(c.rate)));
  // One tick mixes up to the old needed and then raises needed, so done must equal the start value
  // and the gap between the two is the first tick's frames.
  sound.board.time.AdvanceMs(1.0);
  EXPECT_EQ(mixer.done, c.needed);
  EXPECT_EQ(mixer.needed - mixer.done, c.first_tick_frames);
  // The ring holds what the largest fill level allows plus a frame pull.
  EXPECT_LT(mixer.max_needed + mixer.freq / 10, MIXER_BUFSIZE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MixerStart,
    ::testing::Values(
        // The defaults: 44100 Hz is no multiple of 125, so the first tick
        // starts a whole frame ahead.
        StartCase{"44100", "25", "1024", 1102, 4252, 1103, 739875225, 1u << 24, 45},
        StartCase{"48000", "25", "1024", 1200, 4448, 1201, 805306368, 0, 48},
        StartCase{"22050", "0", "256", 0, 512, 1, 369937612, 1u << 24, 23},
        StartCase{"8000", "25", "512", 200, 1424, 201, 134217728, 0, 8},
        // The largest fill the settings allow.
        StartCase{"49716", "100", "8192", 4971, 26326, 4972, 834096070, 1u << 24, 50}));

// A multiplier is volume x scale x master x 8192, cut to an integer. With volume 1, scale 1.5 and
// master 0.5 the left side gets 6144, while the right, whose master stays at 1, gets 12288.
struct VolumeCase {
  float left, right, scale, master_left;
  int32_t volmul_left, volmul_right;
};

class MixerVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(MixerVolume, Multipliers) {
  const VolumeCase& c = GetParam();
  SoundBoard sound;
  // Written straight into the field, which recomputes nothing, so it has to come before the
  // SetScale and SetVolume calls that work out the multipliers.
  mixer.mastervol[0] = c.master_left;
  MixerChannel* chan = MIXER_AddChannel([](Bitu) {}, 44100, "T");
  chan->SetScale(c.scale);
  chan->SetVolume(c.left, c.right);
  EXPECT_EQ(chan->volmul[0], c.volmul_left);
  EXPECT_EQ(chan->volmul[1], c.volmul_right);
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++. The cases built
// from these expect a clamp to the int32 limits, and 0 for NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, MixerVolume,
    ::testing::Values(VolumeCase{1.0f, 1.0f, 1.0f, 1.0f, 8192, 8192},
                      VolumeCase{0.5f, 0.25f, 1.0f, 1.0f, 4096, 2048},
                      VolumeCase{1.0f, 1.0f, 1.5f, 0.5f, 6144, 12288},
                      // Truncation toward zero.
                      VolumeCase{0.33333f, -0.33333f, 1.0f, 1.0f, 2730, -2730},
                      // Any volume the MIXER program takes stays defined.
                      VolumeCase{1e10f, -1e10f, 1.0f, 1.0f, INT32_MAX, INT32_MIN},
                      VolumeCase{kInf, kNaN, 1.0f, 1.0f, INT32_MAX, 0},
                      VolumeCase{1.0f, 1.0f, 1.0f, kNaN, 0, 8192}));

// freq_add is the input samples consumed per output frame, with 16384 for one whole sample: 8000
// Hz into 44100 Hz gives 8000 x 16384 / 44100 = 2972. Interpolation is off just when the two rates
// are equal.
struct FreqCase {
  Bitu rate;
  Bitu freq_add;
  bool interpolate;
};

class MixerFreq : public ::testing::TestWithParam<FreqCase> {};

TEST_P(MixerFreq, Steps) {
  SoundBoard sound;
  MixerChannel* chan = MIXER_AddChannel([](Bitu) {}, GetParam().rate, "T");
  EXPECT_EQ(chan->freq_add, GetParam().freq_add);
  EXPECT_EQ(chan->interpolate, GetParam().interpolate);
}

INSTANTIATE_TEST_SUITE_P(Table, MixerFreq,
                         ::testing::Values(FreqCase{44100, 16384, false}, FreqCase{22050, 8192, true},
                                           FreqCase{49716, 18470, true}, FreqCase{8000, 2972, true},
                                           FreqCase{88200, 32768, true}));

// ------------------------------------------------------------ one channel

// A channel whose handler plays from a prepared script of calls.
struct Scripted {
  // Everything here is static because a channel handler is a plain function with no pointer to
  // carry its own state. That makes it shared between tests, so each one has to start from
  // reset().
  static inline std::vector<int16_t> samples;  // mono input, consumed as asked
  static inline size_t next = 0;
  static inline std::vector<Bitu> asked;
  static inline MixerChannel* chan = nullptr;
  static void handler(Bitu len) {
    asked.push_back(len);
    size_t n = len;
    if (next + n > samples.size()) n = samples.size() - next;
    // Once the script is used up the handler still has to fill the request, so it fades to silence
    // instead of returning with nothing added.
    if (n == 0) {
      chan->AddSilence();
      return;
    }
    chan->AddSamples_m16(n, samples.data() + next);
    next += n;
  }
  static void reset(MixerChannel* c) {
    samples.clear();
    next = 0;
    asked.clear();
    chan = c;
  }
};

class MixerChannelTest : public ::testing::Test {
protected:
  // The channel is not enabled yet, so no handler call can come before reset() has stored the
  // channel pointer.
  void SetUp() override {
    chan = MIXER_AddChannel(Scripted::handler, 44100, "TEST");
    Scripted::reset(chan);
  }
  void TearDown() override { Scripted::reset(nullptr); }
  // Reads the ring n frames after the read position, with the mask wrapping the index. At full
  // volume an entry is the sample times 8192.
  int32_t frame(Bitu n, int side = 0) const { return mixer.work[(mixer.pos + n) & MIXER_BUFMASK][side]; }
  SoundBoard sound;
  MixerChannel* chan = nullptr;
};

TEST_F(MixerChannelTest, AtTheMixerRateTheFirstFrameComesBeforeAnyInput) {
  chan->Enable(true);
  const int16_t none[1] = {0};
  chan->prevSample[0] = 100;
  // A new frame is written from prevSample first, and input is read after that. With no input the
  // call therefore still yields one frame, then stops at the point where it needs a sample.
  chan->AddSamples_m16(0, none);
  EXPECT_EQ(chan->done, 1u) << "a frame from prevSample, then the call needs input and ends";
  EXPECT_EQ(frame(0), 100 * 8192);
  const int16_t three[3] = {1, 2, 3};
  // Before each frame nextSample moves to prevSample and an input element moves to nextSample, so
  // the frames are 0, 1 and 2. The 3 waits in nextSample for the next call.
  chan->AddSamples_m16(3, three);
  EXPECT_EQ(chan->done, 4u);
  EXPECT_EQ(frame(1), 0) << "nextSample became prevSample: the first element lags one frame";
  EXPECT_EQ(frame(2), 1 * 8192);
  EXPECT_EQ(frame(3), 2 * 8192);
}

TEST_F(MixerChannelTest, AskedCountsRoundUp) {
  chan->SetFreq(22050);
  Scripted::samples.assign(100, 0);
  chan->Enable(true);
  chan->Mix(45);
  ASSERT_FALSE(Scripted::asked.empty());
  EXPECT_EQ(Scripted::asked[0], 23u) << "45 frames at half the rate: 22.5 samples, rounded up";
}

TEST_F(MixerChannelTest, SilenceFadesTheLastLevelBySteps) {
  chan->Enable(true);
  chan->prevSample[0] = 1000;
  chan->nextSample[0] = 1000;
  chan->done = 0;
  chan->needed = 300;
  chan->AddSilence();
  EXPECT_EQ(chan->done, 300u);
  // The level falls by 4 a frame from 1000, so frame 249 holds 4 and frame 250 is the first at 0.
  for (Bitu n = 0; n < 251; n++) ASSERT_EQ(frame(n), int32_t(1000 - 4 * n) * 8192) << "frame " << n;
  EXPECT_EQ(frame(250), 0);
  EXPECT_EQ(frame(299), 0);
  EXPECT_EQ(chan->prevSample[0], 0);
  // 16384 is one whole input step, so the next AddSamples call reads a new sample before it writes
  // a frame.
  EXPECT_EQ(chan->freq_counter, 16384u);
}

TEST_F(MixerChannelTest, SilenceStepsWithinFourOfZeroToZero) {
  chan->Enable(true);
  chan->prevSample[0] = -10;
  chan->needed = 5;
  chan->AddSilence();
  EXPECT_EQ(frame(0), -10 * 8192);
  EXPECT_EQ(frame(1), -6 * 8192);
  EXPECT_EQ(frame(2), -2 * 8192);
  EXPECT_EQ(frame(3), 0);
}

TEST_F(MixerChannelTest, StereoSilenceKeepsBothSides) {
  chan->Enable(true);
  const int16_t pair[4] = {100, -200, 300, -400};
  // Three frames come out: two from the zero start levels and one from the first pair. The second
  // pair waits in nextSample, and the fade starts from 100 and -200, not from 300 and -400.
  chan->AddSamples_s16(2, pair);
  const Bitu at = chan->done;
  chan->needed = at + 2;
  chan->AddSilence();
  // The last frame written came from the older of the two pairs.
  EXPECT_EQ(frame(at, 0), 100 * 8192);
  EXPECT_EQ(frame(at, 1), -200 * 8192);
  // The fade moves toward zero from either sign, so -200 becomes -196 while the left side would
  // fall.
  EXPECT_EQ(frame(at + 1, 1), -196 * 8192);
}

TEST_F(MixerChannelTest, AHandlerThatAddsNothingGetsSilence) {
  chan->handler = [](Bitu) {};
  chan->Enable(true);
  chan->Mix(100);  // would loop for ever
  EXPECT_EQ(chan->done, 100u);
}

TEST_F(MixerChannelTest, StretchedSamplesCoverExactlyTheFramesNeeded) {
  chan->Enable(true);
  chan->needed = 8;
  const int16_t data[4] = {0, 800, 1600, 2400};
  chan->AddStretched(4, data);
  EXPECT_EQ(chan->done, 8u);
  // Each input spans two frames; a frame lies between the element left
  // behind and the one under the pointer (the older level is 0).
  const int32_t want[8] = {0, 0, 0, 400, 800, 1200, 1600, 2000};
  // Four inputs over eight frames is half an input per frame. Frame 5 is midway between 800 and
  // 1600, so 1200, and frame 7 is midway between 1600 and 2400, so 2000; 2400 itself is not
  // reached.
  for (Bitu n = 0; n < 8; n++) EXPECT_EQ(frame(n) / 8192, want[n]) << "frame " << n;
  chan->AddStretched(4, data);  // nothing needed: dropped
  EXPECT_EQ(chan->done, 8u);
}

TEST_F(MixerChannelTest, EnableCatchesTheChannelUpWithTheMixer) {
  // A channel enabled late has to start where the mixer already stands, or its samples would be
  // mixed into frames that are already complete. The leftover step of 7 is dropped as well.
  mixer.done = 500;
  chan->freq_counter = 7;
  chan->Enable(true);
  EXPECT_EQ(chan->done, 500u);
  EXPECT_EQ(chan->freq_counter, 0u);
  chan->Enable(false);
  chan->done = 10;
  chan->Enable(false);  // no change: nothing happens
  EXPECT_EQ(chan->done, 10u);
}

TEST_F(MixerChannelTest, ThirtyTwoBitSamplesDoNotOverflowTheInterpolation) {
  chan->SetFreq(22050);
  // 8192 x 1/8192 makes the multiplier 1, so the ring holds the sample values themselves and
  // full-range 32-bit input is not scaled past int32.
  chan->SetVolume(1.0f / 8192.0f, 1.0f / 8192.0f);  // volmul 1
  chan->Enable(true);
  // At half the rate every second frame is a midpoint, and the last one written lies between these
  // two values. Their difference is about -2^32, which does not fit in 32 bits.
  const int32_t data[2] = {INT32_MAX, INT32_MIN};
  chan->AddSamples_m32(2, data);
  EXPECT_GT(chan->done, 2u);
  // Halfway between the two extremes lies near 0, not a wrapped value.
  EXPECT_NEAR(double(frame(chan->done - 1)), 0.0, 2.0);
}

TEST_F(MixerChannelTest, FillUpFollowsTheTimeWithinTheMillisecond) {
  Scripted::samples.assign(10000, 0);
  chan->Enable(true);
  // needed is 1103 until the first tick, so halfway through that millisecond FillUp should have
  // brought the channel to about 551 frames.
  sound.board.time.AdvanceMs(0.5);  // inside the first millisecond
  chan->FillUp();
  EXPECT_NEAR(double(chan->done), 0.5 * 1103, 2.0);
}

// ------------------------------------------------------- rate conversion

// A 1 kHz sine made at 22050 Hz, heard at 44100 Hz.
TEST(MixerConversion, HalfRateSineKeepsItsFrequencyAndEnergy) {
  SoundBoard sound;
  static MixerChannel* chan;
  static size_t phase;
  phase = 0;
  chan = MIXER_AddChannel(
      [](Bitu len) {
        // The buffer has to hold the largest request. The first fill of 1103 frames asks for about
        // 552 samples at half the rate, well inside 4096.
        int16_t buf[4096];
        for (Bitu i = 0; i < len; i++, phase++) buf[i] = int16_t(std::lround(10000.0 * std::sin(2 * M_PI * 1000.0 * double(phase) / 22050.0)));
        chan->AddSamples_m16(len, buf);
      },
      22050, "SINE");
  chan->SetVolume(0.5f, 1.0f);
  chan->Enable(true);
  sound.Play(1000.0);  // the prebuffer fills
  const std::vector<int16_t> out = sound.Play(500.0);
  EXPECT_EQ(sound.short_pulls, 0u);
  const std::vector<double> left = audio::Side(out, 0);
  const std::vector<double> right = audio::Side(out, 1);
  EXPECT_NEAR(audio::ZeroCrossingFrequency(right, 44100), 1000.0, 0.5);
  const audio::Tone tone = audio::StrongestTone(right, 44100, 1000.0);
  EXPECT_NEAR(tone.freq, 1000.0, 0.5);
  EXPECT_NEAR(tone.amplitude, 10000.0, 200.0);
  EXPECT_NEAR(audio::StrongestTone(left, 44100, 1000.0).amplitude, 5000.0, 100.0);
  EXPECT_NEAR(audio::Rms(right), 10000.0 / std::sqrt(2.0), 150.0);
  // Raising the rate from 22050 Hz mirrors the tone at 22050 - 1000 = 21050 Hz. Interpolation has
  // to keep that image low.
  EXPECT_LT(audio::ToneAmplitude(right, 44100, 21050.0), 300.0) << "little image above the input's band";
}

// ------------------------------------------------------------- the pull

class MixerPull : public ::testing::Test {
protected:
  // Puts `frames` ready frames of value v (in output units) in the ring.
  void ready(Bitu frames, int32_t v = 0) {
    // Starts at the current read position, so it also works after an earlier pull in the same
    // test. Just the left side is filled, and needed stands 45 frames ahead, as after a tick.
    for (Bitu n = 0; n < frames; n++) mixer.work[(mixer.pos + n) & MIXER_BUFMASK][0] = v * 8192;
    mixer.done = frames;
    mixer.needed = frames + 45;
  }
  SoundBoard sound;
};

TEST_F(MixerPull, BetweenPrebufferAndTheLimitFramesCopyOneToOne) {
  for (Bitu n = 0; n < 3000; n++) mixer.work[n][0] = int32_t(n) * 8192;
  // A pull of 735 frames is a sixtieth of a second at 44100 Hz. What is left over is compared with
  // min_needed, 1102, and an excess up to a quarter of it, 275, keeps the nominal tick.
  mixer.done = 735 + 1102 + 200;  // excess 200 <= 1102 / 4
  mixer.needed = mixer.done + 45;
  const std::vector<int16_t> out = sound.Pull(735);
  for (int n = 0; n < 735; n++) ASSERT_EQ(out[size_t(n) * 2], n);
  EXPECT_EQ(mixer.pos, 735u);
  EXPECT_EQ(mixer.done, 1102u + 200);
  EXPECT_EQ(mixer.tick_add, 739875225u) << "nominal";
  EXPECT_EQ(mixer.work[0][0], 0) << "read entries are cleared";
}

TEST_F(MixerPull, ALargeExcessSlowsTheTicks) {
  ready(735 + 1102 + 1000);
  sound.Pull(735);
  // An excess of 1000 is divided by 5, giving 43900 frames a second; the smaller excess of 400
  // below is divided by 8, giving 44050. The tick therefore slows more sharply the fuller the ring
  // is.
  EXPECT_EQ(mixer.tick_add, uint32_t((uint64_t(44100 - 1000 / 5) << 24) / 1000));
  ready(735 + 1102 + 400);
  sound.Pull(735);
  EXPECT_EQ(mixer.tick_add, uint32_t((uint64_t(44100 - 400 / 8) << 24) / 1000));
}

TEST_F(MixerPull, BelowThePrebufferTheTicksSpeedUp) {
  ready(735 + 100);
  sound.Pull(735);
  // diff = max(min_needed, needed - need) - left = 1102 - 100.
  EXPECT_EQ(mixer.tick_add, uint32_t((uint64_t(44100 + 3 * 1002) << 24) / 1000));
  EXPECT_EQ(mixer.done, 100u);
}

TEST_F(MixerPull, ShortByLittleStretchesWhatThereIs) {
  // The tolerance 735 / 128 is 5, so 730 frames are the fewest that still get stretched over 735.
  // All of them are consumed, and the whole prebuffer of 1102 is added to the rate.
  ready(730, 1000);  // 5 short, within 735 / 128
  const std::vector<int16_t> out = sound.Pull(735);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[734 * 2], 1000);
  EXPECT_EQ(mixer.done, 0u);
  EXPECT_EQ(mixer.pos, 730u);
  EXPECT_EQ(mixer.tick_add, uint32_t((uint64_t(44100 + 1102) << 24) / 1000));
}

TEST_F(MixerPull, ShortByMoreLeavesEverything) {
  ready(700, 1000);
  std::vector<int16_t> out(735 * 2, 77);
  // Called directly so that the filler value 77 shows whether anything was written. 35 frames
  // short is beyond the tolerance, and consuming nothing lets the ring go on filling.
  MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(out.data()), 735 * 4);
  EXPECT_EQ(out[0], 77) << "nothing written";
  EXPECT_EQ(mixer.done, 700u);
  EXPECT_EQ(mixer.pos, 0u);
  MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(out.data()), 3);  // no whole frame
  EXPECT_EQ(mixer.done, 700u);
}

TEST_F(MixerPull, AnOverflowCompressesAllButTwiceThePrebuffer) {
  // 5000 is above max_needed, 4252. The pull keeps 2204 frames and squeezes the other 2796 into
  // 735 output frames.
  ready(5000, 1000);
  sound.Pull(735);
  EXPECT_EQ(mixer.done, 2u * 1102);
  EXPECT_EQ(mixer.pos, 5000u - 2 * 1102);
  EXPECT_EQ(mixer.tick_add, uint32_t((uint64_t(44100 - 1102 / 5) << 24) / 1000));
  EXPECT_EQ(mixer.work[0][0], 0);
  EXPECT_EQ(mixer.work[5000 - 2 * 1102][0], 1000 * 8192) << "the kept frames stay";
}

TEST_F(MixerPull, ChannelsLoseWhatThePullConsumed) {
  MixerChannel* a = MIXER_AddChannel([](Bitu) {}, 44100, "A");
  MixerChannel* b = MIXER_AddChannel([](Bitu) {}, 44100, "B");
  a->done = 2000;
  b->done = 100;
  ready(1900);
  sound.Pull(735);
  EXPECT_EQ(a->done, 2000u - 735);
  // The count is unsigned, so a channel with less than the 735 frames taken has to stop at 0; a
  // plain subtraction from 100 would wrap to a huge number.
  EXPECT_EQ(b->done, 0u);
}

TEST_F(MixerPull, FastForwardShortfallTakesFewerFramesAndKeepsTheRate) {
  VORLEN_UnlockSpeed(true);
  ready(735 + 100);
  sound.Pull(735);
  // left' = 1 + 2 * (1102 - 100) / 1102 = 2.
  EXPECT_EQ(mixer.done, 100u + 2);
  EXPECT_EQ(mixer.tick_add, 739875225u);
  VORLEN_UnlockSpeed(false);
}

TEST(MixerOutput, SumsSaturateAtTheSixteenBitRange) {
  SoundBoard sound;
  for (int32_t v : {40000, -40000, 32767, -32768}) {
    // The entry is set at mixer.pos because each pull moves the read position on by a frame.
    mixer.work[mixer.pos][0] = v * 8192;
    mixer.work[mixer.pos][1] = -v * 8192;
    mixer.done = 1;
    mixer.needed = 46;
    const std::vector<int16_t> out = sound.Pull(1);
    EXPECT_EQ(out[0], v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    // Negating -32768 gives 32768, which is outside the range too, so that case checks the upper
    // limit on the right side.
    EXPECT_EQ(out[1], int16_t(std::clamp(-v, -32768, 32767)));
  }
}

TEST(MixerOutput, TwoLoudChannelsSaturateTogether) {
  SoundBoard sound;
  static MixerChannel* chans[2];
  for (int i = 0; i < 2; i++) {
    chans[i] = MIXER_AddChannel(
        i ? +[](Bitu len) {
          std::vector<int16_t> buf(len, 30000);
          chans[1]->AddSamples_m16(len, buf.data());
        }
          : +[](Bitu len) {
              std::vector<int16_t> buf(len, 30000);
              chans[0]->AddSamples_m16(len, buf.data());
            },
        44100, i ? "B" : "A");
    chans[i]->Enable(true);
  }
  const std::vector<int16_t> out = sound.Play(100.0);
  // Guards the index below. Both channels give 30000, and their sum of 60000 has to clip instead
  // of wrapping to a negative value.
  ASSERT_GT(out.size(), 1000u);
  EXPECT_EQ(out[1000], 32767);
}

// --------------------------------------------------------- channel list

TEST(MixerChannels, NamesMatchWithoutCaseAndTheNewestWins) {
  SoundBoard sound;
  MixerChannel* first = MIXER_AddChannel([](Bitu) {}, 44100, "Sb");
  MixerChannel* second = MIXER_AddChannel([](Bitu) {}, 44100, "SB");
  EXPECT_EQ(MIXER_FindChannel("sb"), second);
  // Removing the newer channel uncovers the older one of the same name, so the two are separate
  // list entries.
  MIXER_DelChannel(second);
  EXPECT_EQ(MIXER_FindChannel("SB"), first);
  MixerChannel stray{};
  MIXER_DelChannel(&stray);  // not listed: nothing
  EXPECT_EQ(MIXER_FindChannel("sB"), first);
  EXPECT_EQ(MIXER_FindChannel("FM"), nullptr);
}

TEST(MixerChannels, AnObjectOwnsItsChannel) {
  SoundBoard sound;
  {
    MixerObject object;
    MixerChannel* chan = object.Install([](Bitu) {}, 22050, "spkr");
    EXPECT_EQ(MIXER_FindChannel("SPKR"), chan);
    EXPECT_FALSE(chan->enabled);
    EXPECT_EQ(chan->volmul[0], 8192);
    // An object holds one channel at a time, and a second Install ends the emulation instead of
    // replacing the first.
    EXPECT_THROW(object.Install([](Bitu) {}, 22050, "OTHER"), EmulationEnded);
  }
  EXPECT_EQ(MIXER_FindChannel("SPKR"), nullptr);
  MixerObject named;
  EXPECT_THROW(named.Install([](Bitu) {}, 22050, "a name of thirty-two characters!"), EmulationEnded);
  // The refused name above has 32 characters and this one 31, the longest accepted. The same
  // object can be used again, so the failed call left no channel behind in it.
  EXPECT_NO_THROW(named.Install([](Bitu) {}, 22050, "thirty-one characters are fine."));
}

TEST(MixerTick, NoSoundModeEmulatesButKeepsNothing) {
  SoundBoard sound({"mixer:nosound=true"});
  static int calls;
  calls = 0;
  static MixerChannel* chan;
  chan = MIXER_AddChannel(
      [](Bitu len) {
        calls++;
        std::vector<int16_t> buf(len, 1000);
        chan->AddSamples_m16(len, buf.data());
      },
      44100, "N");
  chan->Enable(true);
  sound.board.time.AdvanceMs(20.0);
  // Twenty milliseconds bring about one handler call each. Handlers have to go on running without
  // sound, while done staying at 0 shows that their frames are dropped.
  EXPECT_GT(calls, 15);
  EXPECT_EQ(mixer.done, 0u);
  std::vector<int16_t> out(735 * 2, 5);
  MIXER_CallBack(nullptr, reinterpret_cast<uint8_t*>(out.data()), 735 * 4);
  EXPECT_EQ(out[0], 5) << "the pull returns at once";
}

TEST(MixerTick, FastForwardKeepsTheNominalStep) {
  SoundBoard sound;
  // A value no start-up could give, so the check below proves that the tick itself put the nominal
  // step back.
  mixer.tick_add = 1;
  VORLEN_UnlockSpeed(true);
  sound.board.time.AdvanceMs(1.0);
  VORLEN_UnlockSpeed(false);
  EXPECT_EQ(mixer.tick_add, 739875225u);
}

// Ten minutes of emulated time at 60 frames a second: every pull finds its
// frames, the fill level stays near the prebuffer.
TEST(MixerTick, TenMinutesOfFramesNeverRunShort) {
  SoundBoard sound;
  Bitu lowest = ~Bitu(0), highest = 0;
  for (int frame = 0; frame < 36000; frame++) {
    sound.board.time.AdvanceMs(1000.0 / 60.0);
    // Measured just before the pull, when the ring is fullest. A step of 1000/60 ms covers 16 or
    // 17 ticks, about 706 or 750 frames against the 735 taken, and the prebuffer evens that out.
    lowest = std::min(lowest, mixer.done);
    highest = std::max(highest, mixer.done);
    sound.Pull(735);
  }
  EXPECT_EQ(sound.short_pulls, 0u);
  EXPECT_GE(lowest, 735u);
  EXPECT_LT(highest, mixer.max_needed);
}

}  // namespace
