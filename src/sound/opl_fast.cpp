// The fast OPL emulator: tables, register decoding, envelopes and the block
// routines of every synthesis mode. See opl_fast.h for the fixed-point
// conventions and the channel storage order.
#include "sound/opl_fast.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace VLOPL {

namespace {

// Emulates the chip with integer tables and cached steps. Register writes enter at Chip::WriteReg,
// which finds the channel or operator and has it recompute the values that depend on the changed
// bits. GenerateBlock2 and GenerateBlock3 ask ForwardLFO for a stretch with constant vibrato and
// tremolo, then walk the channels; each one's synth_handler adds its samples to the output and
// returns the next channel to play. InitTables and Setup must both have run before sound is
// generated, since the waves and volumes come from the first and the steps for the output rate
// from the second.
constexpr uint32_t WAVE_SHIFT = 22;
// One LFO step. lfo_add has 12 fraction bits per chip sample, so a step lasts 2^20 / 2^12 = 256
// chip samples.
constexpr uint32_t LFO_MAX = 1u << 20;
// The noise counter uses the same 12 fraction bits, so the generator is clocked once per chip
// sample.
constexpr uint32_t NOISE_SHIFT = 12;
constexpr int32_t QUIET = 384;  // attenuation from which an operator is silent
constexpr int32_t ENV_MAX = 511;

int16_t wave_table[4096];
// Gains for attenuations 0 to 383 only; a volume must be compared with QUIET before it is used as
// an index.
uint16_t mul_table[384];
uint8_t ksl_table[128];
bool tables_done = false;

// Start of each waveform in wave_table, its key-on phase (>> 22) and index mask.
constexpr uint16_t WAVE_BASE_TABLE[8] = {0x000, 0x200, 0x200, 0x800, 0xa00, 0xc00, 0x100, 0x400};
// Waveform 0 starts at table index 000h with the negated half, so a start of 512 makes a new note
// begin on the positive half at 200h.
constexpr uint16_t WAVE_START_TABLE[8] = {512, 0, 0, 0, 0, 512, 512, 256};
// A mask of 511 repeats one half of a wave. The 512 of waveform 6 keeps a single bit, so from base
// 100h only entries 100h and 300h are read, the negative and positive peaks: a square wave.
constexpr uint16_t WAVE_MASK_TABLE[8] = {1023, 1023, 511, 511, 1023, 1023, 512, 1023};

// Register 40h bits 7-6 → shift of the key scale base (31: off).
constexpr uint8_t KSL_SHIFT_TABLE[4] = {31, 1, 2, 0};

// Attenuation rising from 0 to 25 and back, one entry per LFO step, and shifted down by
// tremolo_strength before use.
constexpr uint8_t TREMOLO_TABLE[52] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
    15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0};

// Low 3 bits: a shift of the vibrato amount; bit 7: the sign.
constexpr int8_t VIBRATO_TABLE[8] = {1, 0, 1, 30, -127, -128, -127, -98};

constexpr uint8_t ENVELOPE_INCREASE_TABLE[13] = {4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32};
// Attack lengths in chip samples at shift 0, with the same rows as the increase table; each shift
// doubles them.
constexpr uint8_t ATTACK_SAMPLES_TABLE[13] = {69, 55, 46, 40, 35, 29, 23, 20, 19, 15, 11, 10, 9};

// Register 20h bits 3-0 → twice the frequency multiplier.
constexpr uint8_t FREQ_MUL_TABLE[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Register channel (low nibble + 16 * bank) → storage channel, -1 none.
constexpr auto CHANNEL_OFFSET_TABLE = [] {
  struct T { int8_t v[32]; } t{};
  for (int i = 0; i < 32; i++) {
    const int n = i & 15;
    const int bank = i >> 4;
    if (n > 8) {
      t.v[i] = -1;
      continue;
    }
    // Puts the two channels of a four-operator pair next to each other: register channels 0 to 5
    // are stored at 0, 2, 4, 1, 3, 5. The rendering code and Op(2), Op(3) rely on this to reach
    // the partner at this + 1.
    const int s = n < 6 ? (n % 3) * 2 + n / 3 : n;
    t.v[i] = int8_t(s + 9 * bank);
  }
  return t;
}();

// Operator register (low 5 bits + 32 * bank) → storage channel * 2 +
// operator, -1 none.
constexpr auto OP_OFFSET_TABLE = [] {
  struct T { int8_t v[64]; } t{};
  for (int i = 0; i < 64; i++) {
    if (i % 8 >= 6 || (i / 8) % 4 == 3) {
      t.v[i] = -1;
      continue;
    }
    int c = (i / 8) * 3 + (i % 8) % 3;
    // The second bank starts at entry 16 of the channel table, while c has only counted 12 by
    // then.
    if (c >= 12) c += 4;
    const int chan = CHANNEL_OFFSET_TABLE.v[c];
    // Register 2Bh has offset 11, so c is 3, the storage channel 1 and the operator 1, giving
    // entry 3.
    t.v[i] = int8_t(chan * 2 + (i % 8) / 3);
  }
  return t;
}();

// Four-operator masks of the storage channels.
constexpr uint8_t FOUR_MASKS[18] = {0x01, 0x81, 0x02, 0x82, 0x04, 0x84, 0x40, 0x40, 0x40,
                                    0x08, 0x88, 0x10, 0x90, 0x20, 0xa0, 0, 0, 0};

// An envelope rate index (0..75) → row of the increase table and shift.
void envelope_select(uint32_t val, uint8_t& index, uint8_t& shift) {
  // The low two bits choose the row and the rest the shift: 22 gives row 2 and shift 7. From 52 on
  // the shift is 0 and rows 4 to 11 take over; from 60 on row 12 is the limit.
  if (val < 13 * 4) {
    index = uint8_t(val & 3);
    shift = uint8_t(12 - (val >> 2));
  } else if (val < 15 * 4) {
    index = uint8_t(val - 12 * 4);
    shift = 0;
  } else {
    index = 12;
    shift = 0;
  }
}

}  // namespace

