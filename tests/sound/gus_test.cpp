// The Gravis UltraSound on fake time, through its ports: environment lines,
// memory poke and peek, the reset steps and the voice count's rate, voices
// heard through the mixer at their frequency, pan and volume (8- and 16-bit,
// loops, bidirectional loops with their interrupts, volume ramps on the
// card's curve), the timers at their rate, DMA in both directions with the
// sign inversion, and the guest-controlled addresses that must stay inside
// the 1 MB (loop wraps, DMA near the top, ramp wraps, 32 voices at full
// volume).
#include "sound/gus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/vorlen.h"
#include "shell/autoexec.h"
#include "sound/mixer.h"
#include "support/audio_measure.h"
#include "support/sb_card.h"

namespace {

constexpr Bitu kBase = 0x240;
constexpr double kRate = 44100.0;

// The card's volume curve and pan attenuations, as the card documents them.
int32_t volume(int32_t level) {
  level = std::clamp(level, 0, 4095);
  return int32_t(8192.0 / std::pow(1.002709201, 4095 - level));
}
constexpr int32_t kPan[16] = {4193280, 512084, 381012, 304340, 249940, 207744, 173268, 144118,
                              118868,  96596,  76672,  58649,  42196,  27060,  13046,  0};
// The output amplitude of a full-scale (x 256) 8-bit sample of amplitude a
// at a level and pan, left (side 0) or right.
double amplitude(double a, int32_t level, int pan, int side) {
  const int32_t attenuation = side == 0 ? kPan[15 - pan] : kPan[pan];
  return a * 256 * volume(std::max(0, (level << 10) - attenuation) >> 10) / 16384.0;
}

// The machine type is read as the DMA controllers and the card start.
struct VgaMachine {
  explicit VgaMachine(MachineType type = MCH_VGA) { machine = type; }
};

class Gus : public ::testing::Test {
protected:
  explicit Gus(std::vector<std::string> settings = {"gus:gus=true"}) : card("none", std::move(settings)) {
    card.sound.StartGus();
  }

  void reg8(uint8_t r, uint8_t h) {
    IO_WriteB(kBase + 0x103, r);
    IO_WriteB(kBase + 0x105, h);
  }
  void reg16(uint8_t r, uint16_t d) {
    IO_WriteB(kBase + 0x103, r);
    IO_WriteW(kBase + 0x104, d);
  }
  uint16_t read16(uint8_t r) {
    IO_WriteB(kBase + 0x103, r);
    return IO_ReadW(kBase + 0x104);
  }
  void address(uint32_t a) {
    reg16(0x43, uint16_t(a));
    reg8(0x44, uint8_t(a >> 16));
  }
  void poke(uint32_t a, uint8_t v) {
    address(a);
    IO_WriteB(kBase + 0x107, v);
  }
  uint8_t peek(uint32_t a) {
    address(a);
    return IO_ReadB(kBase + 0x107);
  }
  void voice(uint8_t v) { IO_WriteB(kBase + 0x102, v); }
  // Running with DAC and interrupts, the given voice count byte (CDh: 14
  // voices, 44100 Hz).
  void start(uint8_t voices = 0xcd) {
    reg8(0x4c, 0);
    reg8(0x4c, 1);
    reg8(0x4c, 7);
    reg8(0x0e, voices);
  }
  // A wave position (in samples, with a fraction of 1/512) into a register
  // pair: high = bits 19-7, low = bits 6-0 and the fraction.
  void position(uint8_t high_reg, double samples) {
    const auto v = uint32_t(std::llround(samples * 512));
    reg16(high_reg, uint16_t(v >> 16));
    reg16(uint8_t(high_reg + 1), uint16_t(v));
  }
  uint32_t wave_address() { return uint32_t(read16(0x8a)) << 16 | read16(0x8b); }
  // A looped voice over [start, end) at `add` (1/512 sample a frame).
  void loop_voice(uint8_t v, double start_at, double end_at, uint16_t add, uint16_t level, uint8_t pan,
                  uint8_t wave_ctrl = 0x08) {
    voice(v);
    reg8(0x00, 0x03);
    position(0x02, start_at);
    position(0x04, end_at);
    position(0x0a, start_at);
    reg16(0x01, uint16_t(add << 1));
    reg16(0x09, uint16_t(level << 4));
    reg8(0x0c, pan);
    reg8(0x0d, 0x03);
    reg8(0x00, wave_ctrl);
  }
  // A sine of 64 samples at memory 0: 8-bit of amplitude 100, or 16-bit of
  // amplitude 25600 (the same level).
  void sine_table(bool wide) {
    for (int i = 0; i < 64; i++) {
      const double s = std::sin(2 * M_PI * i / 64);
      if (wide) {
        const auto v = uint16_t(int16_t(std::lround(25600 * s)));
        poke(uint32_t(i * 2), uint8_t(v));
        poke(uint32_t(i * 2 + 1), uint8_t(v >> 8));
      } else {
        poke(uint32_t(i), uint8_t(int8_t(std::lround(100 * s))));
      }
    }
  }
  // Plays ms and returns both sides (the prebuffer filled first).
  std::pair<std::vector<double>, std::vector<double>> listen(double ms) {
    card.sound.Play(1000.0);
    const std::vector<int16_t> out = card.sound.Play(ms);
    return {audio::Side(out, 0), audio::Side(out, 1)};
  }

