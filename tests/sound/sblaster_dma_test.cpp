// Sound Blaster DMA playback on a programmed DMA channel: ADPCM decoding
// vectors, one interrupt per block, auto-init until DAh, masking, silent
// transfers with the speaker off, kept stereo samples, 16-bit transfers and
// what reaches the mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "machine/inout.h"
#include "machine/mem.h"
#include "sound/mixer.h"
#include "sound/sblaster_card.h"
#include "support/audio_measure.h"
#include "support/sb_card.h"

namespace {

// ------------------------------------------------------------ ADPCM

struct AdpcmCase {
  int bits;  // 2, 3 (the 3-value format) or 4
  uint8_t reference;
  Bitu scale;
  std::vector<uint8_t> codes;
  std::vector<uint8_t> samples;
  Bitu final_scale;
};

class SbAdpcm : public ::testing::TestWithParam<AdpcmCase> {};

TEST_P(SbAdpcm, Decodes) {
  const AdpcmCase& c = GetParam();
  uint8_t ref = c.reference;
  Bitu scale = c.scale;
  std::vector<uint8_t> got;
  for (uint8_t code : c.codes) {
    if (c.bits == 2) got.push_back(decode_ADPCM_2_sample(code, ref, scale));
    if (c.bits == 3) got.push_back(decode_ADPCM_3_sample(code, ref, scale));
    if (c.bits == 4) got.push_back(decode_ADPCM_4_sample(code, ref, scale));
  }
  EXPECT_EQ(got, c.samples);
  EXPECT_EQ(scale, c.final_scale);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, SbAdpcm,
    ::testing::Values(
        // Steps grow with the scale, and shrink again.
        AdpcmCase{2, 0x80, 0, {1, 1, 3, 2, 0}, {0x81, 0x84, 0x7e, 0x7a, 0x7c}, 4},
        // The reference stops at 0 and 255; the index at the table's end.
        AdpcmCase{2, 0xfe, 20, {1, 3}, {0xff, 0xcf}, 20},
        AdpcmCase{2, 0x02, 20, {3, 3}, {0x00, 0x00}, 20},
        AdpcmCase{3, 0x80, 0, {3, 7, 4, 6}, {0x83, 0x7c, 0x7a, 0x75}, 8},
        AdpcmCase{3, 0x80, 36, {0, 3}, {0x7b, 0x5f}, 36},
        AdpcmCase{4, 0x80, 0, {7, 7, 0, 15, 8}, {0x87, 0x96, 0x98, 0x89, 0x87}, 16},
        AdpcmCase{4, 0x10, 48, {15, 15, 7}, {0x00, 0x00, 0x3c}, 48},
        // A scale past the table takes its last row.
        AdpcmCase{4, 0x80, 200, {1}, {0x44}, 200}));

// ------------------------------------------------------- DMA transfers

class SbDma : public ::testing::Test {
protected:
  // The mixer's first tick fills the prebuffer at once; transfers start
  // after it, in step with emulated time.
  explicit SbDma(const char* type = "sb16") : card(type) {
    card.reset();
    card.sound.board.time.AdvanceMs(2.0);
  }
  void fill(uint32_t addr, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; i++) phys_writeb(PhysAddr(addr + i), v);
  }
  SbCard card;
};

TEST_F(SbDma, ASingleCycleBlockEndsWithOneInterrupt) {
  fill(0x10000, 0x1000, 0x80);
  card.program_dma(1, 0x10000, 0x0fff, false);
  card.command({0x40, 211});  // 1000000 / 45 = 22222 Hz
  const double start = card.sound.board.time.Now();
  card.command({0x14, 0xff, 0x0f});
  EXPECT_EQ(sb.mode, MODE_DMA);
  EXPECT_EQ(card.run_counting_irqs(300.0), 1);
  // The last 3 ms go in one pull.
  EXPECT_NEAR(card.irq_times[0] - start, 0x1000 * 1000.0 / 22222.0 - 1.5, 2.0) << "when the block has played";
  EXPECT_EQ(sb.mode, MODE_NONE);
  EXPECT_EQ(sb.dma.left, 0u);
}

TEST_F(SbDma, AutoInitRepeatsUntilExitAutoInit) {
  card.program_dma(1, 0x10000, 0x1fff, true);
  card.command({0x40, 211, 0x48, 0xff, 0x07, 0x1c});
  // 800h bytes at 22222 Hz: 92.16 ms a block.
  EXPECT_EQ(card.run_counting_irqs(400.0), 4);
  card.command({0xda});
  EXPECT_EQ(card.run_counting_irqs(300.0), 1) << "the running block ends, then nothing";
  EXPECT_EQ(sb.mode, MODE_NONE);
}

