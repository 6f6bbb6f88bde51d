// The fast OPL emulator: shared tables, register decoding to the storage
// order, envelopes, synthesis modes and the rhythm section.
#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "sound/opl_fast.h"
#include "support/opl_programs.h"

namespace {

using VLOPL::Chip;
using VLOPL::Operator;
using VLOPL::SynthMode;

std::unique_ptr<Chip> make_chip(bool opl3, uint32_t rate = 49716) {
  VLOPL::InitTables();
  auto chip = std::make_unique<Chip>(opl3);
  chip->Setup(rate);
  return chip;
}

void run(Chip& chip, const OplProgram& p) {
  for (const OplWrite& w : p) chip.WriteReg(w.reg, w.val);
}

TEST(OplFastTables, SpotValues) {
  VLOPL::InitTables();
  const int16_t* w = VLOPL::WaveTable();
  struct Case { unsigned index; int16_t value; };
  for (const Case c : {Case{0x000, -12}, Case{0x200, 12}, Case{0x300, 4083}, Case{0x100, -4083},
                       Case{0x700, 4074}, Case{0x6ff, -4074}, Case{0x7ff, 16}, Case{0x800, 12},
                       Case{0x400, -12}, Case{0xc80, -12}, Case{0xa40, 2896}, Case{0xb40, -2896},
                       Case{0xe40, 2896}, Case{0xf40, 2896}})
    EXPECT_EQ(w[c.index], c.value) << std::hex << c.index;
  EXPECT_EQ(VLOPL::MulTableEntry(0), 65359);
  EXPECT_EQ(VLOPL::MulTableEntry(32), 32679);  // 6 dB
  EXPECT_EQ(VLOPL::MulTableEntry(383), 16);
  // Key scale: octave 7, fraction 15 is 56 * 4; fractions 5 and 7 keep the
  // model's 44 and 46 (the chip's ROM has 43 and 47).
  EXPECT_EQ(VLOPL::KslTableEntry(7 * 16 + 15), 224);
  EXPECT_EQ(VLOPL::KslTableEntry(7 * 16 + 5), 44 * 4);
  EXPECT_EQ(VLOPL::KslTableEntry(7 * 16 + 7), 46 * 4);
  EXPECT_EQ(VLOPL::KslTableEntry(7 * 16 + 0), 0);
  EXPECT_EQ(VLOPL::KslTableEntry(1 * 16 + 15), 8 * 4);
}

// Operator registers land on the operator of the storage channel:
// register channel n of bank b is storage (n % 3) * 2 + n / 3 (n < 6), n
// (6-8), plus 9 for bank 1.
TEST(OplFastRegisters, OperatorRegistersMapToStorageOrder) {
  struct Case { uint16_t reg; int chan; int op; };
  const Case cases[] = {
      {0x20, 0, 0},  {0x23, 0, 1},  {0x21, 2, 0},  {0x24, 2, 1},  {0x22, 4, 0},  {0x25, 4, 1},
      {0x28, 1, 0},  {0x2b, 1, 1},  {0x29, 3, 0},  {0x2d, 5, 1},  {0x30, 6, 0},  {0x33, 6, 1},
      {0x35, 8, 1},  {0x120, 9, 0}, {0x12b, 10, 1}, {0x130, 15, 0}, {0x135, 17, 1},
      {0x26, -1, 0}, {0x27, -1, 0}, {0x36, -1, 0}, {0x38, -1, 0},  {0x13e, -1, 0},
  };
  for (const Case& c : cases) {
    auto chip = make_chip(true);
    chip->WriteReg(c.reg, 0x0f);
    int found = -1, found_op = -1;
    for (int ch = 0; ch < 18; ch++)
      for (int op = 0; op < 2; op++)
        if (chip->chan[ch].op[op].reg20 == 0x0f) {
          found = ch;
          found_op = op;
        }
    EXPECT_EQ(found, c.chan) << std::hex << c.reg;
    if (c.chan >= 0) {
      EXPECT_EQ(found_op, c.op) << std::hex << c.reg;
    }
  }
}

TEST(OplFastRegisters, ChannelRegistersMapToStorageOrder) {
  struct Case { uint16_t reg; int chan; };
  for (const Case c : {Case{0xa0, 0}, Case{0xa1, 2}, Case{0xa2, 4}, Case{0xa3, 1}, Case{0xa4, 3},
                       Case{0xa5, 5}, Case{0xa6, 6}, Case{0xa8, 8}, Case{0x1a0, 9}, Case{0x1a3, 10},
                       Case{0x1a8, 17}, Case{0xa9, -1}, Case{0xaf, -1}}) {
    auto chip = make_chip(true);
    chip->WriteReg(c.reg, 0x55);
    int found = -1;
    for (int ch = 0; ch < 18; ch++)
      if ((chip->chan[ch].chan_data & 0xff) == 0x55) found = ch;
    EXPECT_EQ(found, c.chan) << std::hex << c.reg;
  }
}

TEST(OplFastRegisters, AddressPortRule) {
  auto chip = make_chip(true);
  EXPECT_EQ(chip->WriteAddr(0x388, 0x20), 0x20u);
  EXPECT_EQ(chip->WriteAddr(0x38a, 0x20), 0x20u);   // OPL3 mode off: first bank
  EXPECT_EQ(chip->WriteAddr(0x38a, 0x05), 0x105u);  // except 05h
  EXPECT_EQ(chip->WriteAddr(0x389, 0x20), 0x00u);
  chip->WriteReg(0x105, 1);
  EXPECT_EQ(chip->WriteAddr(0x38a, 0x20), 0x120u);
  EXPECT_EQ(chip->WriteAddr(0x222, 0xb0), 0x1b0u);
}

TEST(OplFastGenerate, SilentAfterSetup) {
  for (const bool opl3 : {false, true}) {
    auto chip = make_chip(opl3);
    int32_t buf[2 * 512];
    chip->GenerateBlock2(512, buf);
    for (int32_t v : std::span(buf, 512)) ASSERT_EQ(v, 0);
    chip->WriteReg(0x105, 1);
    chip->GenerateBlock3(512, buf);
    for (int32_t v : buf) ASSERT_EQ(v, 0);
  }
}

// Attack rate 15 with a key scale rate of 2 or more (rate index 62 and up)
// reaches full level in the first sample; indices 60 and 61 use the
// searched adds.
TEST(OplFastEnvelope, InstantAttackFromRateIndex62) {
  auto chip = make_chip(false);
  EXPECT_EQ(chip->attack_rates[62], 8u << 24);
  EXPECT_EQ(chip->attack_rates[75], 8u << 24);
  EXPECT_NE(chip->attack_rates[60], 8u << 24);
  EXPECT_NE(chip->attack_rates[61], 8u << 24);
  run(*chip, OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));  // block 4: key scale rate 2
  int32_t buf[1];
  chip->GenerateBlock2(1, buf);
  EXPECT_EQ(chip->chan[0].op[1].volume, 0);
  EXPECT_EQ(chip->chan[0].op[1].state, Operator::DECAY);
}