void InitTables() {
  if (tables_done) return;
  tables_done = true;
  // Sine: 200h-3FFh, its negation at 000h-1FFh.
  for (int i = 0; i < 512; i++) {
    // The half-step offset makes the half-wave symmetric and keeps zero out of the angles; the
    // smallest entry is 12.
    const auto s = int16_t(std::sin((i + 0.5) * (std::numbers::pi / 512.0)) * 4084);
    wave_table[0x200 + i] = s;
    wave_table[0x000 + i] = int16_t(-s);
  }
  // Exponential at 700h-7FFh, its negated mirror at 600h-6FFh.
  for (int i = 0; i < 256; i++) {
    // Halves every 32 entries, starting near 4074.
    const auto e = int16_t(0.5 + std::pow(2.0, -1.0 + (255 - i * 8) * (1.0 / 256)) * 4085);
    wave_table[0x700 + i] = e;
    wave_table[0x6ff - i] = int16_t(-e);
  }
  // The regions overlap between waveforms: silence at 400h-5FFh follows the positive half at 200h,
  // so waveform 1 reads both from base 200h.
  for (int i = 0; i < 256; i++) {
    // Silence: entry 0 (the smallest value of the sine).
    wave_table[0x400 + i] = wave_table[0];
    wave_table[0x500 + i] = wave_table[0];
    wave_table[0x900 + i] = wave_table[0];
    wave_table[0xc00 + i] = wave_table[0];
    wave_table[0xd00 + i] = wave_table[0];
    // First quarter of the sine.
    wave_table[0x800 + i] = wave_table[0x200 + i];
    // Double speed sine and its positive half.
    wave_table[0xa00 + i] = wave_table[0x200 + i * 2];
    wave_table[0xb00 + i] = wave_table[0x000 + i * 2];
    wave_table[0xe00 + i] = wave_table[0x200 + i * 2];
    wave_table[0xf00 + i] = wave_table[0x200 + i * 2];
  }
  // 32 steps of attenuation halve the gain, from about 0.997 at entry 0 to half of that at entry
  // 32. Entry 384 would be twelve halvings down, which is where QUIET cuts off.
  for (int i = 0; i < 384; i++)
    mul_table[i] = uint16_t(0.5 + std::pow(2.0, -1.0 + (255 - i * 8) * (1.0 / 256)) * 65536);
  static constexpr uint8_t SCALE[16] = {64, 32, 24, 19, 16, 12, 11, 10, 8, 6, 5, 4, 3, 2, 1, 0};
  for (int oct = 0; oct < 8; oct++) {
    const int base = oct * 8;
    for (int i = 0; i < 16; i++) {
      // Octave 4 with the top F-number bits at 8 gives 32 - 8 = 24, stored as 96. Negative results
      // become 0, and the largest, 56 * 4 = 224, still fits the byte.
      const int val = base - SCALE[i];
      ksl_table[oct * 16 + i] = uint8_t(val < 0 ? 0 : val * 4);
    }
  }
}

const int16_t* WaveTable() { return wave_table; }
// The index is reduced to the table's size here, and by a mask in KslTableEntry, so any argument
// stays in range.
uint16_t MulTableEntry(unsigned index) { return mul_table[index % 384]; }
uint8_t KslTableEntry(unsigned index) { return ksl_table[index & 127]; }

// ---------------------------------------------------------------- operator

Operator::Operator() {
  wave_base = wave_table + WAVE_BASE_TABLE[0];
  wave_start = uint32_t(WAVE_START_TABLE[0]) << WAVE_SHIFT;
  wave_mask = WAVE_MASK_TABLE[0];
  // Gives vol_handler a target before the first key-on. The wave pointer set above is valid even
  // while the table is still empty, since the table is static.
  SetState(OFF);
}

// Changes state and vol_handler together: Silent tests the state while the volume comes from the
// handler, so setting one alone would make them disagree.
void Operator::SetState(uint8_t s) {
  state = s;
  switch (s) {
  case OFF: vol_handler = &Operator::VolumeOff; break;
  case RELEASE: vol_handler = &Operator::VolumeRelease; break;
  case SUSTAIN: vol_handler = &Operator::VolumeSustain; break;
  case DECAY: vol_handler = &Operator::VolumeDecay; break;
  default: vol_handler = &Operator::VolumeAttack; break;
  }
}

// Returns full attenuation without touching volume; being above QUIET, it mutes the operator.
int32_t Operator::VolumeOff() { return ENV_MAX; }

int32_t Operator::VolumeRelease() {
  int32_t vol = volume + RateForward(release_add);
  if (vol >= ENV_MAX) {
    vol = ENV_MAX;
    SetState(OFF);
  }
  volume = vol;
  return vol;
}

// With 20h bit 5 set the level is held; otherwise sustain goes on falling at the release rate, and
// VolumeRelease may turn the operator off.
int32_t Operator::VolumeSustain() {
  if (reg20 & 0x20) return volume;
  return VolumeRelease();
}

int32_t Operator::VolumeDecay() {
  int32_t vol = volume + RateForward(decay_add);
  // The level may overshoot sustain_level and is kept as it lands; only the bottom of the range is
  // clamped. Clearing rate_index starts the next phase without a leftover fraction.
  if (vol >= sustain_level) {
    if (vol >= ENV_MAX) {
      vol = ENV_MAX;
      SetState(OFF);
    } else {
      rate_index = 0;
      SetState(SUSTAIN);
    }
  }
  volume = vol;
  return vol;
}