TEST_F(SbDma, TheLengthOf91hComesFrom48h) {
  card.program_dma(1, 0x10000, 0xffff, false);
  card.command({0x40, 211, 0x48, 0xff, 0x0f, 0x91});
  EXPECT_EQ(sb.dma.left, 0x1000u);
  card.run_counting_irqs(300.0);
  EXPECT_EQ(GetDMAChannel(1)->currcnt, 0xffff - 0x1000) << "1000h bytes moved";
}

TEST_F(SbDma, MaskingCatchesUpButNeverEndsTheBlock) {
  card.program_dma(1, 0x10000, 0xffff, false);
  card.command({0x40, 211, 0x14, 0xff, 0x0f});
  card.run_counting_irqs(20.0);
  const Bitu left = sb.dma.left;
  card.sound.board.time.AdvanceMs(0.9);
  IO_WriteB(0x0a, 4 | 1);  // mask channel 1
  EXPECT_EQ(sb.mode, MODE_DMA_MASKED);
  EXPECT_LE(left - sb.dma.left, sb.dma.min);
  const Bitu masked_left = sb.dma.left;
  EXPECT_EQ(card.run_counting_irqs(300.0), 0);
  EXPECT_EQ(sb.dma.left, masked_left) << "nothing read while masked";
  IO_WriteB(0x0a, 1);
  EXPECT_EQ(sb.mode, MODE_DMA);
  EXPECT_EQ(card.run_counting_irqs(300.0), 1);
}

TEST_F(SbDma, PauseAndContinue) {
  card.program_dma(1, 0x10000, 0xffff, false);
  card.command({0x40, 211, 0x14, 0xff, 0x0f});
  card.run_counting_irqs(20.0);
  card.command({0xd0});
  const Bitu left = sb.dma.left;
  EXPECT_EQ(card.run_counting_irqs(300.0), 0);
  EXPECT_EQ(sb.dma.left, left);
  card.command({0xd4});
  EXPECT_EQ(sb.mode, MODE_DMA);
  EXPECT_EQ(card.run_counting_irqs(300.0), 1);
}

TEST_F(SbDma, SixteenBitOverTheEightBitChannelCountsWholeSamples) {
  card.program_dma(1, 0x10000, 0xffff, false);
  IO_WriteB(0x224, 0x81);
  IO_WriteB(0x225, 0x02);  // 8-bit channel 1, no 16-bit channel
  card.command({0xb0, 0x10, 0xff, 0x07});  // 16-bit signed mono, 800h samples
  EXPECT_EQ(sb.dma.mode, DSP_DMA_16_ALIASED);
  EXPECT_EQ(sb.dma.left, 0x1000u) << "the length counts bytes";
  const Bitu before = sb.dma.left;
  GenerateDMASound(5);
  EXPECT_EQ(before - sb.dma.left, 4u) << "an odd byte is left out of the count";
  EXPECT_EQ(GetDMAChannel(1)->currcnt, 0xffff - 5);
}

TEST_F(SbDma, StereoPullsKeepTheOddSample) {
  IO_WriteB(0x224, 0x0e);
  IO_WriteB(0x225, 0x02);  // stereo on: not an SB16 command, but the switch works
  for (uint32_t i = 0; i < 16; i++) phys_writeb(0x10000 + i, uint8_t(0x80 + i));
  card.program_dma(1, 0x10000, 0xffff, false);
  card.command({0x14, 0xff, 0x0f});
  ASSERT_TRUE(sb.dma.stereo);
  sb.mode = MODE_DMA_MASKED;  // no pulls of the mixer's own in between
  GenerateDMASound(3);
  EXPECT_EQ(sb.dma.remain_size, 1u);
  EXPECT_EQ(sb.dma.buf.b8[0], 0x82) << "the third sample waits for its pair";
  GenerateDMASound(3);
  EXPECT_EQ(sb.dma.remain_size, 0u);
}

TEST_F(SbDma, FourBitAdpcmTakesItsReferenceByte) {
  // Reference 80h, then bytes of the codes 7 and 7: 87h, 96h per byte's
  // first two samples as the vectors above.
  phys_writeb(0x10000, 0x80);
  for (uint32_t i = 1; i < 0x100; i++) phys_writeb(0x10000 + i, 0x00);
  phys_writeb(0x10001, 0x77);
  card.program_dma(1, 0x10000, 0xffff, false);
  sb.mode = MODE_NONE;
  card.command({0x75, 0xff, 0x00});  // 100h bytes with reference
  sb.mode = MODE_DMA_MASKED;
  const Bitu done = sb.chan->done;
  GenerateDMASound(9);
  // 77h: 87h, 96h; then codes of 0: +2, +1, and the scale is back at 0.
  EXPECT_EQ(sb.adpcm.reference, 0x99);
  EXPECT_EQ(sb.adpcm.stepsize, 0u);
  EXPECT_FALSE(sb.adpcm.haveref);
  EXPECT_EQ(sb.dma.left, 0x100u - 9);
  EXPECT_GT(sb.chan->done, done);
}

