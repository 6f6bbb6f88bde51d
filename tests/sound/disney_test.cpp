// The printer-port DACs on fake time: the Disney FIFO started by six
// strobes with its status bits, Covox writes detected at their rate,
// stereo-on-1 latches, writes too far apart or all at once, the gap filler
// after a stream (a last byte of 0, a lone 0), requests larger than the
// buffers, the idle switch-off, and random port traffic.
#include "sound/disney.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "machine/inout.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/sound_board.h"

namespace {

constexpr double kRate = 44100.0;
constexpr uint8_t kSine[8] = {128, 199, 228, 199, 128, 57, 28, 57};

class Disney : public ::testing::Test {
protected:
  Disney() {
    sound.StartDisney();
    chan = MIXER_FindChannel("DISNEY");
  }
  void strobe(uint8_t v) {
    IO_WriteB(0x378, v);
    IO_WriteB(0x37a, 0x0c);
    IO_WriteB(0x37a, 0x04);
  }
  // Covox writes of the sine every `gap` ms (and the time the write
  // itself takes); returns the time from the first write to the last.
  double covox(int count, double gap) {
    const double from = sound.board.time.Now();
    for (int i = 0; i < count; i++) {
      IO_WriteB(0x378, kSine[written++ & 7]);
      if (i + 1 < count) sound.board.time.AdvanceMs(gap);
    }
    const double took = sound.board.time.Now() - from;
    sound.board.time.AdvanceMs(gap);
    return took;
  }
  // Runs `ms` of emulated time calling `step` (which moves time on) and
  // pulling a frame every 1000/60 ms, as the front end does; returns the
  // frames pulled.
  template <class Step>
  std::vector<int16_t> play_while(double ms, Step step) {
    std::vector<int16_t> out;
    const double end = sound.board.time.Now() + ms;
    double next_pull = sound.board.time.Now() + 1000.0 / 60.0;
    while (sound.board.time.Now() < end) {
      step();
      if (sound.board.time.Now() >= next_pull) {
        const std::vector<int16_t> part = sound.Pull(735);
        out.insert(out.end(), part.begin(), part.end());
        next_pull += 1000.0 / 60.0;
      }
    }
    return out;
  }
  // The rate the channel plays at, as the mixer steps it.
  Bitu step_for(double rate) const { return Bitu(rate * (1 << MIXER_SHIFT) / kRate); }
  uint8_t status() { return IO_ReadB(0x379); }

