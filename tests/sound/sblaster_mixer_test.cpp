// The Sound Blaster mixer chip: register writes and reads per card type,
// the channel volumes they set, and the "sbmixer" switch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/inout.h"
#include "sound/mixer.h"
#include "sound/sblaster_card.h"
#include "support/sb_card.h"
#include "support/test_board.h"

namespace {

struct RegisterCase {
  const char* sbtype;
  uint8_t reg;
  int write;  // -1: read only
  uint8_t read;
};

class SbMixerRegisters : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(SbMixerRegisters, ReadBack) {
  const RegisterCase& c = GetParam();
  SbCard card(c.sbtype);
  IO_WriteB(0x224, c.reg);
  if (c.write >= 0) IO_WriteB(0x225, uint8_t(c.write));
  EXPECT_EQ(IO_ReadB(0x224), c.reg);
  EXPECT_EQ(IO_ReadB(0x225), c.read) << c.sbtype << " register " << std::hex << int(c.reg);
}

INSTANTIATE_TEST_SUITE_P(
    PerType, SbMixerRegisters,
    ::testing::Values(
        // Volume pairs: the SB Pro adds 11h, the low bit of each 5-bit
        // volume is 1 (SB16) or 3 set by a write.
        RegisterCase{"sbpro2", 0x22, 0xf0, 0xf1}, RegisterCase{"sb16", 0x22, 0xf0, 0xf0},
        RegisterCase{"sbpro1", 0x04, -1, 0xff}, RegisterCase{"sb16", 0x04, -1, 0xff},
        RegisterCase{"sbpro2", 0x26, 0x5a, 0x5b}, RegisterCase{"sb16", 0x28, 0x37, 0x37},
        RegisterCase{"sbpro2", 0x02, 0x07, 0x06}, RegisterCase{"sbpro2", 0x06, 0x0f, 0x0e},
        RegisterCase{"sb16", 0x2e, 0x88, 0x88}, RegisterCase{"sbpro2", 0x2e, -1, 0x11},
        RegisterCase{"sbpro2", 0x0a, 0x07, 0x06}, RegisterCase{"sb16", 0x0a, 0x07, 0x07},
        // Output switch and filter.
        RegisterCase{"sbpro2", 0x0e, 0x22, 0x33}, RegisterCase{"sbpro2", 0x0e, 0x00, 0x11},
        // SB16 registers, and what other types answer for them.
        RegisterCase{"sb16", 0x30, 0xf8, 0xf8}, RegisterCase{"sbpro2", 0x30, 0xf8, 0x0a},
        RegisterCase{"sb16", 0x3a, 0x47, 0x40}, RegisterCase{"sb16", 0x33, -1, 0xf8},
        // Spare registers keep what is written.
        RegisterCase{"sbpro2", 0x0c, 0x5c, 0x5c}, RegisterCase{"sb16", 0x0c, 0x5c, 0x0a},
        RegisterCase{"sb16", 0x44, 0x12, 0x12}, RegisterCase{"sbpro2", 0x44, 0x12, 0x0a},
        // Selects and status.
        RegisterCase{"sb16", 0x80, -1, 0x04}, RegisterCase{"sb16", 0x80, 0x0a, 0x02},
        RegisterCase{"sb16", 0x80, 0x00, 0x00}, RegisterCase{"sb16", 0x81, -1, 0x22},
        RegisterCase{"sb16", 0x81, 0xeb, 0x21}, RegisterCase{"sb16", 0x82, -1, 0x20},
        RegisterCase{"sbpro2", 0x82, -1, 0x00}, RegisterCase{"sb16", 0x00, 0x00, 0x00},
        RegisterCase{"sb16", 0x5f, 0x33, 0x0a}));

TEST(SbMixerIrqSelect, IrqTwoAndNineAreOneLine) {
  // Register 80h names IRQ 2 for a card on 2 or 9; the card's interrupt on
  // IRQ 2, set by the register or the setting, reaches the slave's line 9.
  struct Case {
    const char* setting;
    int select;  // written to register 80h, -1 none
  };
  for (const Case& c : {Case{"sblaster:irq=2", -1}, Case{"sblaster:irq=9", -1}, Case{"sblaster:irq=7", 0x01}}) {
    SCOPED_TRACE(c.setting);
    SbCard card("sb16", {c.setting});
    IO_WriteB(0x224, 0x80);
    if (c.select >= 0) IO_WriteB(0x225, uint8_t(c.select));
    EXPECT_EQ(IO_ReadB(0x225), 0x01);
    card.irq = 9;
    card.command({0xf2});
    EXPECT_EQ(card.run_counting_irqs(1.0), 1);
    EXPECT_FALSE(PicProbe_Raised(2));
  }
}

// Gain of a 5-bit volume on the SB16 (2 dB steps, less one past 20).
double sb16_gain(int v) {
  const int n = 31 - v;
  return std::pow(10.0, -0.05 * (2 * n - (n > 20 ? 1 : 0)));
}

TEST(SbMixerVolumes, Sb16RegistersSetTheChannels) {
  SbCard card("sb16");
  MixerChannel* fm = MIXER_AddChannel([](Bitu) {}, 44100, "FM");
  MixerChannel* cd = MIXER_AddChannel([](Bitu) {}, 44100, "CDAUDIO");
  MixerChannel* sbc = MIXER_FindChannel("SB");
  auto set = [](uint8_t reg, uint8_t v) {
    IO_WriteB(0x224, reg);
    IO_WriteB(0x225, v);
  };
  set(0x30, 16 << 3);  // master left 16
  set(0x33, 20 << 3);  // DAC right 20
  set(0x35, 0);        // FM right 0
  set(0x36, 31 << 3);  // CD left 31
  EXPECT_NEAR(sbc->volmain[0], sb16_gain(16), 1e-4);
  EXPECT_NEAR(sbc->volmain[1], sb16_gain(20), 1e-4);
  EXPECT_NEAR(fm->volmain[0], sb16_gain(16), 1e-4);
  EXPECT_NEAR(fm->volmain[1], sb16_gain(0), 1e-6) << "n = 31: 61 dB down";
  EXPECT_NEAR(cd->volmain[0], sb16_gain(16), 1e-4);
  set(0x00, 0);  // reset
  EXPECT_FLOAT_EQ(sbc->volmain[0], 1.0f);
  EXPECT_FLOAT_EQ(fm->volmain[1], 1.0f);
  MIXER_DelChannel(fm);
  MIXER_DelChannel(cd);
}

TEST(SbMixerVolumes, SbProCurve) {
  SbCard card("sbpro2");
  MixerChannel* sbc = MIXER_FindChannel("SB");
  struct Step {
    uint8_t pair;  // written to register 04h (DAC), both sides
    double gain;
  };
  // A write sets the two low bits, so Ch gives volume 27 (n = 4, 3 dB);
  // n = 0 -> 1; 16 -> 16 dB; 24 -> 27 dB;
  // beyond 27 -> silent.
  for (Step s : {Step{0xff, 1.0}, Step{0xcc, std::pow(10.0, -0.15)}, Step{0x77, std::pow(10.0, -0.8)},
                 Step{0x33, std::pow(10.0, -1.35)}, Step{0x11, 0.0}}) {
    IO_WriteB(0x224, 0x04);
    IO_WriteB(0x225, s.pair);
    EXPECT_NEAR(sbc->volmain[0], s.gain, 1e-5) << std::hex << int(s.pair);
    EXPECT_NEAR(sbc->volmain[1], s.gain, 1e-5);
  }
}

TEST(SbMixerVolumes, SwitchedOffTheChipLeavesTheChannels) {
  SbCard card("sb16", {"sblaster:sbmixer=false"});
  MixerChannel* sbc = MIXER_FindChannel("SB");
  IO_WriteB(0x224, 0x22);
  IO_WriteB(0x225, 0x00);
  EXPECT_EQ(IO_ReadB(0x225), 0x00) << "the register still works";
  EXPECT_FLOAT_EQ(sbc->volmain[0], 1.0f);
}

TEST(SbMixerVolumes, TheVolumeReachesTheOutput) {
  SbCard card("sb16");
  card.reset();
  for (int i = 0; i < 200; i++) card.command({0x10, 0xc0});  // a level of 4000h
  IO_WriteB(0x224, 0x32);
  IO_WriteB(0x225, 21 << 3);  // DAC left 10 steps down: 20 dB
  card.sound.board.time.AdvanceMs(1.0);
  MixerChannel* sbc = MIXER_FindChannel("SB");
  EXPECT_EQ(sbc->volmul[0], int32_t(float(sb16_gain(21)) * 8192.0f));
  EXPECT_EQ(sbc->volmul[1], 8192);
}

}  // namespace