// The search finds adds whose simulated attack takes the chip's time: rate
// 4 (index 16, shift 8) lasts 69 << 8 samples at the chip rate.
TEST(OplFastEnvelope, SearchedAttackMatchesTheChipsLength) {
  auto chip = make_chip(false);
  const uint32_t add = chip->attack_rates[16];
  int32_t volume = 511, samples = 0;
  uint32_t counter = 0;
  while (volume > 0 && samples < 1000000) {
    counter += add;
    const auto steps = int32_t(counter >> 24);
    counter &= 0xffffff;
    samples++;
    if (steps) volume += (~volume * steps) >> 3;
  }
  EXPECT_NEAR(samples, 69 << 8, 69 << 8 / 50);
}

TEST(OplFastEnvelope, SameKeyBitTwiceStartsTheAttackOnce) {
  auto chip = make_chip(false);
  run(*chip, OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  int32_t buf[100];
  chip->GenerateBlock2(100, buf);
  const uint32_t phase = chip->chan[0].op[1].wave_index;
  chip->WriteReg(0xb0, uint8_t(0x20 | (OPL_A4_BLOCK << 2) | (OPL_A4_FNUM >> 8)));
  EXPECT_EQ(chip->chan[0].op[1].wave_index, phase);
  EXPECT_EQ(chip->chan[0].op[1].state, Operator::SUSTAIN);
}

TEST(OplFastEnvelope, ReleaseEndsOff) {
  auto chip = make_chip(false);
  run(*chip, OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  run(*chip, OplKeyOff(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  EXPECT_EQ(chip->chan[0].op[1].state, Operator::RELEASE);
  int32_t buf[512];
  chip->GenerateBlock2(512, buf);
  EXPECT_EQ(chip->chan[0].op[1].state, Operator::OFF);
  EXPECT_EQ(chip->chan[0].op[1].volume, 511);
}

// Writes to the second channel of an active pair change nothing.
TEST(OplFastFourOp, SecondChannelOfAPairIgnoresFrequencyAndKey) {
  auto chip = make_chip(true);
  chip->WriteReg(0x105, 1);
  chip->WriteReg(0x104, 0x01);
  chip->WriteReg(0xa3, 0x77);
  chip->WriteReg(0xb3, 0x3f);
  EXPECT_EQ(chip->chan[1].chan_data & 0x1fff, 0u);
  EXPECT_EQ(chip->chan[1].op[0].key_on, 0);
  // The first channel keys all four operators and sets both frequencies.
  chip->WriteReg(0xa0, 0x44);
  chip->WriteReg(0xb0, 0x25);
  EXPECT_EQ(chip->chan[1].chan_data & 0x1fff, 0x544u);
  EXPECT_EQ(chip->chan[1].op[1].key_on, 1);
  // With OPL3 mode off the pair is two channels again.
  chip->WriteReg(0x105, 0);
  chip->WriteReg(0xa3, 0x77);
  EXPECT_EQ(chip->chan[1].chan_data & 0xff, 0x77u);
}

TEST(OplFastFourOp, ConnectionBitsChooseTheMode) {
  struct Case { uint8_t c0, c3; SynthMode mode; };
  for (const Case c : {Case{0, 0, SynthMode::FM_FM4}, Case{1, 0, SynthMode::AM_FM4}, Case{0, 1, SynthMode::FM_AM4},
                       Case{1, 1, SynthMode::AM_AM4}}) {
    auto chip = make_chip(true);
    chip->WriteReg(0x105, 1);
    chip->WriteReg(0x104, 0x01);
    chip->WriteReg(0xc0, uint8_t(0x30 | c.c0));
    chip->WriteReg(0xc3, uint8_t(0x30 | c.c3));
    EXPECT_EQ(chip->chan[0].mode, c.mode);
  }
}

// Outside OPL3 mode waveforms 4-7 act as 0-3; on a chip built as OPL2,
// without register 01h bit 5 every operator plays waveform 0.
TEST(OplFastWaveforms, SelectionFollowsTheMode) {
  VLOPL::InitTables();
  const int16_t* w = VLOPL::WaveTable();
  struct Case { bool opl3; uint8_t reg01, reg105, wave; unsigned base; };
  for (const Case c : {Case{false, 0x00, 0, 2, 0x000}, Case{false, 0x20, 0, 2, 0x200}, Case{false, 0x20, 0, 6, 0x200},
                       Case{true, 0x00, 0, 6, 0x200}, Case{true, 0x00, 1, 6, 0x100}, Case{true, 0x00, 1, 3, 0x800}}) {
    auto chip = make_chip(c.opl3);
    chip->WriteReg(0x01, c.reg01);
    chip->WriteReg(0x105, c.reg105);
    chip->WriteReg(0xe0, c.wave);
    EXPECT_EQ(chip->chan[0].op[0].wave_base, w + c.base) << "wave " << int(c.wave);
  }
}

TEST(OplFastRhythm, SwitchingOffKeysOffAndRestoresChannelSix) {
  auto chip = make_chip(false);
  chip->WriteReg(0xbd, 0x3f);
  EXPECT_EQ(chip->chan[6].mode, SynthMode::RHYTHM);
  for (int c = 6; c <= 8; c++)
    for (int o = 0; o < 2; o++) EXPECT_EQ(chip->chan[c].op[o].key_on, 2);
  chip->WriteReg(0xbd, 0x00);
  EXPECT_EQ(chip->chan[6].mode, SynthMode::FM2);
  for (int c = 6; c <= 8; c++)
    for (int o = 0; o < 2; o++) {
      EXPECT_EQ(chip->chan[c].op[o].key_on, 0);
      EXPECT_EQ(chip->chan[c].op[o].state, Operator::RELEASE);
    }
}

// OPL3 mode switched while rhythm is on gives channel 6 the rhythm routine
// of the new output format (and 7, 8 their plain one for later), so a
// stereo routine never writes into a mono block.
TEST(OplFastRhythm, OutputFormatFollowsOpl3Mode) {
  auto chip = make_chip(true);
  chip->WriteReg(0xbd, 0x20);
  EXPECT_EQ(chip->chan[6].mode, SynthMode::RHYTHM);
  chip->WriteReg(0x105, 1);
  EXPECT_EQ(chip->chan[6].mode, SynthMode::RHYTHM_STEREO);
  EXPECT_EQ(chip->chan[7].mode, SynthMode::FM2_STEREO);
  chip->WriteReg(0x105, 0);
  EXPECT_EQ(chip->chan[6].mode, SynthMode::RHYTHM);
  chip->WriteReg(0x105, 1);
  chip->WriteReg(0xbd, 0x00);
  EXPECT_EQ(chip->chan[6].mode, SynthMode::FM2_STEREO);
  EXPECT_EQ(chip->chan[8].mode, SynthMode::FM2_STEREO);
}

// A block covers at most one LFO step: 256 samples at the chip rate.
TEST(OplFastGenerate, LfoStepsBetweenBlocks) {
  auto chip = make_chip(false);
  int32_t buf[1024];
  chip->GenerateBlock2(1024, buf);
  EXPECT_EQ(chip->vibrato_index, 4);
  EXPECT_EQ(chip->tremolo_index, 4);
}

}  // namespace
