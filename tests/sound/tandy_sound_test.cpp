// Tandy sound. The SN76496 family rendered directly: every variant against
// a plain cycle-by-cycle model of the chip, tone pitches, a period of 0,
// the NCR 8496's ignored data bytes, white and periodic noise. The module
// on fake time: where it is built and what it claims, the chip channel's
// idle switch-off and large requests, the DAC's registers, its DMA
// playback with the end interrupt, and its top rate.
#include "sound/tandy_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "machine/dma.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "sound/mixer.h"
#include "sound/sn76496.h"
#include "support/audio_measure.h"
#include "support/sb_card.h"

namespace {

constexpr uint32_t kClock = 3579545;
constexpr int kRate = 44100;

// A chip of any variant with the plain model beside it: the rendering
// loop as the chip is described, one cycle at a time.
template <class Chip>
class Modelled : public Chip {
public:
  // The chip's state is inherited, so render() and model() advance the same counters. Comparing
  // them takes two instances fed the same writes.
  Modelled() : Chip(kClock) {}
  std::vector<int16_t> render(int n) {
    std::vector<int16_t> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    int16_t* out[2] = {l.data(), r.data()};
    this->sound_stream_update(nullptr, nullptr, out, n);
    // Only the left buffer is returned, the side whose stereo mask bits model() tests.
    return l;
  }
  std::vector<int16_t> model(int n) {
    std::vector<int16_t> out;
    for (int s = 0; s < n; s++) {
      // Each pass is one chip cycle adding m_ratio. A sample is due once the counter reaches 1 <<
      // 30, so a sample can span several cycles but takes at least one.
      do {
        if (this->m_current_clock > 0) {
          this->m_current_clock--;
        } else {
          // The divider counts down to 0 inclusive, hence the - 1: with a divider of 8 it reloads
          // to 7 and the counters below tick once in 8 cycles.
          this->m_current_clock = this->m_clock_divider - 1;
          if (this->m_cycles_to_ready > 0) this->m_cycles_to_ready--;
          for (int i = 0; i < 3; i++) {
            // The output flips every m_period ticks, so a full wave lasts two periods. Testing <=
            // 0 after the decrement makes a stored period of 0 or 1 flip on every tick.
            if (--this->m_count[i] <= 0) {
              this->m_output[i] ^= 1;
              this->m_count[i] = this->m_period[i];
            }
          }
          if (--this->m_count[3] <= 0) {
            const bool tap1 = (this->m_RNG & this->m_whitenoise_tap1) != 0;
            // The second tap takes part only in white noise (bit 2 of register 6), and the NCR
            // style inverts it. In periodic mode it is false, so the first tap alone is fed back
            // and the pattern repeats.
            const bool tap2 =
                ((this->m_RNG & this->m_whitenoise_tap2) != (this->m_ncr_style_psg ? this->m_whitenoise_tap2 : 0)) &&
                (this->m_register[6] & 4);
            this->m_RNG = tap1 != tap2 ? (this->m_RNG >> 1) | this->m_feedback_mask : this->m_RNG >> 1;
            this->m_output[3] = this->m_RNG & 1;
            this->m_count[3] = this->m_period[3];
          }
        }
        this->m_ratio_counter += this->m_ratio;
      } while (this->m_ratio_counter < (int64_t(1) << 30));
      int32_t sum = 0;
      // A channel adds its volume or nothing, so the sum swings from 0 to one side only, and
      // m_negate picks which side.
      for (int i = 0; i < 4; i++)
        if (this->m_output[i] && (!this->m_stereo || (this->m_stereo_mask & (0x10 << i)))) sum += this->m_volume[i];
      out.push_back(int16_t(this->m_negate ? -sum : sum));
      // Subtracting instead of clearing carries the fraction of a cycle into the next sample, and
      // over to the next call.
      this->m_ratio_counter -= int64_t(1) << 30;
    }
    return out;
  }
};

// Random writes into two chips of a variant, one rendered, one modelled.
template <class Chip>
void CompareWithTheModel() {
  Modelled<Chip> a, b;
  for (auto* chip : {&a, &b}) {
    chip->device_start();
    chip->convert_samplerate(kRate);
  }
  // The fixed seed repeats the same writes on every run, so the round number in a failure message
  // is enough to reproduce it.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    for (int w = 0; w < 3; w++) {
      uint8_t v = uint8_t(rng());
      // Bit 7 makes the first byte of each round select a register. The other two may be data for
      // it or select another.
      if (w == 0) v |= 0x80;
      // Short periods now and then, so channels toggle many times a sample.
      if (round % 5 == 0 && !(v & 0x80)) v &= 0x01;
      a.write(v);
      b.write(v);
    }
    // Uneven lengths from 1 to 300 samples end the calls at arbitrary points of the divider and
    // ratio counters, so state lost between calls shows up as a mismatch.
    const int n = 1 + int(rng() % 300);
    ASSERT_EQ(a.render(n), b.model(n)) << "round " << round;
  }
}