int32_t Operator::VolumeAttack() {
  int32_t vol = volume;
  const int32_t change = RateForward(attack_add);
  if (!change) return vol;
  // ~vol is -(vol + 1), so the step shrinks as the level nears 0. From 511 a change of 1 gives 511
  // - 64 = 447. The arithmetic shift rounds down, so even at 0 the result goes to -1, which ends
  // the attack.
  vol += (~vol * change) >> 3;
  if (vol < 0) {
    vol = 0;
    rate_index = 0;
    SetState(DECAY);
  }
  volume = vol;
  return vol;
}

// The rate index is four times the register rate plus ksr, at most 15 * 4 + 15 = 75. A rate of
// zero sets the state's bit in rate_zero, which tells Silent that the level cannot move in that
// state.
void Operator::UpdateAttack(const Chip& chip) {
  const uint8_t rate = reg60 >> 4;
  if (rate) {
    attack_add = chip.attack_rates[(rate << 2) + ksr];
    rate_zero &= uint8_t(~(1 << ATTACK));
  } else {
    attack_add = 0;
    rate_zero |= 1 << ATTACK;
  }
}

void Operator::UpdateDecay(const Chip& chip) {
  const uint8_t rate = reg60 & 0xf;
  if (rate) {
    decay_add = chip.linear_rates[(rate << 2) + ksr];
    rate_zero &= uint8_t(~(1 << DECAY));
  } else {
    decay_add = 0;
    rate_zero |= 1 << DECAY;
  }
}

void Operator::UpdateRelease(const Chip& chip) {
  const uint8_t rate = reg80 & 0xf;
  if (rate) {
    release_add = chip.linear_rates[(rate << 2) + ksr];
    rate_zero &= uint8_t(~(1 << RELEASE));
    // Sustain without hold runs on the release rate, so its rate_zero bit follows the release
    // rate; with hold the bit is left alone.
    if (!(reg20 & 0x20)) rate_zero &= uint8_t(~(1 << SUSTAIN));
  } else {
    release_add = 0;
    rate_zero |= 1 << RELEASE;
    if (!(reg20 & 0x20)) rate_zero |= 1 << SUSTAIN;
  }
}

void Operator::UpdateAttenuation() {
  const uint8_t ksl_base = uint8_t(chan_data >> 16);
  const uint32_t tl = reg40 & 0x3f;
  // Both parts are in envelope steps: 40h = 4Ah with a key scale base of 96 gives 10 * 4 + (96 >>
  // 1) = 88. A shift of 31 removes the key scale part.
  total_level = int32_t(tl << 2) + (ksl_base >> KSL_SHIFT_TABLE[reg40 >> 6]);
}

void Operator::UpdateFrequency() {
  const uint32_t freq = chan_data & 0x3ff;
  const uint32_t block = (chan_data >> 10) & 7;
  // chan_data holds the F-number in bits 0-9 and the block in bits 10-12. At the chip's own rate
  // F-number 512, block 4 and multiplier 1 give 512 * 16 * 4096 = 2^25, so the 32-bit phase wraps
  // after 128 samples.
  wave_add = (freq << block) * freq_mul;
  if (reg20 & 0x40) {
    // The vibrato depth is the top three bits of the F-number, scaled like the frequency itself so
    // that both can simply be added.
    vib_strength = uint8_t((chan_data >> 7) & 7);
    vibrato = (uint32_t(vib_strength) << block) * freq_mul;
  } else {
    vib_strength = 0;
    vibrato = 0;
  }
}

void Operator::UpdateRates(const Chip& chip) {
  uint8_t new_ksr = uint8_t(chan_data >> 24);
  // Without 20h bit 4 only a quarter of the key code counts: 13 becomes 3. The rates are looked up
  // again only if the result differs.
  if (!(reg20 & 0x10)) new_ksr >>= 2;
  if (ksr == new_ksr) return;
  ksr = new_ksr;
  UpdateAttack(chip);
  UpdateDecay(chip);
  UpdateRelease(chip);
}

void Operator::Write20(const Chip& chip, uint8_t val) {
  const uint8_t change = reg20 ^ val;
  if (!change) return;
  reg20 = val;
  tremolo_mask = (val & 0x80) ? 0xff : 0;
  // Comes before the sustain test below, because a new key scale rate can change release_add.
  if (change & 0x10) UpdateRates(chip);
  if ((reg20 & 0x20) || !release_add)
    rate_zero |= 1 << SUSTAIN;
  else
    rate_zero &= uint8_t(~(1 << SUSTAIN));
  if (change & (0x40 | 0x0f)) {
    freq_mul = chip.freq_mul[val & 0xf];
    UpdateFrequency();
  }
}

void Operator::Write40(const Chip&, uint8_t val) {
  if (!(reg40 ^ val)) return;
  reg40 = val;
  UpdateAttenuation();
}

void Operator::Write60(const Chip& chip, uint8_t val) {
  const uint8_t change = reg60 ^ val;
  reg60 = val;
  if (change & 0x0f) UpdateDecay(chip);
  if (change & 0xf0) UpdateAttack(chip);
}

void Operator::Write80(const Chip& chip, uint8_t val) {
  const uint8_t change = reg80 ^ val;
  if (!change) return;
  reg80 = val;
  uint8_t sustain = val >> 4;
  // Sustain level 15 is the bottom of the range.
  if (sustain == 15) sustain = 31;
  // Level 14 becomes 224 and level 15 becomes 31 * 16 = 496, just above the end of the range at
  // 511.
  sustain_level = sustain << 4;
  if (change & 0x0f) UpdateRelease(chip);
}

void Operator::WriteE0(const Chip& chip, uint8_t val) {
  if (!(regE0 ^ val)) return;
  regE0 = val;
  // Waveforms 0-3 are available when wave_form_mask allows them, and 0-7 in OPL3 mode. The choice
  // is made at this write; changing 01h or 105h does not revisit it.
  const uint8_t wave_form = val & ((0x3 & chip.wave_form_mask) | (0x7 & chip.opl3_active));
  wave_base = wave_table + WAVE_BASE_TABLE[wave_form];
  wave_start = uint32_t(WAVE_START_TABLE[wave_form]) << WAVE_SHIFT;
  wave_mask = WAVE_MASK_TABLE[wave_form];
}

