// The YM3812 and YMF262 cores: built tables, register decoding, envelope
// limits, the rhythm section, the OPL3 address rule, routing and panning.
#include <gtest/gtest.h>

#include <vector>

#include "sound/ym3812.h"
#include "sound/ym_common.h"
#include "sound/ymf262.h"
#include "support/audio_measure.h"
#include "support/opl_programs.h"

namespace {

// The samples from `from` on (drops an attack transient).
std::vector<double> tail(const std::vector<double>& s, size_t from) {
  return from < s.size() ? std::vector<double>(s.begin() + long(from), s.end()) : std::vector<double>{};
}

struct Ym3812Chip {
  FM_OPL* chip = ym3812_init(nullptr, 3600000, 50000);
  ~Ym3812Chip() { ym3812_shutdown(chip); }
  void Write(uint16_t reg, uint8_t val) {
    ym3812_write(chip, 0, reg & 0xff);
    ym3812_write(chip, 1, val);
  }
  void Run(const OplProgram& p) {
    for (const OplWrite& w : p) Write(w.reg, w.val);
  }
  std::vector<double> Render(int n) {
    std::vector<int16_t> buf(size_t(n), 0);
    ym3812_update_one(chip, buf.data(), n);
    return std::vector<double>(buf.begin(), buf.end());
  }
};

struct Ymf262Chip {
  YMF262::OPL3* chip = ymf262_init(nullptr, 14400000, 50000);
  ~Ymf262Chip() { ymf262_shutdown(chip); }
  void Write(uint16_t reg, uint8_t val) {
    ymf262_write(chip, reg >= 0x100 ? 2 : 0, reg & 0xff);
    ymf262_write(chip, 1, val);
  }
  void Run(const OplProgram& p) {
    for (const OplWrite& w : p) Write(w.reg, w.val);
  }
  // Outputs A, B, C, D.
  std::vector<std::vector<double>> Render(int n) {
    std::vector<int16_t> buf[4];
    int16_t* ptrs[4];
    for (int k = 0; k < 4; k++) {
      buf[k].assign(size_t(n), 0);
      ptrs[k] = buf[k].data();
    }
    ymf262_update_one(chip, ptrs, n);
    std::vector<std::vector<double>> out;
    for (auto& b : buf) out.emplace_back(b.begin() + n / 10, b.end());
    return out;
  }
};

TEST(Ym3812Tables, SpotValues) {
  Ym3812Chip c;
  struct Case { unsigned index; int32_t value; };
  for (const Case t : {Case{0, 4084}, Case{1, -4084}, Case{512, 2042}, Case{513, -2042}, Case{6143, -1}, Case{6144, 0}})
    EXPECT_EQ(ym3812_tl_tab(t.index), t.value) << t.index;
  // sin_tab: the sign in bit 0, silence (6144) in the half and quarter waves.
  struct SinCase { unsigned index; uint32_t value; };
  for (const SinCase t : {SinCase{0, 4274}, SinCase{256, 0}, SinCase{512, 4275}, SinCase{768, 1},
                          SinCase{1024 + 768, 6144}, SinCase{2048 + 768, 0}, SinCase{3072 + 256 + 3, 6144}})
    EXPECT_EQ(ym3812_sin_tab(t.index), t.value) << t.index;
}

TEST(Ym3812Tables, SharedConstants) {
  using namespace YmCommon;
  EXPECT_EQ(ksl_tab[7 * 16 + 15], 224);
  EXPECT_EQ(ksl_tab[1 * 16 + 9], 8);
  EXPECT_EQ(ksl_tab[0 * 16 + 15], 0);
  EXPECT_EQ(sl_tab[15], 496u);
  EXPECT_EQ(eg_inc[8 * 8 + 0], 2);   // rate 14 patterns doubled
  EXPECT_EQ(eg_inc[11 * 8 + 1], 4);
  EXPECT_EQ(eg_rate_select[15], 14 * 8);  // rates 0 infinite
  EXPECT_EQ(eg_rate_shift[16], 12);
  EXPECT_EQ(eg_rate_select[16 + 4 * 12 + 3], 3 * 8);
  EXPECT_EQ(eg_rate_select[70], 6 * 8);
  EXPECT_EQ(eg_rate_select[76], 12 * 8);
  EXPECT_EQ(lfo_am_table[7], 1);
  EXPECT_EQ(lfo_am_table[107], 26);
  EXPECT_EQ(lfo_am_table[209], 1);
  EXPECT_EQ(lfo_pm_table[7 * 16 + 8 + 4], -7);  // deep, top F-number bits 7
  EXPECT_EQ(lfo_pm_table[7 * 16 + 4], -3);      // shallow
}

TEST(Ym3812Registers, SlotArrayDecodesOperatorRegisters) {
  struct Case { uint8_t reg; int chan, slot; };
  for (const Case t : {Case{0x20, 0, 0}, Case{0x23, 0, 1}, Case{0x28, 3, 0}, Case{0x2d, 5, 1},
                       Case{0x30, 6, 0}, Case{0x35, 8, 1}, Case{0x26, -1, 0}, Case{0x36, -1, 0}}) {
    Ym3812Chip c;
    c.Write(t.reg, 0x0c);  // multiplier 12 → 24
    int found = -1, found_slot = -1;
    for (int ch = 0; ch < 9; ch++)
      for (int s = 0; s < 2; s++)
        if (c.chip->ch[ch].slot[s].mult == 24) {
          found = ch;
          found_slot = s;
        }
    EXPECT_EQ(found, t.chan) << std::hex << int(t.reg);
    if (t.chan >= 0) {
      EXPECT_EQ(found_slot, t.slot);
    }
  }
}

// Attack rate 15 with a rate key of 2 or more (rate + key >= 78) uses the
// all-8 row: full level at the first envelope tick.
TEST(Ym3812Envelope, InstantAttackFromRate78) {
  Ym3812Chip c;
  c.Run(OplInit());
  c.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));  // key code 8, rate key 2
  const OPL_SLOT& s = c.chip->ch[0].slot[1];
  EXPECT_EQ(s.attack_rate + s.rate_key, 78u);
  EXPECT_EQ(s.attack_select, YmCommon::INSTANT_ATTACK_SELECT);
  c.Render(1);
  EXPECT_EQ(s.env_level, 0);
  // Block 0: rate key 0, index 76 uses the rate-15 row.
  Ym3812Chip d;
  d.Run(OplSineNote(0, 0, OPL_A4_FNUM, 0));
  EXPECT_EQ(d.chip->ch[0].slot[1].attack_select, 12 * 8);
}