TEST(Sn76496, EveryVariantRendersAsTheCycleModel) {
  // A failed ASSERT_EQ leaves only the helper it is in, so the variants after a failing one are
  // still compared.
  CompareWithTheModel<sn76496_device>();
  CompareWithTheModel<u8106_device>();
  CompareWithTheModel<y2404_device>();
  CompareWithTheModel<sn76489_device>();
  CompareWithTheModel<sn76489a_device>();
  CompareWithTheModel<sn76494_device>();
  CompareWithTheModel<sn94624_device>();
  CompareWithTheModel<ncr8496_device>();
  CompareWithTheModel<pssj3_device>();
  CompareWithTheModel<gamegear_device>();
  CompareWithTheModel<segapsg_device>();
}

// Starts the chip and plays channel 0 at full volume, returning the left side. The 10-bit period
// is split over two bytes: 112 (0x70) goes out as 0x80 with low bits 0, then 0x07.
template <class Chip>
std::vector<double> tone(Chip& chip, int period, int n) {
  chip.device_start();
  chip.convert_samplerate(kRate);
  chip.write(uint8_t(0x80 | (period & 0x0f)));
  chip.write(uint8_t((period >> 4) & 0x3f));
  chip.write(0x90);
  std::vector<int16_t> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
  int16_t* out[2] = {l.data(), r.data()};
  chip.sound_stream_update(nullptr, nullptr, out, n);
  return std::vector<double>(l.begin(), l.end());
}

TEST(Sn76496, TonesOfBothTandyChipsAtClockOver32Periods) {
  // At clock / 32 / period these are about 999, 440, 2797 and, for 0, 109 Hz.
  for (int period : {112, 254, 40, 0}) {
    sn76496_device pcjr(kClock);
    ncr8496_device tandy(kClock);
    // A period of 0 counts as 1024 on both.
    const double freq = double(kClock) / 32 / (period ? period : 1024);
    for (const std::vector<double>& out : {tone(pcjr, period, kRate), tone(tandy, period, kRate)}) {
      // StrongestTone searches only near the frequency it is given, so the zero crossings give a
      // second reading that does not depend on the expected value.
      EXPECT_NEAR(audio::ZeroCrossingFrequency(out, kRate), freq, freq * 0.002) << period;
      EXPECT_NEAR(audio::StrongestTone(out, kRate, freq).freq, freq, freq * 0.002) << period;
    }
  }
  // Full volume: 0 to 8191 on the PCjr's chip, 0 to -8191 on the NCR.
  sn76496_device pcjr(kClock);
  ncr8496_device tandy(kClock);
  const std::vector<double> p = tone(pcjr, 112, 1000), t = tone(tandy, 112, 1000);
  EXPECT_EQ(*std::max_element(p.begin(), p.end()), 8191);
  EXPECT_EQ(*std::min_element(t.begin(), t.end()), -8191);
}

TEST(Sn76496, AVolumeDataByteCountsOnlyOffTheNcr) {
  sn76496_device pcjr(kClock);
  ncr8496_device tandy(kClock);
  // Both chips get identical bytes through the base class, so a difference in the peaks comes from
  // how each decodes the last one.
  for (sn76496_base_device* chip : std::initializer_list<sn76496_base_device*>{&pcjr, &tandy}) {
    chip->device_start();
    chip->convert_samplerate(kRate);
    chip->write(0x80 | 0x0f);
    chip->write(0x07);  // period 127
    chip->write(0x9f);  // volume latch: off
    chip->write(0x00);  // a data byte: full volume, on the SN76496 only
  }
  auto peak = [](sn76496_base_device& chip) {
    std::vector<int16_t> l(4410), r(4410);
    int16_t* out[2] = {l.data(), r.data()};
    chip.sound_stream_update(nullptr, nullptr, out, 4410);
    int m = 0;
    // The absolute value lets the NCR's negative output count as sound too.
    for (int16_t v : l) m = std::max(m, std::abs(int(v)));
    return m;
  };
  EXPECT_EQ(peak(pcjr), 8191);
  EXPECT_EQ(peak(tandy), 0);
}