  VgaMachine vga;
  SbCard card;
  MixerChannel* chan() { return MIXER_FindChannel("GUS"); }
};

TEST_F(Gus, EnvironmentLinesWithTheDefaults) {
  const std::string text = AUTOEXEC_Text();
  EXPECT_NE(text.find("SET ULTRASND=240,3,3,5,5"), std::string::npos) << text;
  EXPECT_NE(text.find("SET ULTRADIR=C:\\ULTRASND"), std::string::npos) << text;
}

class GusElsewhere : public Gus {
protected:
  GusElsewhere()
      : Gus({"gus:gus=true", "gus:gusbase=260", "gus:gusirq=7", "gus:gusdma=1", "gus:ultradir=D:\\GUS"}) {}
};

TEST_F(GusElsewhere, EnvironmentLinesAndPortsFollowTheSettings) {
  const std::string text = AUTOEXEC_Text();
  EXPECT_NE(text.find("SET ULTRASND=260,1,1,7,7"), std::string::npos) << text;
  EXPECT_NE(text.find("SET ULTRADIR=D:\\GUS"), std::string::npos) << text;
  IO_WriteB(0x260 + 0x103, 0x43);
  IO_WriteW(0x260 + 0x104, 0x1234);
  IO_WriteB(0x260 + 0x107, 0x5a);
  EXPECT_EQ(IO_ReadB(0x260 + 0x107), 0x5a);
  EXPECT_EQ(IO_ReadB(kBase + 0x107), 0xff) << "nothing at 240h";
}

TEST(GusMachine, NothingOffEgaAndVga) {
  VgaMachine cga(MCH_CGA);
  SbCard card("none", {"gus:gus=true"});
  card.sound.StartGus();
  EXPECT_EQ(MIXER_FindChannel("GUS"), nullptr);
  for (Bitu offset : {0x6, 0x8, 0xa, 0x102, 0x103, 0x104, 0x105, 0x107})
    EXPECT_EQ(IO_ReadB(kBase + offset), 0xff) << std::hex << offset;
  EXPECT_EQ(AUTOEXEC_Text().find("ULTRASND"), std::string::npos);
  machine = MCH_VGA;
}

TEST_F(Gus, PokeAndPeekOverTheWholeMemory) {
  for (uint32_t a : {0x00000u, 0x00001u, 0x3ffffu, 0x40000u, 0x80000u, 0xc0000u, 0xfffffu}) poke(a, uint8_t(a * 7 + 3));
  for (uint32_t a : {0x00000u, 0x00001u, 0x3ffffu, 0x40000u, 0x80000u, 0xc0000u, 0xfffffu})
    EXPECT_EQ(peek(a), uint8_t(a * 7 + 3)) << std::hex << a;
  // The address takes 20 bits: bank bits above 0Fh are dropped.
  poke(0x12345, 0x77);
  reg16(0x43, 0x2345);
  reg8(0x44, 0xf1);
  EXPECT_EQ(IO_ReadB(kBase + 0x107), 0x77);
}

TEST_F(Gus, ResetStartsTheCardInTwoSteps) {
  reg8(0x4c, 0);
  EXPECT_EQ(read16(0x4c), 0x0000);
  reg8(0x4c, 7);
  EXPECT_EQ(read16(0x4c), 0x0100) << "running, DAC and interrupts still off";
  reg8(0x4c, 7);
  EXPECT_EQ(read16(0x4c), 0x0700);
  reg8(0x4c, 0);
  EXPECT_EQ(read16(0x4c), 0x0000);
  EXPECT_EQ(IO_ReadB(kBase + 0xa), 0x55) << "a full reset sets the AdLib command byte";
}

TEST_F(Gus, ActiveVoicesSetTheRate) {
  const struct {
    uint8_t value;
    Bitu rate;
  } cases[] = {{0x00, 44100}, {0xcd, 44100}, {0xd3, 30870}, {0xdf, 19294}, {0x3f, 19294}};
  ASSERT_NE(chan(), nullptr);
  reg8(0x0e, 0xdf);
  EXPECT_FALSE(chan()->enabled) << "silent until running";
  start();
  for (auto c : cases) {
    reg8(0x0e, c.value);
    EXPECT_TRUE(chan()->enabled);
    EXPECT_EQ(chan()->freq_add, (c.rate << MIXER_SHIFT) / 44100) << int(c.value);
    EXPECT_EQ(IO_ReadB(kBase + 0x103), c.value) << "the select follows the value written";
  }
}

struct VoiceCase {
  bool wide;
  uint8_t pan;
  uint16_t level;
  uint16_t add = 743;  // 1/512 sample a frame
};

class GusVoice : public Gus, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(GusVoice, LoopedAtItsFrequencyPanAndLevel) {
  const VoiceCase c = GetParam();
  sine_table(c.wide);
  start();
  loop_voice(0, 0, 64, c.add, c.level, c.pan, uint8_t(0x08 | (c.wide ? 0x04 : 0)));
  const auto [left, right] = listen(500.0);
  const double freq = 44100.0 * c.add / 512 / 64;
  for (int side = 0; side < 2; side++) {
    const std::vector<double>& s = side ? right : left;
    const double want = amplitude(100, c.level, c.pan, side);
    SCOPED_TRACE(side);
    if (want < 20) {
      EXPECT_LT(audio::Rms(s), 20.0);
      continue;
    }
    const audio::Tone tone = audio::StrongestTone(s, kRate, freq, 0.01);
    EXPECT_NEAR(tone.freq, freq, 0.2);
    EXPECT_NEAR(tone.amplitude, want, want * 0.01 + 2);
    // Less than a sample a frame: interpolated, smooth but for the 8-bit
    // steps (above a sample a frame each frame takes the sample below it).
    if (c.add < 512) {
      EXPECT_LT(audio::MaxSineResidual(s, kRate, freq), c.wide ? 30.0 : 150.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pans, GusVoice,
                         ::testing::Values(VoiceCase{false, 3, 4000}, VoiceCase{false, 7, 4095},
                                           VoiceCase{false, 0, 3500}, VoiceCase{false, 15, 3800},
                                           VoiceCase{true, 3, 4000}, VoiceCase{true, 12, 3900},
                                           VoiceCase{false, 7, 4000, 371}, VoiceCase{true, 7, 4000, 371}));

TEST_F(Gus, AVoiceWithoutLoopStopsAtItsEnd) {
  sine_table(false);
  start();
  loop_voice(0, 0, 640, 512, 4000, 7, 0x00);
  card.sound.Play(100.0);
  EXPECT_EQ(read16(0x80) >> 8, 0x01) << "stopped";
  EXPECT_EQ(wave_address(), 640u << 9);
}

TEST_F(Gus, BidirectionalLoopBouncesWithAWaveInterruptAtEachEnd) {
  start();
  // One sample a frame between 100 and 200, interrupting at each end.
  loop_voice(1, 100, 200, 512, 0, 7, 0x38);
  int irqs = 0;
  uint32_t lowest = UINT32_MAX, highest = 0;
  bool saw_decreasing = false;
  // Polled every millisecond (44 frames): at most one end between polls.
  for (int ms = 0; ms < 100; ms++) {
    card.sound.board.time.AdvanceMs(1.0);
    const uint32_t a = wave_address();
    lowest = std::min(lowest, a);
    highest = std::max(highest, a);
    voice(1);
    saw_decreasing |= (read16(0x80) & 0x4000) != 0;
    while (!(read16(0x8f) & 0x8000)) irqs++;  // bit 7 clear: a wave interrupt of the voice
  }
  EXPECT_GE(lowest, 100u << 9);
  EXPECT_LE(highest, 200u << 9);
  EXPECT_TRUE(saw_decreasing);
  // 4410 frames: one end every 100.
  EXPECT_NEAR(irqs, 44.0, 1.0);
  EXPECT_TRUE(PicProbe_Raised(5));
}

TEST_F(Gus, Register8FhReportsTheVoiceAndClearsIt) {
  start();
  voice(5);
  reg8(0x00, 0xa3);  // stopped, with a wave interrupt pending
  EXPECT_EQ(read16(0x80), 0xa300) << "pending shows in bit 7";
  EXPECT_EQ(IO_ReadB(kBase + 6) & 0x20, 0x20);
  EXPECT_EQ(read16(0x8f), 0x6500) << "voice 5, wave pending (bit 7 clear), no ramp (bit 6 set)";
  EXPECT_EQ(read16(0x8f), 0xe500) << "cleared";
  EXPECT_EQ(IO_ReadB(kBase + 6) & 0x60, 0);
  reg8(0x0d, 0xa3);
  EXPECT_EQ(read16(0x8f), 0xa500) << "a ramp interrupt clears bit 6";
}

TEST_F(Gus, VolumeRampRisesOnTheCardsCurve) {
  sine_table(false);
  start();
  card.sound.Play(1000.0);  // the mixer's prebuffer filled: it renders 44.1 frames a millisecond
  loop_voice(0, 0, 64, 743, 2560, 7);
  reg8(0x07, 0xa0);  // from level 2560
  reg8(0x08, 0xff);  // to 4080
  reg8(0x06, 0x41);  // 1/8 level a frame
  reg8(0x0d, 0x20);  // increasing, interrupt at the end
  // The level climbs 44100/8 a second.
  card.sound.Play(1000.0 / 60.0 * 6);
  const double level = read16(0x89) / 16.0;
  EXPECT_NEAR(level, 2560 + 44100 / 8.0 * 0.1, 20.0);
  // Window by window the amplitude grows by the table's ratio.
  const std::vector<int16_t> out = card.sound.Play(150.0);
  const std::vector<double> left = audio::Side(out, 0);
  const double freq = 44100.0 * 743 / 512 / 64;
  std::vector<double> amps;
  for (size_t at = 0; at + 441 <= left.size(); at += 441) {
    const std::vector<double> window(left.begin() + long(at), left.begin() + long(at + 441));
    amps.push_back(audio::ToneAmplitude(window, kRate, freq));
  }
  const double ratio = std::pow(1.002709201, 441 / 8.0);  // one window of 1/8 level a frame
  for (size_t i = 1; i < amps.size(); i++) EXPECT_NEAR(amps[i] / amps[i - 1], ratio, 0.01) << i;
  // It ends at 4080, stopped, with its interrupt.
  card.sound.Play(500.0);
  EXPECT_EQ(read16(0x89), 4080 << 4);
  EXPECT_EQ(read16(0x8d), 0xa100);
  const std::vector<int16_t> held = card.sound.Play(100.0);
  const double want = amplitude(100, 4080, 7, 0);
  EXPECT_NEAR(audio::ToneAmplitude(audio::Side(held, 0), kRate, freq), want, want * 0.005);
}

TEST_F(Gus, TimersInterruptAtTheirRate) {
  start();
  reg8(0x46, 0x83);  // 125 x 0.08 = 10 ms
  reg8(0x47, 0xf0);  // 16 x 0.32 = 5.12 ms
  reg8(0x45, 0x0c);
  IO_WriteB(kBase + 8, 4);
  IO_WriteB(kBase + 9, 0x03);
  std::vector<double> t1, t2;
  const double start_ms = card.sound.board.time.Now();
  while (card.sound.board.time.Now() < start_ms + 1000.0) {
    card.sound.board.time.AdvanceMs(0.02);
    const uint8_t status = IO_ReadB(kBase + 6);
    if (status & 0x04) {
      t1.push_back(card.sound.board.time.Now());
      reg8(0x45, 0x08);
      reg8(0x45, 0x0c);
    }
    if (status & 0x08) {
      t2.push_back(card.sound.board.time.Now());
      reg8(0x45, 0x04);
      reg8(0x45, 0x0c);
    }
  }
  EXPECT_NEAR(double(t1.size()), 100.0, 1.0);
  EXPECT_NEAR(double(t2.size()), 1000.0 / 5.12, 1.0);
  for (size_t i = 1; i < t1.size(); i++) EXPECT_NEAR(t1[i] - t1[i - 1], 10.0, 0.03);
  for (size_t i = 1; i < t2.size(); i++) EXPECT_NEAR(t2[i] - t2[i - 1], 5.12, 0.03);
  EXPECT_EQ(IO_ReadB(kBase + 8) & 0xe0, 0xe0) << "both reached";
  IO_WriteB(kBase + 9, 0x80);
  EXPECT_EQ(IO_ReadB(kBase + 8) & 0xe0, 0x00);
}

TEST_F(Gus, ATimerStoppedAndRestartedKeepsItsRate) {
  start();
  reg8(0x46, 0x83);  // 10 ms
  reg8(0x45, 0x04);
  IO_WriteB(kBase + 9, 0x01);
  card.sound.board.time.AdvanceMs(5.0);
  IO_WriteB(kBase + 9, 0x00);  // stopped and started again half way
  IO_WriteB(kBase + 9, 0x01);
  int irqs = 0;
  for (int step = 0; step < 200; step++) {
    card.sound.board.time.AdvanceMs(0.5);
    if (IO_ReadB(kBase + 6) & 0x04) {
      irqs++;
      reg8(0x45, 0x00);
      reg8(0x45, 0x04);
    }
  }
  EXPECT_EQ(irqs, 10) << "one timer, counting from the restart";
}

TEST_F(Gus, DmaUploadInvertsTheSignAndInterrupts) {
  start();
  for (int i = 0; i < 256; i++) phys_writeb(PhysAddr(0x30000 + i), uint8_t(i));
  card.program_dma(3, 0x30000, 255, false);
  reg16(0x42, 0x1000);  // card address 10000h
  reg8(0x41, 0xa1);     // to the card, 8-bit, sign inverted, interrupt
  for (int i = 0; i < 256; i++) ASSERT_EQ(peek(uint32_t(0x10000 + i)), uint8_t(i ^ 0x80)) << i;
  EXPECT_EQ(IO_ReadB(kBase + 6) & 0x80, 0x80);
  EXPECT_TRUE(PicProbe_Raised(5));
  EXPECT_EQ(read16(0x41) & 0x4000, 0x4000) << "terminal count";
  EXPECT_EQ(read16(0x41) & 0x4000, 0) << "cleared by the read";
  EXPECT_EQ(IO_ReadB(kBase + 6) & 0x80, 0);

  // 16-bit data: only the high byte of each sample is inverted.
  card.program_dma(3, 0x30000, 255, false);
  reg16(0x42, 0x2000);
  reg8(0x41, 0xc1);
  for (int i = 0; i < 256; i++) ASSERT_EQ(peek(uint32_t(0x20000 + i)), uint8_t(i ^ ((i & 1) ? 0x80 : 0))) << i;

  // A transfer programmed before the card's channel is unmasked waits for it.
  card.program_dma(3, 0x30000, 255, false, false);
  reg16(0x42, 0x3000);
  reg8(0x41, 0x01);
  EXPECT_EQ(peek(0x30000 + 5), 0);
  IO_WriteB(0x0a, 3);
  EXPECT_EQ(peek(0x30000 + 5), 5);
}

TEST_F(Gus, DmaOnASixteenBitChannelAndBackToMemory) {
  IO_WriteB(kBase, 0x00);  // the latch: DMA 1 = channel 5
  IO_WriteB(kBase + 0xb, 0x03);
  start();
  for (int i = 0; i < 512; i++) phys_writeb(PhysAddr(0x40000 + i), uint8_t(i * 3));
  card.program_dma(5, 0x40000, 255, false);  // 256 words
  // Address 8100h on a 16-bit channel: bits 0-12 doubled, bank bits 14-15.
  reg16(0x42, 0x8100);
  reg8(0x41, 0x05);
  const uint32_t at = ((0x0100u << 1) | 0x8000u) << 4;
  for (int i = 0; i < 512; i++) ASSERT_EQ(peek(at + uint32_t(i)), uint8_t(i * 3)) << i;
  // And back from card memory into guest memory.
  card.program_dma(5, 0x50000, 255, false);
  reg16(0x42, 0x8100);
  reg8(0x41, 0x07);
  for (int i = 0; i < 512; i++) ASSERT_EQ(phys_readb(PhysAddr(0x50000 + i)), uint8_t(i * 3)) << i;
}

TEST_F(Gus, DmaNearTheTopWrapsInsideTheMemory) {
  start();
  for (int i = 0; i < 0x10000; i++) phys_writeb(PhysAddr(0x60000 + i), uint8_t(i >> 4));
  poke(0x0fff0, 0xee);
  card.program_dma(3, 0x60000, 0xffff, false);  // 64 KB
  reg16(0x42, 0xffff);                           // from FFFF0h
  reg8(0x41, 0x01);
  EXPECT_EQ(peek(0xffff0), 0x00);
  EXPECT_EQ(peek(0xfffff), 0x00);
  EXPECT_EQ(peek(0x00000), 0x01) << "the 17th byte lands at 0";
  EXPECT_EQ(peek(0x0ffef), 0xff) << "the last byte";
  EXPECT_EQ(peek(0x0fff0), 0xee) << "beyond the transfer, untouched";
  // 64 K words on a 16-bit channel from the top of the last bank.
  IO_WriteB(kBase, 0x00);
  IO_WriteB(kBase + 0xb, 0x03);
  card.program_dma(5, 0x60000, 0xffff, false);
  reg16(0x42, 0xdfff);
  reg8(0x41, 0x05);
  EXPECT_EQ(read16(0x41) & 0x4000, 0x4000);
}

TEST_F(Gus, LoopWrapsStayInsideTheMemory) {
  start();
  const struct {
    double start, end;
    uint16_t add;
    uint8_t ctrl;
  } cases[] = {
      {1048560, 1048575.998, 0x7fff, 0x08},  // a loop at the top, stepping past its end
      {1048560, 1048575.998, 0x7fff, 0x18},  // bidirectional
      {0, 0.5, 0x7fff, 0x58},                // decreasing from the bottom
      {1048575, 1048575.998, 0x7fff, 0x0c},  // 16-bit
  };
  for (auto c : cases) {
    loop_voice(2, c.start, c.end, c.add, 4095, 7, c.ctrl);
    for (int i = 0; i < 20; i++) {
      card.sound.Play(1000.0 / 60.0);
      voice(2);
      ASSERT_LE(wave_address(), 0x1fffffffu) << c.start << " " << int(c.ctrl);
    }
  }
}

TEST_F(Gus, RampWrapsPastTheTopStayOnTheCurve) {
  sine_table(false);
  start();
  loop_voice(0, 0, 64, 743, 4080, 15);
  reg8(0x07, 0xff);  // both ends at 4080: each bounce overshoots the top
  reg8(0x08, 0xff);
  reg8(0x06, 0x3f);  // 63 levels a frame
  reg8(0x0d, 0x18);  // looped, bidirectional
  const auto [left, right] = listen(200.0);
  double peak = 0;
  for (double v : right) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 100 * 256 * 8192 / 16384.0 + 1) << "never above the top of the curve";
  // The bounces stay within a few steps of 4080 (above it, the top of the
  // curve) instead of running away.
  const double freq = 44100.0 * 743 / 512 / 64;
  EXPECT_GE(audio::ToneAmplitude(right, kRate, freq), amplitude(100, 3900, 15, 1));
  voice(0);
  EXPECT_GE(read16(0x89) >> 4, 3900);
}

TEST_F(Gus, ThirtyTwoVoicesAtFullVolumeAddUpWithoutWrapping) {
  // The largest 16-bit sample, 64 of them, looped.
  for (uint32_t a = 0; a < 128; a += 2) {
    poke(a, 0xff);
    poke(a + 1, 0x7f);
  }
  start(0xdf);
  for (uint8_t v = 0; v < 32; v++) loop_voice(v, 0, 64, 512, 4095, 0, 0x0c);
  chan()->SetVolume(1.0f / 32, 1.0f / 32);
  const auto [left, right] = listen(100.0);
  // 32 x 8192 x 32767 >> 14, a 32nd of it through the channel.
  for (double v : std::vector<double>(left.begin() + 100, left.begin() + 1000)) ASSERT_NEAR(v, 16383.0, 2.0);
}

TEST_F(Gus, RandomPortTrafficIsHarmless) {
  static constexpr Bitu kOffsets[] = {0x0, 0x6, 0x8, 0x9, 0xa, 0xb, 0x102, 0x103, 0x104, 0x105, 0x107};
  for (int i = 0; i < 0x10000; i += 64) phys_writeb(PhysAddr(0x70000 + i), uint8_t(i));
  start();
  for (uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    auto next = [&rng] { return uint32_t(rng()); };
    for (int round = 0; round < 150; round++) {
      for (int i = 0; i < 60; i++) {
        const Bitu port = kBase + kOffsets[next() % std::size(kOffsets)];
        switch (next() % 5) {
        case 0: IO_ReadB(port); break;
        case 1: IO_WriteW(kBase + 0x104, uint16_t(next())); break;
        case 2:
          IO_WriteB(kBase + 0x103, uint8_t(next() % 0x10 | (next() % 3 == 0 ? 0x40 : 0)));
          IO_WriteB(kBase + 0x105, uint8_t(next()));
          break;
        default: IO_WriteB(port, uint8_t(next())); break;
        }
      }
      if (next() % 4 == 0) card.program_dma(uint8_t(next() % 2 ? 3 : 5), 0x70000, uint16_t(next()), false);
      // The card kept running, its voices playing.
      reg8(0x4c, 0x07);
      reg8(0x4c, 0x07);
      reg8(0x0e, uint8_t(next()));
      voice(uint8_t(next() % 32));
      reg8(0x00, uint8_t(next() & 0x7c));
      const std::vector<int16_t> out = card.sound.Play(1000.0 / 60.0 * double(1 + next() % 3));
      ASSERT_FALSE(out.empty());
    }
  }
}

}  // namespace