void Operator::KeyOn(uint8_t mask) {
  // key_on has one bit per source, 1 for the channel and 2 for the rhythm section. The note
  // restarts only if no source held it, and the attack sets out from the current volume, which is
  // not reset.
  if (!key_on) {
    wave_index = wave_start;
    rate_index = 0;
    SetState(ATTACK);
  }
  key_on |= mask;
}

void Operator::KeyOff(uint8_t mask) {
  key_on &= uint8_t(~mask);
  // Release begins when the last source lets go; an operator already off is not woken.
  if (!key_on && state != OFF) SetState(RELEASE);
}

bool Operator::Silent() const {
  // Being quiet is not enough: an attack may still become audible, so the current state must also
  // have a rate of zero before a channel may be skipped.
  if (total_level + volume < QUIET) return false;
  return rate_zero & (1 << state);
}

void Operator::Prepare(const Chip& chip) {
  // Called once per stretch, not per sample; this holds because ForwardLFO ends a stretch where
  // the LFO values change.
  current_level = total_level + (chip.tremolo_value & tremolo_mask);
  wave_current = wave_add;
  if (vib_strength >> chip.vibrato_shift) {
    uint32_t add = vibrato >> chip.vibrato_shift;
    const auto sign = uint32_t(int32_t(chip.vibrato_sign));
    // Negates without a branch when the sign is -1: 5 becomes ~5 + 1 = -5. With sign 0 the value
    // is unchanged. The unsigned sum then lowers or raises the step.
    add = (add ^ sign) - sign;
    wave_current += add;
  }
}

// vol must be below QUIET, the size of mul_table; callers test this first. The gain is a 16-bit
// fraction, so the shift by 16 completes the multiplication.
int32_t Operator::GetWave(uint32_t index, int32_t vol) const {
  return (wave_base[index & wave_mask] * int32_t(mul_table[vol])) >> 16;
}

int32_t Operator::GetSample(uint32_t modulation) {
  // Envelope and phase move on before the quiet test, so an inaudible operator stays in time and
  // returns at the right position.
  const int32_t vol = ForwardVolume();
  const uint32_t index = ForwardWave();
  if (vol >= QUIET) return 0;
  return GetWave(index + modulation, vol);
}

// ----------------------------------------------------------------- channel

Channel::Channel() { SetSynth(SynthMode::FM2); }

// Selects a block routine compiled for one mode, so the sample loops contain no mode tests. It
// must run again whenever a connection bit, the rhythm bit or the OPL3 state changes, or the old
// output format would stay in use.
void Channel::SetSynth(SynthMode m) {
  mode = m;
  switch (m) {
  case SynthMode::ADDITIVE2: synth_handler = &Channel::BlockTemplate<SynthMode::ADDITIVE2>; break;
  case SynthMode::FM2: synth_handler = &Channel::BlockTemplate<SynthMode::FM2>; break;
  case SynthMode::ADDITIVE2_STEREO: synth_handler = &Channel::BlockTemplate<SynthMode::ADDITIVE2_STEREO>; break;
  case SynthMode::FM2_STEREO: synth_handler = &Channel::BlockTemplate<SynthMode::FM2_STEREO>; break;
  case SynthMode::FM_FM4: synth_handler = &Channel::BlockTemplate<SynthMode::FM_FM4>; break;
  case SynthMode::AM_FM4: synth_handler = &Channel::BlockTemplate<SynthMode::AM_FM4>; break;
  case SynthMode::FM_AM4: synth_handler = &Channel::BlockTemplate<SynthMode::FM_AM4>; break;
  case SynthMode::AM_AM4: synth_handler = &Channel::BlockTemplate<SynthMode::AM_AM4>; break;
  case SynthMode::RHYTHM: synth_handler = &Channel::BlockTemplate<SynthMode::RHYTHM>; break;
  case SynthMode::RHYTHM_STEREO: synth_handler = &Channel::BlockTemplate<SynthMode::RHYTHM_STEREO>; break;
  default: synth_handler = &Channel::BlockTemplate<SynthMode::FM2>; mode = SynthMode::FM2; break;
  }
}

void Channel::SetChanData(const Chip& chip, uint32_t data) {
  const uint32_t change = chan_data ^ data;
  chan_data = data;
  for (Operator& o : op) {
    // The operators compute from their own copy of the channel data, so it has to be stored before
    // the updates below.
    o.chan_data = data;
    o.UpdateFrequency();
  }
  if (change & (0xffu << 16)) {
    op[0].UpdateAttenuation();
    op[1].UpdateAttenuation();
  }
  if (change & (0xffu << 24)) {
    op[0].UpdateRates(chip);
    op[1].UpdateRates(chip);
  }
}

void Channel::UpdateFrequency(const Chip& chip, uint8_t four_op) {
  uint32_t data = chan_data & 0xffff;
  // The index is the block and the top four F-number bits. Block 4 with F-number 200h makes data
  // 1200h and the index 72, whose entry is 96.
  const uint32_t ksl_base = ksl_table[data >> 6];
  uint32_t key_code = (data & 0x1c00) >> 9;
  // 08h bit 6 chooses which F-number bit completes the key code: for data 1200h it is 9 with bit
  // 9, and 8 with bit 8.
  if (chip.reg08 & 0x40)
    key_code |= (data & 0x100) >> 8;
  else
    key_code |= (data & 0x200) >> 9;
  data |= (key_code << 24) | (ksl_base << 16);
  SetChanData(chip, data);
  // The first channel of an active pair passes its pitch on, as operators 3 and 4 live in the next
  // channel.
  if (four_op & 0x3f) (this + 1)->SetChanData(chip, data);
}