TEST(Sn76496, WhiteAndPeriodicNoise) {
  ncr8496_device tandy(kClock);
  tandy.device_start();
  tandy.convert_samplerate(kRate);
  tandy.write(0xe4);  // white, shift at clock / 16 / 32
  tandy.write(0xf0);
  std::vector<int16_t> l(kRate), r(kRate);
  int16_t* out[2] = {l.data(), r.data()};
  tandy.sound_stream_update(nullptr, nullptr, out, kRate);
  const std::vector<double> white(l.begin(), l.end());
  // Random bits: about half the time on, and a change every other shift.
  double on = 0;
  // The NCR's output is 0 or negative, so any sample other than 0 counts as on.
  for (double v : white) on += v != 0;
  EXPECT_NEAR(on / kRate, 0.5, 0.05);
  const double shifts = double(kClock) / 16 / 32;
  // Half of the 6991 shifts a second change the bit and two changes make one cycle, which gives
  // shifts / 4, about 1748 Hz.
  EXPECT_NEAR(audio::ZeroCrossingFrequency(white, kRate), shifts / 4, shifts * 0.05);
  // Periodic: one bit around a 15-step register, a pulse every 15 shifts.
  tandy.write(0xe0);
  tandy.sound_stream_update(nullptr, nullptr, out, kRate);
  const std::vector<double> periodic(l.begin(), l.end());
  // 6991 / 15 is about 466 Hz.
  EXPECT_NEAR(audio::StrongestTone(periodic, kRate, shifts / 15).freq, shifts / 15, 1.0);
}

// ------------------------------------------------------------------ module

struct MachineFirst {
  // Works only through its side effect: as a member or local declared ahead of the card, it sets
  // the global machine type before the card is constructed.
  explicit MachineFirst(MachineType type) { machine = type; }
};

class TandyModule : public ::testing::Test {
protected:
  explicit TandyModule(MachineType type = MCH_TANDY, std::vector<std::string> more = {})
      : first(type), card("none", with_tandy(std::move(more))) {
    // Set once more after the card is built, so StartTandy() sees the requested type whatever the
    // card's construction left in the global.
    machine = type;
    card.sound.StartTandy();
  }
  static std::vector<std::string> with_tandy(std::vector<std::string> more) {
    // The default goes in front, so that a "speaker:tandy=" entry passed in more comes after it
    // and takes effect.
    more.insert(more.begin(), "speaker:tandy=auto");
    return more;
  }
  // The body runs before the members are destroyed, so the card is torn down with the machine
  // already back at MCH_VGA.
  ~TandyModule() override { machine = MCH_VGA; }

  // Must stay declared before card: members are initialised in declaration order, whatever the
  // order of the initialiser list.
  MachineFirst first;
  SbCard card;
};

TEST_F(TandyModule, OnTheTandyBothChannelsAndTheDac) {
  EXPECT_NE(MIXER_FindChannel("TANDY"), nullptr);
  EXPECT_NE(MIXER_FindChannel("TANDYDAC"), nullptr);
  EXPECT_EQ(mem_readb(0x4d4), 0xff) << "asks the BIOS for its DAC services";
  Bitu base = 0, irq = 0, dma = 0;
  EXPECT_TRUE(TS_Get_Address(base, irq, dma));
  EXPECT_EQ(base, 0xc4u);
  EXPECT_EQ(irq, 7u);
  EXPECT_EQ(dma, 1u);
  IO_WriteB(0xc7, 0xe5);
  EXPECT_EQ(IO_ReadB(0xc7), 0xe5);
  IO_WriteB(0xc6, 0x12);
  EXPECT_EQ(IO_ReadB(0xc6), 0x12);
  IO_WriteB(0xc4, 0xff);
  // Bits 3 and 7 do not read back: 0xff returns as 0x77.
  EXPECT_EQ(IO_ReadB(0xc4), 0x77);
  EXPECT_EQ(IO_ReadB(0xc5), 0xff);
  MixerChannel* dac = MIXER_FindChannel("TANDYDAC");
  EXPECT_FLOAT_EQ(dac->volmain[0], 1.0f) << "amplitude 7 of 7";
  // The divisor is the low nibble of C7h above C6h: 0xe5 and 0x12 give 0x512 (1298), a rate of
  // 2757 Hz after integer division. The top three bits of 0xe5 are the amplitude, 7.
  EXPECT_EQ(dac->freq_add, (Bitu(kClock / 0x512) << MIXER_SHIFT) / 44100);
}