TEST(Ym3812Registers, UnchangedB0OnlyKeysTheSlots) {
  Ym3812Chip c;
  c.Run(OplSineNote(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  c.Run(OplKeyOff(0, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  OPL_SLOT& s = c.chip->ch[0].slot[1];
  s.phase_step = 12345;  // would be recomputed by a frequency change
  c.Write(0xb0, uint8_t(0x20 | (OPL_A4_BLOCK << 2) | (OPL_A4_FNUM >> 8)));
  EXPECT_EQ(s.phase_step, 12345u);
  EXPECT_EQ(s.eg_state, YmCommon::EG_ATTACK);
}

TEST(Ym3812Registers, TimerControlAndWaveSelect) {
  Ym3812Chip c;
  EXPECT_EQ(c.chip->noise_reg, 1u);
  c.Write(0x02, 0xff);
  c.Write(0x04, 0x01);
  EXPECT_EQ(c.chip->status, 0);
  EXPECT_EQ(ym3812_read(c.chip, 0), 0x06);
  EXPECT_EQ(ym3812_read(c.chip, 1), 0xff);
  // Waveforms only while register 01h bit 5 is set; clearing it keeps them.
  c.Write(0xe0, 0x02);
  EXPECT_EQ(c.chip->ch[0].slot[0].waveform_offset, 0);
  c.Write(0x01, 0x20);
  c.Write(0xe0, 0x02);
  EXPECT_EQ(c.chip->ch[0].slot[0].waveform_offset, 2048);
  c.Write(0x01, 0x00);
  c.Write(0xe0, 0x03);
  EXPECT_EQ(c.chip->ch[0].slot[0].waveform_offset, 2048);
}

// With the rhythm bit the bass drum is doubled and its first slot never
// reaches the output, even with connection 1.
TEST(Ym3812Rhythm, BassDrumFirstSlotIsNeverHeard) {
  Ym3812Chip c;
  c.Run(OplInit());
  OplProgram note = OplSineNote(6, 0, OPL_A4_FNUM, OPL_A4_BLOCK);
  note.back().val &= uint8_t(~0x20);
  c.Run(note);
  c.Write(0x50, 0x00);  // first slot at full level
  c.Write(0x53, 0x3f);  // second slot silent
  c.Write(0xc6, 0x01);  // connection 1
  c.Write(0xbd, 0x30);
  // Only the second slot at its lowest level (47 dB down, doubled) is heard.
  const double rms = audio::Rms(tail(c.Render(5000), 500));
  EXPECT_LT(rms, 50.0);
}

TEST(Ymf262Tables, SpotValues) {
  Ymf262Chip c;
  struct Case { unsigned index; int32_t value; };
  for (const Case t : {Case{0, 4084}, Case{1, -4085}, Case{6144, 0}, Case{6655, -1}, Case{6656, 0}})
    EXPECT_EQ(ymf262_tl_tab(t.index), t.value) << t.index;
  struct SinCase { unsigned index; uint32_t value; };
  for (const SinCase t : {SinCase{6 * 1024, 0}, SinCase{6 * 1024 + 512, 1}, SinCase{7 * 1024, 0},
                          SinCase{7 * 1024 + 100, 1600}, SinCase{7 * 1024 + 1023, 1}, SinCase{4 * 1024 + 128, 0},
                          SinCase{4 * 1024 + 600, 6656}, SinCase{5 * 1024 + 300, ymf262_sin_tab(88)}})
    EXPECT_EQ(ymf262_sin_tab(t.index), t.value) << t.index;
}

// In OPL2 mode only index 05h on address port 2 reaches the second set.
TEST(Ymf262Registers, SecondSetAddressRule) {
  Ymf262Chip c;
  ymf262_write(c.chip, 2, 0x05);
  EXPECT_EQ(c.chip->address, 0x105u);
  ymf262_write(c.chip, 2, 0x20);
  EXPECT_EQ(c.chip->address, 0x20u);
  ymf262_write(c.chip, 2, 0x05);
  ymf262_write(c.chip, 3, 0x01);
  EXPECT_EQ(c.chip->opl3_mode, 1);
  ymf262_write(c.chip, 2, 0x20);
  EXPECT_EQ(c.chip->address, 0x120u);
  ymf262_write(c.chip, 0, 0x20);
  EXPECT_EQ(c.chip->address, 0x20u);
}

TEST(Ymf262Registers, IgnoredRegisters) {
  Ymf262Chip c;
  c.Write(0x105, 1);
  c.Write(0x1bd, 0x3f);  // no rhythm section in the second set
  EXPECT_EQ(c.chip->rhythm_bits, 0);
  EXPECT_EQ(c.chip->ch[15].slot[0].key_sources, 0u);
  // Waveform 4-7 written in OPL2 mode are kept as written but act as 0-3.
  c.Write(0x105, 0);
  c.Write(0xe0, 0x06);
  EXPECT_EQ(c.chip->ch[0].slot[0].waveform_number, 6);
  EXPECT_EQ(c.chip->ch[0].slot[0].waveform_offset, 2u * 1024);
}

TEST(Ymf262Attack, InstantFromRate76) {
  Ymf262Chip c;
  c.Run(OplSineNote(0, 0, OPL_A4_FNUM, 0));  // rate key 0: 16 + 60 = 76
  EXPECT_EQ(c.chip->ch[0].slot[1].attack_select, YmCommon::INSTANT_ATTACK_SELECT);
  EXPECT_EQ(c.chip->ch[0].slot[1].attack_mask, 0u);
}

// OPL2 mode: every channel feeds all four outputs at full level.
TEST(Ymf262Outputs, Opl2ModeFeedsAllFour) {
  Ymf262Chip c;
  c.Run(OplInit());
  c.Run(OplSineNote(2, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  c.Write(0xc2, 0x00);
  const auto out = c.Render(5000);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(audio::Rms(out[k]), 2890, 60) << k;
}

// OPL3 mode: C0h bits 4-7 enable outputs A-D; routing and panning checked
// by the energy of each output.
TEST(Ymf262Outputs, EnablesPanEachChannel) {
  for (const uint8_t bits : {0x10, 0x20, 0x40, 0x80, 0x30, 0xf0}) {
    Ymf262Chip c;
    c.Run(OplInit());
    c.Write(0x105, 1);
    c.Run(OplSineNote(5, 1, OPL_A4_FNUM, OPL_A4_BLOCK));
    c.Write(0x1c5, bits);
    const auto out = c.Render(5000);
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(audio::Rms(out[k]) > 1000, bool(bits & (0x10 << k))) << std::hex << int(bits) << " " << k;
  }
}

// Four-operator connection 1 (FM then AM): the first half (operators 1-2)
// is heard through channel p's enables, the second (3-4) through p + 3's.
TEST(Ymf262Outputs, PairHalvesUseTheirOwnChannelsEnables) {
  Ymf262Chip c;
  c.Run(OplInit());
  c.Write(0x105, 1);
  c.Write(0x104, 0x02);  // pair 1 + 4
  c.Run(OplSineNote(4, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  c.Run(OplSineNote(1, 0, OPL_A4_FNUM, OPL_A4_BLOCK));
  c.Write(0xc1, 0x10);  // channel 1: FM, output A
  c.Write(0xc4, 0x21);  // channel 4: AM, output B
  c.Write(0x4c, 0x3f);  // operator 4 silent: only operator 2 sounds, through A
  // (Total level 63 is 47 dB down, not silence.)
  auto out = c.Render(5000);
  EXPECT_GT(audio::Rms(out[0]), 1000);
  EXPECT_LT(audio::Rms(out[1]), 50);
  c.Write(0x4c, 0x00);
  c.Write(0x44, 0x3f);  // operator 2 silent, operator 4 heard through B
  out = c.Render(5000);
  EXPECT_LT(audio::Rms(out[0]), 50);
  EXPECT_GT(audio::Rms(out[1]), 1000);
}

}  // namespace