// With the speaker off an SB Pro still moves the data and interrupts on
// time, silently.
class SbDmaPro : public SbDma {
protected:
  SbDmaPro() : SbDma("sbpro2") {}
};

// Each ADPCM format by DMA: one interrupt when its block has played, the
// byte count divided by its bytes a second.
struct AdpcmBlockCase {
  uint8_t command;
  double samples_per_byte;
};

class SbAdpcmBlock : public SbDma, public ::testing::WithParamInterface<AdpcmBlockCase> {};

TEST_P(SbAdpcmBlock, OneInterruptWhenItHasPlayed) {
  fill(0x10000, 0x200, 0x5a);
  card.program_dma(1, 0x10000, 0xffff, false);
  card.command({0x40, 211});
  const double start = card.sound.board.time.Now();
  card.command({GetParam().command, 0xff, 0x01});  // 200h bytes
  EXPECT_EQ(card.run_counting_irqs(200.0), 1);
  const double want = 0x200 * GetParam().samples_per_byte * 1000.0 / 22222.0;
  EXPECT_NEAR(card.irq_times[0] - start, want, 3.5);
  EXPECT_EQ(GetDMAChannel(1)->currcnt, 0xffff - 0x200);
  EXPECT_EQ(sb.mode, MODE_NONE);
}

INSTANTIATE_TEST_SUITE_P(Formats, SbAdpcmBlock,
                         ::testing::Values(AdpcmBlockCase{0x16, 4.0}, AdpcmBlockCase{0x17, 4.0},
                                           AdpcmBlockCase{0x76, 16384.0 / 5461.0}, AdpcmBlockCase{0x77, 16384.0 / 5461.0},
                                           AdpcmBlockCase{0x74, 2.0}, AdpcmBlockCase{0x75, 2.0}));

// A rate of 1 MHz (time constant 255) makes 3 ms of stereo data larger than
// the sample buffer; the silent transfer still moves it in buffer loads.
TEST_F(SbDmaPro, TheHighestRateStaysInsideTheBuffer) {
  IO_WriteB(0x224, 0x0e);
  IO_WriteB(0x225, 0x02);
  card.program_dma(1, 0x10000, 0xffff, false);
  card.command({0x40, 255, 0x14, 0xff, 0xff});
  EXPECT_GT(sb.dma.min, DMA_BUFSIZE);
  EXPECT_EQ(card.run_counting_irqs(100.0), 1) << "64 KB at 2 MB a second";
  EXPECT_EQ(GetDMAChannel(1)->currcnt, 0xffff);
}


TEST_F(SbDmaPro, SpeakerOffPlaysSilentlyOnTime) {
  fill(0x10000, 0x800, 0xff);
  card.program_dma(1, 0x10000, 0x07ff, false);
  const double start = card.sound.board.time.Now();
  card.command({0x40, 211, 0x14, 0xff, 0x07});
  EXPECT_FALSE(sb.chan->enabled);
  EXPECT_EQ(card.run_counting_irqs(200.0), 1);
  EXPECT_NEAR(card.irq_times[0] - start, 0x800 * 1000.0 / 22222.0, 0.2);
  const std::vector<int16_t> out = card.sound.Pull(735);
  EXPECT_EQ(audio::Rms(audio::Side(out, 0)), 0.0);
}

TEST_F(SbDmaPro, TheStereoSwitchHalvesTheChannelRate) {
  card.program_dma(1, 0x10000, 0xffff, false);
  card.command({0xd1, 0x40, 211, 0x14, 0xff, 0x0f});
  const Bitu mul = sb.dma.mul;
  const Bitu freq_add = sb.chan->freq_add;
  IO_WriteB(0x224, 0x0e);
  IO_WriteB(0x225, 0x02);
  EXPECT_EQ(sb.dma.mul, mul * 2);
  EXPECT_EQ(sb.chan->freq_add, freq_add / 2);
  EXPECT_EQ(sb.dma.rate, 22222u * 2);
  IO_WriteB(0x225, 0x00);
  EXPECT_EQ(sb.dma.mul, mul);
}