TEST_F(TandyModule, TheChipChannelPlaysAndIdlesAfterFiveSeconds) {
  MixerChannel* chan = MIXER_FindChannel("TANDY");
  EXPECT_FALSE(chan->enabled);
  // Period 112 at full volume on channel 0; the channel is switched on by port writes alone.
  for (uint8_t v : {0x80, 0x07, 0x90}) IO_WriteB(0xc0, v);
  EXPECT_TRUE(chan->enabled);
  card.sound.Play(1000.0);
  const std::vector<int16_t> out = card.sound.Play(500.0);
  const double freq = double(kClock) / 32 / 112;
  EXPECT_NEAR(audio::StrongestTone(audio::Side(out, 0), kRate, freq).freq, freq, 0.5);
  // A request larger than the work buffer is served in parts.
  const Bitu target = chan->done + 3000;
  chan->Mix(target);
  EXPECT_EQ(chan->done, target);
  // With the 1000 and 500 ms above, this makes 5.5 s since the last write to the chip, past the
  // idle limit. Any new write wakes the channel, even the volume-off byte below.
  card.sound.Play(4000.0);
  EXPECT_FALSE(chan->enabled);
  IO_WriteB(0xc1, 0x9f);
  EXPECT_TRUE(chan->enabled);
}

TEST_F(TandyModule, DacPlaysByDmaAndInterruptsAtTheEnd) {
  // 2000 bytes of a 1001 Hz sine at 8008 Hz (divisor 447), amplitude 7/7.
  constexpr uint8_t sine[8] = {128, 199, 228, 199, 128, 57, 28, 57};
  for (int i = 0; i < 2000; i++) phys_writeb(PhysAddr(0x20000 + i), sine[i & 7]);
  // The count is one less than the length, as the DMA controller expects: 1999 for 2000 bytes.
  card.program_dma(1, 0x20000, 1999, false);
  IO_WriteB(0xc4, 0x03);
  // The divisor 447 is 0x1bf: 0xbf goes here and the 1 into the low nibble of C7h. Both are set
  // before the write of 0x0f to C4h starts the transfer.
  IO_WriteB(0xc6, 447 & 0xff);
  IO_WriteB(0xc7, 0xe0 | (447 >> 8));
  IO_WriteB(0xc4, 0x0f);  // by DMA
  EXPECT_FALSE(PicProbe_Raised(7));
  const std::vector<int16_t> out = card.sound.Play(400.0);
  EXPECT_TRUE(PicProbe_Raised(7));
  const std::vector<double> left = audio::Side(out, 0);
  const audio::Swings swings = audio::CountSwings(left, 5000.0);
  // 2000 bytes are 250 cycles or 500 half waves, with 499 changes of side between them.
  EXPECT_NEAR(double(swings.count), 2 * 250 - 1, 2.0);
  // Drops 441 samples, 10 ms, at each end so that the start and stop do not blur the measurement.
  const std::vector<double> body(left.begin() + long(swings.span.first + 441),
                                 left.begin() + long(swings.span.last - 441));
  const double freq = double(kClock) / 447 / 8;
  EXPECT_NEAR(audio::StrongestTone(body, kRate, freq).freq, freq, 1.0);
  // A source sample lasts about 5.5 output samples, so an ordinary pass through the middle value
  // stays under 12.
  EXPECT_LT(audio::LongestQuietRun(body, 5000.0), 12u) << "no gap";
  // After the end the last sample holds.
  EXPECT_EQ(out[out.size() - 2], (57 - 128) * 256);
}