void Channel::WriteA0(const Chip& chip, uint8_t val) {
  // Zero outside OPL3 mode. Bit 7 marks the second channel of a pair, and the low six bits survive
  // only if 104h enables the pair, so a value above 80h means the second channel of an active
  // pair.
  const uint8_t four_op = chip.reg104 & chip.opl3_active & four_mask;
  // The silent second channel of an active pair.
  if (four_op > 0x80) return;
  const uint32_t change = (chan_data ^ val) & 0xff;
  if (change) {
    chan_data ^= change;
    UpdateFrequency(chip, four_op);
  }
}

void Channel::WriteB0(const Chip& chip, uint8_t val) {
  const uint8_t four_op = chip.reg104 & chip.opl3_active & four_mask;
  if (four_op > 0x80) return;
  const uint32_t change = (chan_data ^ (uint32_t(val) << 8)) & 0x1f00;
  if (change) {
    chan_data ^= change;
    UpdateFrequency(chip, four_op);
  }
  // Only a change of the key bit acts, so a pitch change under a held note does not retrigger it.
  // regB0 is stored just on such a change.
  if (!((val ^ regB0) & 0x20)) return;
  regB0 = val;
  const unsigned ops = (four_op & 0x3f) ? 4 : 2;
  for (unsigned i = 0; i < ops; i++) {
    if (val & 0x20)
      Op(i).KeyOn(0x1);
    else
      Op(i).KeyOff(0x1);
  }
}

void Channel::WriteC0(const Chip& chip, uint8_t val) {
  if (!(val ^ regC0)) return;
  regC0 = val;
  const uint8_t fb = (val >> 1) & 7;
  // Feedback 7 becomes a shift of 2 and 1 a shift of 8. For 0 the shift of 31 leaves at most one
  // table entry of modulation.
  feedback = fb ? uint8_t(9 - fb) : 31;
  UpdateSynth(chip);
}

void Channel::UpdateSynth(const Chip& chip) {
  const bool rhythm_on = (four_mask & 0x40) && (chip.regBD & 0x20);
  if (rhythm_on) {
    // Channel 6 plays the rhythm section, in the output format of the
    // chip's mode; 7 and 8 take their plain mode (skipped while rhythm is
    // on), so switching rhythm or OPL3 mode never leaves a routine of the
    // wrong format behind.
    if (this == &chip.chan[6]) {
      SetSynth(chip.opl3_active ? SynthMode::RHYTHM_STEREO : SynthMode::RHYTHM);
      if (chip.opl3_active) {
        mask_left = (regC0 & 0x10) ? -1 : 0;
        mask_right = (regC0 & 0x20) ? -1 : 0;
      }
      return;
    }
  }
  if (!chip.opl3_active) {
    SetSynth((regC0 & 1) ? SynthMode::ADDITIVE2 : SynthMode::FM2);
    return;
  }
  // Either channel of an active pair may get here, but the mode is set on the first, which renders
  // both.
  if (four_mask & chip.reg104 & 0x3f) {
    Channel* chan0 = (four_mask & 0x80) ? this - 1 : this;
    Channel* chan1 = chan0 + 1;
    // Relies on the four-operator modes having the values 5 to 8 in SynthMode, the first channel's
    // connection adding 1 and the second's 2. Reordering them would select the wrong routine.
    const unsigned synth = 5 + (chan0->regC0 & 1) + 2 * (chan1->regC0 & 1);
    chan0->SetSynth(SynthMode(synth));
  } else {
    SetSynth((regC0 & 1) ? SynthMode::ADDITIVE2_STEREO : SynthMode::FM2_STEREO);
  }
  // Full or empty bit masks, so panning is an AND on each sample instead of a test.
  mask_left = (regC0 & 0x10) ? -1 : 0;
  mask_right = (regC0 & 0x20) ? -1 : 0;
}

template <bool Stereo>
void Channel::GeneratePercussion(Chip& chip, int32_t* output) {
  // Bass drum: channel 6 as a two-operator FM channel; with C0h bit 0 set
  // its first operator only feeds itself.
  const uint32_t mod = uint32_t(old[0] + old[1]) >> feedback;
  // The history moves before the new output is stored, so old[0], which modulates the second
  // operator, is the first operator's previous sample.
  old[0] = old[1];
  old[1] = Op(0).GetSample(mod);
  const uint32_t bd_mod = (regC0 & 1) ? 0 : uint32_t(old[0]);
  int32_t sample = Op(1).GetSample(bd_mod);

  const uint32_t noise_bit = chip.ForwardNoise() & 1;
  // Hi-hat and cymbal phases are advanced here, once per sample; their volumes are advanced
  // separately below, since GetSample would move the phases a second time.
  const uint32_t c2 = Op(2).ForwardWave();  // channel 7 operator 0
  const uint32_t c5 = Op(5).ForwardWave();  // channel 8 operator 1
  const uint32_t phase_bit = (((c2 & 0x88) ^ ((c2 << 5) & 0x80)) | ((c5 ^ (c5 << 2)) & 0x20)) ? 0x02 : 0x00;

  // Hi-hat.
  const int32_t hh_vol = Op(2).ForwardVolume();
  // Guards the gain lookup in GetWave, which has no entries from QUIET up.
  if (hh_vol < QUIET) {
    const uint32_t hh_index = (phase_bit << 8) | (0x34u << (phase_bit ^ (noise_bit << 1)));
    sample += Op(2).GetWave(hh_index, hh_vol);
  }
  // Snare drum.
  const int32_t sd_vol = Op(3).ForwardVolume();
  if (sd_vol < QUIET) {
    // Bit 8 of the hi-hat index gives 100h or 200h; a noise bit of 1 turns these into 000h and
    // 300h.
    const uint32_t sd_index = (0x100 + (c2 & 0x100)) ^ (noise_bit << 8);
    sample += Op(3).GetWave(sd_index, sd_vol);
  }
  // Tom-tom.
  sample += Op(4).GetSample(0);
  // Top cymbal.
  const int32_t tc_vol = Op(5).ForwardVolume();
  if (tc_vol < QUIET) {
    const uint32_t tc_index = (1 + phase_bit) << 8;
    sample += Op(5).GetWave(tc_index, tc_vol);
  }
  // The rhythm section is mixed at twice the level of a melodic channel.
  sample <<= 1;
  if (Stereo) {
    output[0] += sample;
    output[1] += sample;
  } else {
    output[0] += sample;
  }
}

