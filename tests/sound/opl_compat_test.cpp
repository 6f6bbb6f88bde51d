// The compatible OPL emulator: register decoding to operators, envelope
// transitions and key sources, waveform selection, the renderer's LFO
// sequences and panning.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "sound/opl_compat.h"
#include "support/opl_programs.h"

namespace {

using CompatOpl::OF_TYPE_ATT;
using CompatOpl::OF_TYPE_DEC;
using CompatOpl::OF_TYPE_OFF;
using CompatOpl::OF_TYPE_REL;
using CompatOpl::OF_TYPE_SUS;
using CompatOpl::OF_TYPE_SUS_NOKEEP;

template <class Chip>
std::unique_ptr<Chip> make_chip(uint32_t rate = 49716) {
  auto chip = std::make_unique<Chip>();
  chip->adlib_init(rate);
  return chip;
}

template <class Chip>
void run(Chip& chip, const OplProgram& p) {
  for (const OplWrite& w : p) chip.adlib_write(w.reg, w.val);
}

TEST(OplCompatTables, SpotValues) {
  const int16_t* w = CompatOpl::WaveTable();
  struct Case { unsigned index; int16_t value; };
  for (const Case c : {Case{1024, 0}, Case{1280, 16384}, Case{1792, -16384}, Case{0, 0}, Case{128, 16384},
                       Case{512, 0}, Case{2048, 0}, Case{2176, 16384}, Case{2100, -3225}, Case{2400, 0}})
    EXPECT_EQ(w[c.index], c.value) << c.index;
  EXPECT_EQ(CompatOpl::KslAtten(7, 15), 56);
  EXPECT_EQ(CompatOpl::KslAtten(7, 5), 43);
  EXPECT_EQ(CompatOpl::KslAtten(4, 5), 19);
  EXPECT_EQ(CompatOpl::KslAtten(1, 9), 2);
  EXPECT_EQ(CompatOpl::KslAtten(0, 15), 0);
}

// Register 20h-35h of each slot reaches its operator: channel c's first
// operator is op[c], its second op[c + 9]; the second set adds 18.
TEST(OplCompatRegisters, SlotRegistersReachTheirOperator) {
  struct Case { uint16_t reg; int op; };
  const Case cases[] = {{0x20, 0},  {0x23, 9},  {0x21, 1},  {0x25, 11}, {0x28, 3},  {0x2b, 12}, {0x2d, 14},
                        {0x30, 6},  {0x33, 15}, {0x35, 17}, {0x120, 18}, {0x123, 27}, {0x135, 35},
                        {0x26, -1}, {0x2e, -1}, {0x36, -1}, {0x3f, -1}};
  for (const Case& c : cases) {
    auto chip = make_chip<OPL3::Chip>();
    chip->adlib_write(c.reg, 0x40);  // vibrato on
    int found = -1;
    for (int i = 0; i < 36; i++)
      if (chip->op[i].vibrato_on) found = i;
    EXPECT_EQ(found, c.op) << std::hex << c.reg;
    EXPECT_EQ(chip->adlibreg[c.reg], 0x40);  // stored in every case
  }
}

TEST(OplCompatRegisters, RatesAndLevelsReachTheirOperator) {
  auto chip = make_chip<OPL2::Chip>();
  chip->adlib_write(0x6b, 0x00);  // channel 3's second operator: attack 0
  EXPECT_EQ(chip->op[12].attack_coef[1], 1.0);
  chip->adlib_write(0x8b, 0xf0);  // sustain level 15: 0.0, not 2^-7.5
  EXPECT_EQ(chip->op[12].sustain_amp, 0.0);
  chip->adlib_write(0x8b, 0x20);
  EXPECT_DOUBLE_EQ(chip->op[12].sustain_amp, 0.5);
  chip->adlib_write(0x4b, 0x08);  // TL 8: 6 dB
  EXPECT_DOUBLE_EQ(chip->op[12].level, std::pow(2.0, -15.0));
  chip->adlib_write(0xc3, 0x0e);  // feedback 7
  EXPECT_EQ(chip->op[3].feedback_scale, 32768);
}

TEST(OplCompatEnvelope, AttackDecaySustainReleaseOff) {
  auto chip = make_chip<OPL2::Chip>();
  run(*chip, OplInit());
  run(*chip, OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip->adlib_write(0x63, 0xf4);  // carrier: decay 4
  chip->adlib_write(0x83, 0x3f);  // sustain level 3, release 15
  const CompatOpl::operator_struct& o = chip->op[9];
  EXPECT_EQ(o.env_state, OF_TYPE_ATT);
  std::vector<int16_t> buf(49716);
  chip->adlib_getsample(buf.data(), 2);
  EXPECT_EQ(o.env_state, OF_TYPE_DEC);  // instant attack
  EXPECT_GT(o.env_amp, 0.999);
  chip->adlib_getsample(buf.data(), 49716);
  EXPECT_EQ(o.env_state, OF_TYPE_SUS);
  EXPECT_NEAR(o.env_amp, std::pow(2.0, -1.5), 1e-9);
  chip->adlib_write(0x23, 0x01);  // sustain hold off
  EXPECT_EQ(o.env_state, OF_TYPE_SUS_NOKEEP);
  chip->adlib_write(0x23, 0x21);
  EXPECT_EQ(o.env_state, OF_TYPE_SUS);
  run(*chip, OplKeyOff(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  EXPECT_EQ(o.env_state, OF_TYPE_REL);
  chip->adlib_getsample(buf.data(), 49716 / 10);
  EXPECT_EQ(o.env_state, OF_TYPE_OFF);
  EXPECT_EQ(o.env_amp, 0.0);
}

// A key-on while releasing restarts the phase at the wave's start and the
// attack from the current amplitude.
TEST(OplCompatEnvelope, KeyOnDuringReleaseKeepsTheAmplitude) {
  auto chip = make_chip<OPL2::Chip>();
  run(*chip, OplInit());
  run(*chip, OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip->adlib_write(0x83, 0x05);  // release 5
  const CompatOpl::operator_struct& o = chip->op[9];
  std::vector<int16_t> buf(4000);
  chip->adlib_getsample(buf.data(), 10);
  run(*chip, OplKeyOff(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip->adlib_getsample(buf.data(), 4000);
  EXPECT_EQ(o.env_state, OF_TYPE_REL);
  const double releasing = o.env_amp;
  EXPECT_GT(releasing, 0.1);
  EXPECT_LT(releasing, 0.9);
  chip->adlib_write(0xb0, uint8_t(0x20 | (OPL_A4_BLOCK << 2) | (OPL_A4_FNUM >> 8)));
  EXPECT_EQ(o.env_state, OF_TYPE_ATT);
  EXPECT_EQ(o.phase, 0u);  // waveform 0 starts at 0
  EXPECT_EQ(o.env_amp, releasing);
}

// The bass drum keyed by the rhythm bit first: a channel 6 key-on adds no
// source, so clearing the rhythm bit releases the operator.
TEST(OplCompatEnvelope, FirstKeySourceOnlyIsRecorded) {
  auto chip = make_chip<OPL2::Chip>();
  run(*chip, OplInit());
  chip->adlib_write(0xbd, 0x30);
  EXPECT_EQ(chip->op[6].key_sources, 2u);
  chip->adlib_write(0xb6, 0x20);
  EXPECT_EQ(chip->op[6].key_sources, 2u);
  chip->adlib_write(0xbd, 0x20);
  EXPECT_EQ(chip->op[6].key_sources, 0u);
  EXPECT_EQ(chip->op[6].env_state, OF_TYPE_REL);
}

// Instant attack: s = 4 AR + rate offset >= 62 on the OPL2 build, >= 60 on
// the OPL3 build.
TEST(OplCompatEnvelope, InstantAttackThresholdPerBuild) {
  auto two = make_chip<OPL2::Chip>();
  auto three = make_chip<OPL3::Chip>();
  // Block 0, F-number bit 9 clear, KSR on: rate offset 0 → s = 60.
  two->adlib_write(0x20, 0x10);
  two->adlib_write(0x60, 0xf0);
  three->adlib_write(0x20, 0x10);
  three->adlib_write(0x60, 0xf0);
  EXPECT_NE(two->op[0].attack_coef[0], 2.0);
  EXPECT_EQ(three->op[0].attack_coef[0], 2.0);
  two->adlib_write(0xb0, 0x04);  // block 1: rate offset 2 → s = 62
  EXPECT_EQ(two->op[0].attack_coef[0], 2.0);
}

TEST(OplCompatWaveforms, Opl2NeedsWaveformSelectAtWriteTime) {
  auto chip = make_chip<OPL2::Chip>();
  chip->adlib_write(0xe0, 0x02);
  EXPECT_EQ(chip->wave_sel[0], 0);
  chip->adlib_write(0x01, 0x20);  // a later enable does not apply the stored value
  EXPECT_EQ(chip->wave_sel[0], 0);
  chip->adlib_write(0xe0, 0x06);  // four waveforms only
  EXPECT_EQ(chip->wave_sel[0], 2);
  EXPECT_EQ(chip->op[0].wave_mask, 511u);
}

TEST(OplCompatWaveforms, Opl3ReducesWaveformsOutsideOpl3Mode) {
  auto chip = make_chip<OPL3::Chip>();
  chip->adlib_write(0xe0, 0x06);
  EXPECT_EQ(chip->wave_sel[0], 2);
  chip->adlib_write(0x105, 0x01);
  chip->adlib_write(0xe0, 0x06);
  EXPECT_EQ(chip->wave_sel[0], 6);
  chip->adlib_write(0x1e3, 0x07);  // second set, channel 0's second operator
  EXPECT_EQ(chip->wave_sel[22 + 3], 7);
  EXPECT_EQ(chip->op[27].wave_mask, 1023u);
}

TEST(OplCompatRegisters, FourOperatorPairsAndTheirSecondChannel) {
  auto chip = make_chip<OPL3::Chip>();
  chip->adlib_write(0x104, 0x09);  // pairs 0+3 of both sets
  EXPECT_TRUE(chip->op[0].four_op);
  EXPECT_TRUE(chip->op[3].four_op_attached);
  EXPECT_TRUE(chip->op[18].four_op);
  EXPECT_TRUE(chip->op[21].four_op_attached);
  EXPECT_FALSE(chip->op[1].four_op);
  // In OPL3 mode the second channel's A0h/B0h only store their value.
  chip->adlib_write(0x105, 0x01);
  chip->adlib_write(0xa3, 0xff);
  chip->adlib_write(0xb3, 0x3f);
  EXPECT_EQ(chip->op[3].phase_step, 0u);
  EXPECT_EQ(chip->op[3].key_sources, 0u);
  EXPECT_EQ(chip->adlibreg[0xb3], 0x3f);
  // The first channel keys all four.
  chip->adlib_write(0xb0, 0x20);
  for (const int i : {0, 9, 3, 12}) EXPECT_EQ(chip->op[i].key_sources, 1u) << i;
}

TEST(OplCompatRegisters, StatusAndIndexPorts) {
  auto two = make_chip<OPL2::Chip>();
  EXPECT_EQ(two->adlib_reg_read(0x388), 0x06u);
  EXPECT_EQ(two->adlib_reg_read(0x389), 0xffu);
  auto three = make_chip<OPL3::Chip>();
  three->adlib_write_index(0x38a, 0x05);
  EXPECT_EQ(three->opl_index, 0x105u);
  three->adlib_write_index(0x38a, 0x20);
  EXPECT_EQ(three->opl_index, 0x20u);
  three->adlib_write(0x105, 1);
  three->adlib_write_index(0x38a, 0x20);
  EXPECT_EQ(three->opl_index, 0x120u);
  EXPECT_EQ(three->adlib_reg_read(0x389), 0x00u);
}

// The renderer's tremolo factors stay within 2^-0.2 (shallow) and 2^-0.8
// (deep) of full; vibrato steps are halved in the shallow setting.
TEST(OplCompatRender, TremoloAndVibratoBounds) {
  auto chip = make_chip<OPL2::Chip>();
  int32_t lo_shallow = 1 << 30, lo_deep = 1 << 30, hi = 0;
  for (int i = 0; i < 53; i++) {
    lo_deep = std::min(lo_deep, chip->trem_steps[i]);
    lo_shallow = std::min(lo_shallow, chip->trem_steps[53 + i]);
    hi = std::max({hi, chip->trem_steps[i], chip->trem_steps[53 + i]});
  }
  EXPECT_EQ(hi, 65536);
  EXPECT_EQ(lo_deep, int32_t(std::pow(2.0, -0.8) * 65536));
  EXPECT_EQ(lo_shallow, int32_t(std::pow(2.0, -0.2) * 65536));
  EXPECT_EQ(chip->vib_steps[4] >> 1, -4);
}

TEST(OplCompatRender, ChannelWithBothOperatorsOffDoesNotAdvance) {
  auto chip = make_chip<OPL2::Chip>();
  run(*chip, OplInit());
  chip->adlib_write(0xa0, 0x44);
  chip->adlib_write(0xb0, 0x12);  // a frequency, no key-on
  std::vector<int16_t> buf(1000);
  chip->adlib_getsample(buf.data(), 1000);
  EXPECT_EQ(chip->op[0].phase, 0u);
  EXPECT_EQ(chip->op[9].env_clock, 0u);
  for (int16_t v : buf) ASSERT_EQ(v, 0);
}

TEST(OplCompatRender, StereoOnlyInOpl3Mode) {
  auto chip = make_chip<OPL3::Chip>();
  run(*chip, OplInit());
  run(*chip, OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  chip->adlib_write(0xc0, 0x10);  // left only: ignored outside OPL3 mode
  std::vector<int16_t> buf(2 * 600);
  chip->adlib_getsample(buf.data(), 600);
  bool sound = false;
  for (int i = 0; i < 600; i++) {
    ASSERT_EQ(buf[i * 2], buf[i * 2 + 1]);
    sound |= buf[i * 2] != 0;
  }
  EXPECT_TRUE(sound);
  chip->adlib_write(0x105, 1);
  chip->adlib_write(0xc0, 0x10);
  chip->adlib_getsample(buf.data(), 600);
  for (int i = 0; i < 600; i++) ASSERT_EQ(buf[i * 2 + 1], 0);
}

// The vibrato product of a high note wraps at 32 bits; it is computed
// unsigned, so it is defined (the sanitizer build checks).
TEST(OplCompatRender, HighNoteWithVibratoIsDefined) {
  auto chip = make_chip<OPL2::Chip>(8000);
  run(*chip, OplInit());
  chip->adlib_write(0xbd, 0x40);
  run(*chip, OplSineNote(0, 0, 1023, 7));
  chip->adlib_write(0x23, 0x6f);  // carrier: vibrato, multiplier 15
  EXPECT_GT(uint64_t(chip->op[9].phase_step) * 642, uint64_t(1) << 31);
  std::vector<int16_t> buf(8000);
  chip->adlib_getsample(buf.data(), 8000);
  SUCCEED();
}

}  // namespace