TEST_F(TandyModule, TheTopRateReadsItsDmaInParts) {
  // Divisor 1: 3.58 MHz, 3580 bytes a millisecond, 64 KB in 18 ms (once
  // the mixer's prebuffer is full).
  card.sound.Play(1000.0);
  for (int i = 0; i < 0x10000; i++) phys_writeb(PhysAddr(0x30000 + i), uint8_t(i));
  card.program_dma(1, 0x30000, 0xffff, false);
  IO_WriteB(0xc4, 0x03);
  IO_WriteB(0xc6, 1);
  IO_WriteB(0xc7, 0xe0);
  IO_WriteB(0xc4, 0x0f);
  // One frame takes about 59,660 bytes, short of 65,536; the second passes the end, so the
  // interrupt must come between the two checks.
  card.sound.Play(1000.0 / 60.0);
  EXPECT_FALSE(PicProbe_Raised(7));
  card.sound.Play(1000.0 / 60.0);
  EXPECT_TRUE(PicProbe_Raised(7));
  EXPECT_EQ(GetDMAChannel(1)->currcnt, 0xffff);
}

class TandyOnVga : public TandyModule {
protected:
  TandyOnVga() : TandyModule(MCH_VGA) {}
};

TEST_F(TandyOnVga, AutoBuildsNothing) {
  EXPECT_EQ(MIXER_FindChannel("TANDY"), nullptr);
  EXPECT_EQ(mem_readb(0x4d4), 0x00);
  // Preset to 1 so that the zero sum below proves the failing call cleared all three.
  Bitu base = 1, irq = 1, dma = 1;
  EXPECT_FALSE(TS_Get_Address(base, irq, dma));
  EXPECT_EQ(base + irq + dma, 0u);
  EXPECT_TRUE(SecondDMAControllerAvailable());
}

class TandyOnVgaSwitchedOn : public TandyModule {
protected:
  TandyOnVgaSwitchedOn() : TandyModule(MCH_VGA, {"speaker:tandy=on"}) {}
};

TEST_F(TandyOnVgaSwitchedOn, TheHighPortsAndNoSecondDmaController) {
  EXPECT_NE(MIXER_FindChannel("TANDY"), nullptr);
  // On an AT the second DMA controller sits at C0h and up, the same ports the Tandy devices use,
  // so only one of them can be there.
  EXPECT_FALSE(SecondDMAControllerAvailable());
  MixerChannel* chan = MIXER_FindChannel("TANDY");
  IO_WriteB(0x1e0, 0x9f);
  EXPECT_TRUE(chan->enabled);
  IO_WriteB(0x1e7, 0xe5);
  // Written at 1E7h and read at C7h: both port ranges reach the same DAC register.
  EXPECT_EQ(IO_ReadB(0xc7), 0xe5);
}

TEST(TandyWithSoundBlaster, TheDacIsLeftToTheSoundBlaster) {
  MachineFirst tandy(MCH_TANDY);
  SbCard card("sb2", {"speaker:tandy=auto"});
  // Same order as in the TandyModule fixture: type, card, type again, then the Tandy module.
  machine = MCH_TANDY;
  card.sound.StartTandy();
  EXPECT_NE(MIXER_FindChannel("TANDY"), nullptr);
  EXPECT_EQ(MIXER_FindChannel("TANDYDAC"), nullptr);
  EXPECT_EQ(IO_ReadB(0xc7), 0xff) << "the DAC ports are not claimed";
  Bitu base = 0, irq = 0, dma = 0;
  EXPECT_FALSE(TS_Get_Address(base, irq, dma));
  EXPECT_EQ(mem_readb(0x4d4), 0xff);
  machine = MCH_VGA;
}

TEST_F(TandyModule, RandomPortTrafficIsHarmless) {
  for (int i = 0; i < 0x10000; i += 16) phys_writeb(PhysAddr(0x40000 + i), uint8_t(i));
  for (uint32_t seed = 1; seed <= 3; seed++) {
    // The card is not rebuilt between seeds, so each sequence starts from the state the previous
    // one left.
    std::mt19937 rng(seed);
    auto next = [&rng] { return uint32_t(rng()); };
    for (int round = 0; round < 150; round++) {
      for (int i = 0; i < 30; i++) {
        const Bitu port = 0xc0 + next() % 8;
        if (next() % 4 == 0) IO_ReadB(port);
        else IO_WriteB(port, uint8_t(next()));
      }
      // About one round in five reprograms the channel, possibly in mid-transfer. The 16-bit count
      // keeps the transfer within the 64 KB prepared above.
      if (next() % 5 == 0) card.program_dma(1, 0x40000, uint16_t(next()), next() % 2);
      ASSERT_FALSE(card.sound.Play(1000.0 / 60.0 * double(1 + next() % 2)).empty());
    }
  }
}

}  // namespace