// The return value tells the caller where to go on: three channels further after rhythm, two after
// a four-operator pair, otherwise one. That is how channels already rendered as part of another
// are skipped.
template <SynthMode M>
Channel* Channel::BlockTemplate(Chip& chip, uint32_t samples, int32_t* output) {
  constexpr bool FOUR_OP = M > SynthMode::FOUR_OP_START && M < SynthMode::FOUR_OP_END;
  constexpr bool RHYTHM_MODE = M == SynthMode::RHYTHM || M == SynthMode::RHYTHM_STEREO;
  constexpr bool STEREO = M != SynthMode::ADDITIVE2 && M != SynthMode::FM2 && M != SynthMode::RHYTHM;
  constexpr int NEXT = RHYTHM_MODE ? 3 : FOUR_OP ? 2 : 1;

  bool silent = false;
  // Only operators that end a chain are tested, since a modulator is not heard by itself. Rhythm
  // is never skipped.
  switch (M) {
  case SynthMode::ADDITIVE2:
  case SynthMode::ADDITIVE2_STEREO: silent = Op(0).Silent() && Op(1).Silent(); break;
  case SynthMode::FM2:
  case SynthMode::FM2_STEREO: silent = Op(1).Silent(); break;
  case SynthMode::FM_FM4: silent = Op(3).Silent(); break;
  case SynthMode::AM_FM4: silent = Op(0).Silent() && Op(3).Silent(); break;
  case SynthMode::FM_AM4: silent = Op(1).Silent() && Op(3).Silent(); break;
  case SynthMode::AM_AM4: silent = Op(0).Silent() && Op(2).Silent() && Op(3).Silent(); break;
  default: break;
  }
  if (silent) {
    // Clears the feedback history, so stale output does not modulate the first samples when the
    // channel is heard again.
    old[0] = old[1] = 0;
    return this + NEXT;
  }

  constexpr unsigned OPERATORS = RHYTHM_MODE ? 6 : FOUR_OP ? 4 : 2;
  for (unsigned i = 0; i < OPERATORS; i++) Op(i).Prepare(chip);

  if constexpr (RHYTHM_MODE) {
    for (uint32_t i = 0; i < samples; i++) GeneratePercussion<STEREO>(chip, output + (STEREO ? i * 2 : i));
    return this + NEXT;
  }

  for (uint32_t i = 0; i < samples; i++) {
    // The unsigned shift also works for negative sums because the wave mask drops the high bits:
    // -256 shifted by 8 is FFFFFFh, which a mask of 1023 turns into 1023, one entry back.
    const uint32_t mod = uint32_t(old[0] + old[1]) >> feedback;
    old[0] = old[1];
    old[1] = Op(0).GetSample(mod);
    int32_t sample;
    const int32_t out0 = old[0];
    if constexpr (M == SynthMode::ADDITIVE2 || M == SynthMode::ADDITIVE2_STEREO) {
      sample = out0 + Op(1).GetSample(0);
    } else if constexpr (M == SynthMode::FM2 || M == SynthMode::FM2_STEREO) {
      sample = Op(1).GetSample(uint32_t(out0));
    } else if constexpr (M == SynthMode::FM_FM4) {
      int32_t next = Op(1).GetSample(uint32_t(out0));
      next = Op(2).GetSample(uint32_t(next));
      sample = Op(3).GetSample(uint32_t(next));
    } else if constexpr (M == SynthMode::AM_FM4) {
      sample = out0;
      int32_t next = Op(1).GetSample(0);
      next = Op(2).GetSample(uint32_t(next));
      sample += Op(3).GetSample(uint32_t(next));
    } else if constexpr (M == SynthMode::FM_AM4) {
      sample = Op(1).GetSample(uint32_t(out0));
      const int32_t next = Op(2).GetSample(0);
      sample += Op(3).GetSample(uint32_t(next));
    } else {
      sample = out0;
      const int32_t next = Op(1).GetSample(0);
      sample += Op(2).GetSample(uint32_t(next));
      sample += Op(3).GetSample(0);
    }
    if constexpr (STEREO) {
      output[i * 2] += sample & mask_left;
      output[i * 2 + 1] += sample & mask_right;
    } else {
      output[i] += sample;
    }
  }
  return this + NEXT;
}

// -------------------------------------------------------------------- chip

Chip::Chip(bool opl3) : opl3_mode(opl3) {
  // The low six bits are the channel pair's bit in 104h, 80h marks the second channel of a pair
  // and 40h the channels used by rhythm.
  for (int i = 0; i < 18; i++) chan[i].four_mask = FOUR_MASKS[i];
}

uint32_t Chip::ForwardNoise() {
  noise_counter += noise_add;
  uint32_t count = noise_counter >> NOISE_SHIFT;
  noise_counter &= (1u << NOISE_SHIFT) - 1;
  for (; count > 0; --count) {
    // A shift register with feedback. A nonzero value cannot become zero this way, while zero
    // would remain zero, which is why Setup seeds it with 1.
    if (noise_value & 1) noise_value ^= 0x800302;
    noise_value >>= 1;
  }
  return noise_value;
}