  int written = 0;
  SoundBoard sound;
  MixerChannel* chan = nullptr;
};

TEST_F(Disney, StatusBeforeAnyWrite) {
  ASSERT_NE(chan, nullptr);
  EXPECT_EQ(status(), 0x87);
  EXPECT_EQ(IO_ReadB(0x378), 0x00);
  EXPECT_EQ(IO_ReadB(0x37a), 0x00);
  EXPECT_FALSE(chan->enabled);
}

TEST_F(Disney, SixStrobesStartTheFifoAtSevenKilohertz) {
  for (int i = 1; i <= 5; i++) {
    strobe(0x80);
    EXPECT_FALSE(chan->enabled) << i;
    EXPECT_EQ(status(), 0x07);
  }
  strobe(0x80);
  EXPECT_TRUE(chan->enabled);
  EXPECT_EQ(chan->freq_add, step_for(7000));
  // The sixth strobe holds the first byte: full at 16.
  for (int i = 0; i < 14; i++) strobe(0x80);
  EXPECT_EQ(status(), 0x07);
  strobe(0x80);
  EXPECT_EQ(status(), 0x43);
  IO_WriteB(0x378, 0x00);
  EXPECT_EQ(status(), 0xc3) << "pin 9 looped back to pin 11";
}

TEST_F(Disney, TheFifoPlaysWhatIsStrobedInAtItsRate) {
  // A program feeding the FIFO whenever it is not full, polling every
  // 0.05 ms, for a second and a half.
  int fed = 0;
  const std::vector<int16_t> out = play_while(1500.0, [&] {
    while (!(status() & 0x40)) strobe(kSine[fed++ & 7]);
    sound.board.time.AdvanceMs(0.05);
  });
  EXPECT_NEAR(fed, 1.5 * 7000, 40);
  const std::vector<double> left = audio::Side(out, 0, 44100);
  const audio::Tone tone = audio::StrongestTone(left, kRate, 875.0, 0.01);
  EXPECT_NEAR(tone.freq, 875.0, 1.0);
  EXPECT_GT(tone.amplitude, 20000.0);
  EXPECT_LT(audio::LongestQuietRun(left, 1000.0), 10u) << "no gap";
}

TEST_F(Disney, CovoxWritesAreMeasuredAndPlayedAtTheirRate) {
  // Six writes to notice, then the gaps of 31 more are measured; the next
  // write decides.
  covox(5, 0.09);
  const double measured = covox(32, 0.09);
  EXPECT_FALSE(chan->enabled);
  covox(1, 0.09);
  EXPECT_TRUE(chan->enabled);
  const double rate = std::floor(31 / (measured / 1000));
  EXPECT_NEAR(double(chan->freq_add), double(step_for(rate)), 1.0) << rate;
  // 1.5 s of writes, heard at 1/8 of the rate.
  const std::vector<int16_t> out = play_while(1500.0, [&] { covox(1, 0.09); });
  const double freq = rate / 8;
  const std::vector<double> left = audio::Side(out, 0, 44100);
  EXPECT_NEAR(audio::StrongestTone(left, kRate, freq, 0.01).freq, freq, 1.0);
  EXPECT_LT(audio::LongestQuietRun(left, 1000.0), 10u) << "no gap";
  EXPECT_EQ(audio::Side(out, 1, 44100), left) << "mono";
}

TEST_F(Disney, StereoOnOneLatchesPlayBothSides) {
  // Left from bit 0, right from bit 1, a pair every 0.1 ms: the right side
  // a quarter of the sine's period behind.
  int i = 0;
  auto latch_pair = [&] {
    IO_WriteB(0x378, kSine[i & 7]);
    IO_WriteB(0x37a, 0x01);
    IO_WriteB(0x37a, 0x00);
    IO_WriteB(0x378, kSine[(i + 6) & 7]);
    IO_WriteB(0x37a, 0x02);
    IO_WriteB(0x37a, 0x00);
    i++;
    sound.board.time.AdvanceMs(0.1);
  };
  const double from = sound.board.time.Now();
  while (!chan->enabled && i < 200) latch_pair();
  ASSERT_TRUE(chan->enabled);
  // Both channels measured their pairs, the time of the writes included.
  const double rate = 1000.0 * i / (sound.board.time.Now() - from);
  EXPECT_NEAR(double(chan->freq_add), double(step_for(rate)), 3.0) << rate;
  const std::vector<int16_t> out = play_while(1000.0, latch_pair);
  const std::vector<double> left = audio::Side(out, 0, 22050), right = audio::Side(out, 1, 22050);
  EXPECT_NEAR(audio::StrongestTone(left, kRate, rate / 8).freq, rate / 8, 1.0);
  EXPECT_NEAR(audio::StrongestTone(right, kRate, rate / 8).freq, rate / 8, 1.0);
  EXPECT_NE(left, right);
}

TEST_F(Disney, WritesTooFarApartOrAllAtOnceFindNoRate) {
  covox(100, 2.5);
  EXPECT_FALSE(chan->enabled) << "gaps above 2 ms";
  EXPECT_EQ(status(), 0x07);
  sound.board.time.AdvanceMs(200.0);
  // All in the same moment: no time between them, no rate.
  covox(100, 0.0);
  EXPECT_FALSE(chan->enabled);
}

// The frames of out that hold value v on the left.
size_t frames_at(const std::vector<int16_t>& out, int16_t v) {
  size_t n = 0;
  for (size_t i = 0; i < out.size(); i += 2) n += out[i] == v;
  return n;
}

TEST_F(Disney, AnUnderrunHoldsTheLastLevelForTheRestOfItsRequest) {
  const struct {
    std::vector<uint8_t> tail;
    int16_t held;
  } cases[] = {
      {{200}, int16_t((200 - 128) * 256)},
      {{40, 0}, int16_t((40 - 128) * 256)},  // a last 0 gives way to the byte before
  };
  // Pulled frames run the mixer's prebuffer and block (about 50 ms)
  // behind; each wait stays below the 100 ms after which the device idles.
  for (auto const& c : cases) {
    covox(38, 0.09);
    ASSERT_TRUE(chan->enabled);
    sound.Play(1000.0 / 60.0 * 2);  // what was held plays out
    for (uint8_t b : c.tail) {
      IO_WriteB(0x378, b);
      sound.board.time.AdvanceMs(0.09);
    }
    const std::vector<int16_t> out = sound.Play(1000.0 / 60.0 * 5);
    // The millisecond the stream ran out in (11 samples, 44 frames) holds
    // the level; later ones fill with the middle level.
    EXPECT_GT(frames_at(out, c.held), 30u) << c.held;
    EXPECT_EQ(frames_at(out, -32768), 0u) << "the 0 byte is not played";
    EXPECT_EQ(out[out.size() - 2], 0);
    sound.Play(1000.0 / 60.0 * 4);
    ASSERT_FALSE(chan->enabled) << "idle, for the next case";
  }
}

TEST_F(Disney, ALoneZeroByteFillsWithTheMiddleLevel) {
  for (int i = 0; i < 6; i++) strobe(0x00);  // the sixth holds one byte of 0
  ASSERT_TRUE(chan->enabled);
  const std::vector<int16_t> out = sound.Play(1000.0 / 60.0 * 5);
  // Nothing before the 0: the middle level, not a byte from outside the
  // buffer.
  EXPECT_EQ(frames_at(out, 0), out.size() / 2);
}

TEST_F(Disney, RequestsLargerThanTheBuffersAreServedInParts) {
  covox(38, 0.01);  // about 100000 Hz
  ASSERT_TRUE(chan->enabled);
  EXPECT_GT(chan->freq_add, step_for(90000));
  // A fill of 300 frames asks for 680 samples at once.
  const Bitu target = chan->done + 300;
  chan->Mix(target);
  EXPECT_EQ(chan->done, target);
}

TEST_F(Disney, IdleAfterAHundredMilliseconds) {
  for (int i = 0; i < 6; i++) strobe(0x80);
  ASSERT_TRUE(chan->enabled);
  sound.Play(1000.0 / 60.0 * 4);
  EXPECT_TRUE(chan->enabled);
  sound.Play(1000.0 / 60.0 * 4);
  EXPECT_FALSE(chan->enabled);
  EXPECT_EQ(status(), 0x07) << "detection starts over";
  for (int i = 0; i < 5; i++) strobe(0x80);
  EXPECT_FALSE(chan->enabled);
  strobe(0x80);
  EXPECT_TRUE(chan->enabled);
}

TEST_F(Disney, RandomPortTrafficIsHarmless) {
  for (uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    auto next = [&rng] { return uint32_t(rng()); };
    for (int round = 0; round < 200; round++) {
      for (int i = 0; i < 200; i++) {
        const Bitu port = 0x378 + next() % 3;
        if (next() % 4 == 0) IO_ReadB(port);
        else IO_WriteB(port, uint8_t(next()));
        sound.board.time.AdvanceMs(double(next() % 40) * 0.005);
      }
      ASSERT_FALSE(sound.Play(1000.0 / 60.0).empty());
    }
  }
}

}  // namespace