// A 1 kHz sine, 16-bit signed stereo at 44100 Hz, auto-init on channel 5:
// what the mixer hands the host, with one interrupt per block.
TEST_F(SbDma, SixteenBitStereoSineReachesTheMixer) {
  const int frames = 441;  // ten periods
  for (int f = 0; f < frames; f++) {
    const int16_t v = int16_t(std::lround(12000.0 * std::sin(2 * M_PI * f / 44.1)));
    phys_writew(PhysAddr(0x20000 + f * 4), uint16_t(v));
    phys_writew(PhysAddr(0x20000 + f * 4 + 2), uint16_t(-v));
  }
  card.program_dma(5, 0x20000, frames * 2 - 1, true);
  // 41h rate, then B6h: 16-bit auto-init, mode 30h (signed stereo), length
  // in samples less one.
  const uint16_t length = uint16_t(frames * 2 - 1);
  card.command({0x41, 0xac, 0x44, 0xb6, 0x30, uint8_t(length), uint8_t(length >> 8)});
  std::vector<int16_t> out;
  int irqs = 0;
  for (int frame = 0; frame < 90; frame++) {  // 1.5 s
    irqs += card.run_counting_irqs(1000.0 / 60.0, 1000.0 / 60.0 / 8);
    std::vector<int16_t> part = card.sound.Pull(735);
    out.insert(out.end(), part.begin(), part.end());
  }
  EXPECT_EQ(card.sound.short_pulls, 0u);
  EXPECT_NEAR(double(irqs), 1500.0 / 10.0, 3.0) << "a block is 10 ms";
  const std::vector<double> left = audio::Side(out, 0, 44100);
  const std::vector<double> right = audio::Side(out, 1, 44100);
  const audio::Tone tone = audio::StrongestTone(left, 44100, 1000.0);
  EXPECT_NEAR(tone.freq, 1000.0, 1.0);
  EXPECT_NEAR(tone.amplitude, 12000.0, 150.0);
  EXPECT_NEAR(audio::StrongestTone(right, 44100, 1000.0).amplitude, 12000.0, 150.0);
  EXPECT_NEAR(audio::Rms(left), 12000.0 / std::sqrt(2.0), 150.0);
}

// Ten minutes of the same at 60 frames a second: every frame finds its
// samples, the block interrupts keep to emulated time, and the tone at the
// end is the tone at the start, without a click on the way.
TEST_F(SbDma, TenMinutesOfPlaybackNeitherDriftNorClick) {
  const int frames = 441;
  for (int f = 0; f < frames; f++) {
    const int16_t v = int16_t(std::lround(12000.0 * std::sin(2 * M_PI * f / 44.1)));
    phys_writew(PhysAddr(0x20000 + f * 4), uint16_t(v));
    phys_writew(PhysAddr(0x20000 + f * 4 + 2), uint16_t(v));
  }
  card.program_dma(5, 0x20000, frames * 2 - 1, true);
  const uint16_t length = uint16_t(frames * 2 - 1);
  card.command({0x41, 0xac, 0x44, 0xb6, 0x30, uint8_t(length), uint8_t(length >> 8)});
  const double start = card.sound.board.time.Now();
  std::vector<int16_t> last;
  double worst_residual = 0;
  int irqs = 0;
  for (int frame = 0; frame < 36000; frame++) {
    // Frames at fixed emulated times, as the frame event pulls them.
    const double until = start + (frame + 1) * 1000.0 / 60.0;
    irqs += card.run_counting_irqs(until - card.sound.board.time.Now(), 1000.0 / 60.0 / 4);
    card.irq_times.clear();
    std::vector<int16_t> part = card.sound.Pull(735);
    if (frame >= 60) worst_residual = std::max(worst_residual, audio::MaxSineResidual(audio::Side(part, 0), 44100, 1000.0));
    if (frame >= 36000 - 60) last.insert(last.end(), part.begin(), part.end());
  }
  EXPECT_EQ(card.sound.short_pulls, 0u);
  EXPECT_NEAR(double(irqs), (card.sound.board.time.Now() - start) / 10.0, 2.0) << "a block every 10 ms";
  EXPECT_LT(worst_residual, 100.0) << "no click at any frame boundary";
  const audio::Tone tone = audio::StrongestTone(audio::Side(last, 0), 44100, 1000.0);
  EXPECT_NEAR(tone.freq, 1000.0, 0.1);
  EXPECT_NEAR(tone.amplitude, 12000.0, 100.0);
  EXPECT_GE(mixer.done, mixer.min_needed);
  EXPECT_LT(mixer.done, mixer.max_needed);
}

}  // namespace