uint32_t Chip::ForwardLFO(uint32_t samples) {
  // Each entry lasts four LFO steps. -127 gives sign -1 and shift 1; 30 gives shift 6, which
  // reduces any depth up to 7 to nothing.
  const int8_t vib = VIBRATO_TABLE[vibrato_index >> 2];
  vibrato_sign = int8_t(vib >> 7);
  vibrato_shift = uint8_t((vib & 7) + vibrato_strength);
  tremolo_value = uint8_t(TREMOLO_TABLE[tremolo_index] >> tremolo_strength);

  const uint32_t todo = LFO_MAX - lfo_counter;
  // Rounds up to the sample at which the counter reaches LFO_MAX: with lfo_add 4096 and a counter
  // of 0 that is 256. lfo_add must not be zero.
  uint32_t count = (todo + lfo_add - 1) / lfo_add;
  if (count > samples) {
    count = samples;
    lfo_counter += count * lfo_add;
  } else {
    lfo_counter += count * lfo_add;
    // The excess is kept, so the LFO rate stays exact on average. The new indices take effect at
    // the next call, not in the stretch being returned.
    lfo_counter &= LFO_MAX - 1;
    vibrato_index = (vibrato_index + 1) & 31;
    if (++tremolo_index >= 52) tremolo_index = 0;
  }
  return count;
}

void Chip::WriteBD(uint8_t val) {
  const uint8_t change = regBD ^ val;
  if (!change) return;
  regBD = val;
  vibrato_strength = (val & 0x40) ? 0x00 : 0x01;
  // Shallow tremolo is a quarter of the depth: 25 becomes 6.
  tremolo_strength = (val & 0x80) ? 0x00 : 0x02;
  if (val & 0x20) {
    if (change & 0x20) chan[6].SetSynth(opl3_active ? SynthMode::RHYTHM_STEREO : SynthMode::RHYTHM);
    // Bass drum, hi-hat, snare, tom-tom, cymbal.
    struct Key { uint8_t bit; uint8_t chan; uint8_t op; };
    static constexpr Key KEYS[] = {{0x10, 6, 0}, {0x10, 6, 1}, {0x01, 7, 0}, {0x08, 7, 1}, {0x04, 8, 0}, {0x02, 8, 1}};
    for (const Key& k : KEYS) {
      // Drum keys use source bit 2, so they neither cut nor restart a note held through B0h. The
      // bass drum bit keys both of its operators.
      if (val & k.bit)
        chan[k.chan].op[k.op].KeyOn(0x2);
      else
        chan[k.chan].op[k.op].KeyOff(0x2);
    }
  } else if (change & 0x20) {
    // regBD is already updated here, so channel 6 gets its plain mode back before the drum keys
    // are released.
    chan[6].UpdateSynth(*this);
    for (int c = 6; c <= 8; c++) {
      chan[c].op[0].KeyOff(0x2);
      chan[c].op[1].KeyOff(0x2);
    }
  }
}

void Chip::UpdateSynths() {
  for (Channel& c : chan) c.UpdateSynth(*this);
}

void Chip::WriteReg(uint32_t reg, uint8_t val) {
  reg &= 0x1ff;
  const unsigned bank = reg >> 8;
  auto op_of = [&](uint32_t r) -> Operator* {
    const int idx = OP_OFFSET_TABLE.v[(r & 0x1f) | (bank << 5)];
    // Register offsets without an operator are ignored by the callers.
    if (idx < 0) return nullptr;
    return &chan[idx >> 1].op[idx & 1];
  };
  auto chan_of = [&](uint32_t r) -> Channel* {
    const int idx = CHANNEL_OFFSET_TABLE.v[(r & 0xf) | (bank << 4)];
    return idx < 0 ? nullptr : &chan[idx];
  };
  switch ((reg & 0xf0) >> 4) {
  case 0x0:
    if (reg == 0x01) {
      wave_form_mask = ((val & 0x20) || opl3_mode) ? 0x7 : 0x0;
    } else if (reg == 0x104) {
      if (!((reg104 ^ val) & 0x3f)) return;
      // Bit 7 is always kept set, so that the second channel of a pair stays recognisable in the
      // four_op values of WriteA0 and WriteB0.
      reg104 = uint8_t(0x80 | (val & 0x3f));
      UpdateSynths();
    } else if (reg == 0x105) {
      if (!((opl3_active ^ val) & 1)) return;
      // Kept as FFh or 0 so that it can be used directly as an AND mask.
      opl3_active = (val & 1) ? 0xff : 0;
      UpdateSynths();
    } else if (reg == 0x08) {
      reg08 = val;
    }
    break;
  case 0x2:
  case 0x3:
    if (Operator* o = op_of(reg)) o->Write20(*this, val);
    break;
  case 0x4:
  case 0x5:
    if (Operator* o = op_of(reg)) o->Write40(*this, val);
    break;
  case 0x6:
  case 0x7:
    if (Operator* o = op_of(reg)) o->Write60(*this, val);
    break;
  case 0x8:
  case 0x9:
    if (Operator* o = op_of(reg)) o->Write80(*this, val);
    break;
  case 0xa:
    if (Channel* c = chan_of(reg)) c->WriteA0(*this, val);
    break;
  case 0xb:
    // Rhythm control exists in the first set only; 1BDh goes on to chan_of, which has no channel
    // 13 and so ignores it.
    if (reg == 0xbd) {
      WriteBD(val);
    } else if (Channel* c = chan_of(reg)) {
      c->WriteB0(*this, val);
    }
    break;
  case 0xc:
    if (Channel* c = chan_of(reg)) c->WriteC0(*this, val);
    break;
  case 0xe:
  case 0xf:
    if (Operator* o = op_of(reg)) o->WriteE0(*this, val);
    break;
  default: break;
  }
}

uint32_t Chip::WriteAddr(uint32_t port, uint8_t val) const {
  switch (port & 3) {
  case 0: return val;
  case 2:
    // Outside OPL3 mode the second port reaches the first register set, except for index 05h:
    // otherwise 105h could not be written to turn the mode on.
    if (opl3_active || val == 0x05) return 0x100u | val;
    return val;
  default: return 0;
  }
}

// Clears and fills one value per sample from the first nine channels. The channels must hold mono
// routines, as a stereo one would write twice as many values.
void Chip::GenerateBlock2(uint32_t total, int32_t* output) {
  while (total > 0) {
    const uint32_t samples = ForwardLFO(total);
    std::memset(output, 0, sizeof(int32_t) * samples);
    for (Channel* ch = chan; ch < chan + 9;) ch = (ch->*(ch->synth_handler))(*this, samples, output);
    total -= samples;
    output += samples;
  }
}

// Like GenerateBlock2 with interleaved left and right values, so output needs 2 * total entries
// and the channels must hold stereo routines.
void Chip::GenerateBlock3(uint32_t total, int32_t* output) {
  while (total > 0) {
    const uint32_t samples = ForwardLFO(total);
    std::memset(output, 0, sizeof(int32_t) * samples * 2);
    for (Channel* ch = chan; ch < chan + 18;) ch = (ch->*(ch->synth_handler))(*this, samples, output);
    total -= samples;
    output += samples * 2;
  }
}

void Chip::Setup(uint32_t rate) {
  if (rate == 0) rate = 1;
  const double scale = CHIP_RATE / double(rate);
  lfo_add = uint32_t(scale * (1 << 12) + 0.5);
  // ForwardLFO divides by this, so a very high rate must not round it to zero.
  if (!lfo_add) lfo_add = 1;
  noise_add = lfo_add;
  lfo_counter = 0;
  noise_counter = 0;
  noise_value = 1;
  vibrato_index = 0;
  tremolo_index = 0;

  const auto freq_scale = uint32_t(scale * 2048 + 0.5);
  for (int i = 0; i < 16; i++) freq_mul[i] = freq_scale * FREQ_MUL_TABLE[i];

  for (uint32_t i = 0; i < 76; i++) {
    uint8_t index, shift;
    envelope_select(i, index, shift);
    // Steps are 8.24 fractions. At the chip's own rate index 0 gives 4 << 9 = 2048, one level per
    // 8192 samples, and indices from 60 on give 2^26, four levels per sample.
    linear_rates[i] = uint32_t(scale * (uint32_t(ENVELOPE_INCREASE_TABLE[index]) << (21 - shift)));
  }
  // The attack add that best reproduces the chip's attack length, found by
  // simulating the attack curve.
  for (uint32_t i = 0; i < 62; i++) {
    uint8_t index, shift;
    envelope_select(i, index, shift);
    const auto original = uint32_t(scale * (uint32_t(ENVELOPE_INCREASE_TABLE[index]) << (21 - shift)));
    // The wanted attack length in output samples: index 22 means 46 << 7 = 5888 at the chip's own
    // rate. Below one sample there is nothing to search for, and the division by target further
    // down would fail.
    const auto target = int32_t((uint32_t(ATTACK_SAMPLES_TABLE[index]) << shift) / scale);
    if (target < 1) {
      attack_rates[i] = original;
      continue;
    }
    uint32_t guess_add = original;
    uint32_t best_add = original;
    uint32_t best_diff = 1u << 30;
    for (int pass = 0; pass < 16; pass++) {
      int32_t volume = ENV_MAX;
      uint32_t counter = 0;
      int32_t samples = 0;
      // Gives up at twice the target, so a guess that is too slow cannot run on for long.
      while (volume > 0 && samples < target * 2) {
        counter += guess_add;
        const int32_t change = int32_t(counter >> 24);
        counter &= 0xffffff;
        samples++;
        // Must stay the same formula as in VolumeAttack, or the rates found here would not give
        // the intended lengths.
        if (change) volume += (~volume * change) >> 3;
      }
      const int32_t diff = target - samples;
      const auto l_diff = uint32_t(std::labs(diff));
      if (l_diff < best_diff) {
        best_diff = l_diff;
        best_add = guess_add;
        if (!best_diff) break;
      }
      // An attack that took twice too long doubles the guess; the product needs 64 bits. The extra
      // 1 after a slow pass keeps rounding from repeating the same guess.
      guess_add = uint32_t(uint64_t(guess_add) * uint32_t(samples) / uint32_t(target));
      if (diff < 0) guess_add++;
    }
    attack_rates[i] = best_add;
  }
  // A change of 8 takes any level to -1 at once: 511 + ((-512 * 8) >> 3) = -1.
  for (uint32_t i = 62; i < 76; i++) attack_rates[i] = 8u << 24;  // instant

  for (int i = 0; i < 18; i++) chan[i].four_mask = FOUR_MASKS[i];

  // Every register through 00h and back, once in OPL3 mode for both banks.
  opl3_active = 0xff;
  UpdateSynths();
  for (uint32_t reg = 0; reg < 0x200; reg++) {
    // Writing 0 to 105h would leave OPL3 mode in the middle of the pass.
    if (reg == 0x105) continue;
    // The write handlers return early on an unchanged value, so two different writes guarantee
    // that one of them recomputes the cached values with the new rates; ending on 0 leaves the
    // registers cleared.
    WriteReg(reg, 0xff);
    WriteReg(reg, 0x0);
  }
  opl3_active = 0;
  // Returns the channels to mono routines before the first set is written again under OPL2 rules.
  UpdateSynths();
  for (uint32_t reg = 0; reg < 0xff; reg++) {
    WriteReg(reg, 0xff);
    WriteReg(reg, 0x0);
  }
}

}  // namespace VLOPL
