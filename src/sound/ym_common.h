// What the YM3812 and YMF262 cores share: the constant tables (key
// scaling, multipliers, sustain levels, the envelope increment patterns and
// rate selection, the LFO shapes, the operator slot map), the building of
// the logarithmic sine and its exponential table, and the steps that work
// alike on both chips' records (key on/off, rates, operator output, LFO,
// envelope, phase, noise, the rhythm section).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace YmCommon {

constexpr uint32_t EG_OFF = 0, EG_RELEASE = 1, EG_SUSTAIN = 2, EG_DECAY = 3, EG_ATTACK = 4;

// Key scale attenuation by block and the top four F-number bits, in
// 0.1875 dB units (block 7 given, each lower block 32 less, floored at 0).
constexpr auto ksl_tab = [] {
  constexpr double row7[16] = {0, 96, 128, 148, 160, 172, 180, 188, 192, 200, 204, 208, 212, 216, 220, 224};
  std::array<double, 128> t{};
  for (int b = 0; b < 8; b++)
    for (int i = 0; i < 16; i++) {
      const double v = row7[i] - 32.0 * (7 - b);
      t[b * 16 + i] = v < 0 ? 0 : v;
    }
  return t;
}();

// Register 40h bits 7-6 → shift of the key scale level (31: off).
constexpr uint8_t ksl_shift[4] = {31, 1, 2, 0};

// Register 20h bits 3-0 → twice the multiplier.
constexpr uint8_t mul_tab[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Sustain level code → envelope level.
constexpr auto sl_tab = [] {
  std::array<uint32_t, 16> t{};
  for (int i = 0; i < 15; i++) t[i] = uint32_t(i * 16);
  t[15] = 496;
  return t;
}();

// Envelope increments, eight per row; a row is addressed by row * 8.
constexpr auto eg_inc = [] {
  constexpr uint8_t base[8][8] = {
      {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1},
      {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2},
  };
  std::array<uint8_t, 15 * 8> t{};
  for (int r = 0; r < 8; r++)
    for (int i = 0; i < 8; i++) t[r * 8 + i] = base[r][i];
  for (int r = 4; r < 8; r++)  // rows 8-11: rate 14, the rate-13 patterns doubled
    for (int i = 0; i < 8; i++) t[(r + 4) * 8 + i] = uint8_t(base[r][i] * 2);
  for (int i = 0; i < 8; i++) {
    t[12 * 8 + i] = 4;  // rate 15
    t[13 * 8 + i] = 8;  // instant attack
    t[14 * 8 + i] = 0;  // infinite
  }
  return t;
}();

constexpr uint8_t INSTANT_ATTACK_SELECT = 13 * 8;

// Rate (field + rate key, 0..95) → row offset into eg_inc, and counter
// shift.
constexpr auto eg_rate_select = [] {
  std::array<uint8_t, 96> t{};
  for (int i = 0; i < 16; i++) t[i] = 14 * 8;
  for (int k = 0; k < 13; k++)
    for (int f = 0; f < 4; f++) t[16 + 4 * k + f] = uint8_t(f * 8);
  for (int f = 0; f < 4; f++) {
    t[68 + f] = uint8_t((4 + f) * 8);
    t[72 + f] = uint8_t((8 + f) * 8);
  }
  for (int i = 76; i < 96; i++) t[i] = 12 * 8;
  return t;
}();

constexpr auto eg_rate_shift = [] {
  std::array<uint8_t, 96> t{};
  for (int k = 0; k < 13; k++)
    for (int f = 0; f < 4; f++) t[16 + 4 * k + f] = uint8_t(12 - k);
  return t;
}();

// Tremolo: a triangle of 210 steps.
constexpr auto lfo_am_table = [] {
  std::array<uint8_t, 210> t{};
  int n = 0;
  for (int i = 0; i < 7; i++) t[n++] = 0;
  for (int v = 1; v <= 25; v++)
    for (int i = 0; i < 4; i++) t[n++] = uint8_t(v);
  for (int i = 0; i < 3; i++) t[n++] = 26;
  for (int v = 25; v >= 1; v--)
    for (int i = 0; i < 4; i++) t[n++] = uint8_t(v);
  return t;
}();

// Vibrato: pm_index (0-7 shallow, 8-15 deep) + 16 * top three F-number bits.
constexpr auto lfo_pm_table = [] {
  std::array<int8_t, 128> t{};
  for (int f = 0; f < 8; f++)
    for (int half = 0; half < 2; half++) {
      const int p = half ? f : f >> 1;
      const int steps[8] = {p, p >> 1, 0, -(p >> 1), -p, -(p >> 1), 0, p >> 1};
      for (int j = 0; j < 8; j++) t[f * 16 + half * 8 + j] = int8_t(steps[j]);
    }
  return t;
}();

// Operator register offset (0-31) → channel * 2 + slot, -1 none.
constexpr int8_t slot_array[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                   12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

constexpr uint32_t LFO_AM_LENGTH = 210u << 24;

// A conversion of a rate-derived value that stays defined for any input.
inline uint32_t u32_of(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xffffffffu;
  return uint32_t(v);
}

// ------------------------------------------------------------ shared steps

// tl_tab: for x = 0..255 a 12-bit linear level of attenuation (x + 1) / 256
// octave, positive at 2x and negative at 2x + 1 (negated, or complemented),
// then each further row of 512 one octave (6 dB) down.
template <int Rows, bool Complement>
void build_tl_tab(int32_t* tl) {
  for (int x = 0; x < 256; x++) {
    const double m = std::floor(65536.0 / std::pow(2.0, (x + 1) / 256.0));
    int n = int(m);
    n >>= 4;
    n = (n >> 1) + (n & 1);
    n <<= 1;
    for (int i = 0; i < Rows; i++) {
      tl[x * 2 + 0 + i * 512] = n >> i;
      tl[x * 2 + 1 + i * 512] = Complement ? ~(n >> i) : -(n >> i);
    }
  }
}

// Wave 0 of sin_tab: the attenuation of a sine as a tl_tab index, the sign
// in bit 0.
inline void build_sine_wave(uint32_t* sin) {
  for (int i = 0; i < 1024; i++) {
    const double m = std::sin((i * 2 + 1) * std::numbers::pi / 1024.0);
    const double o = 8.0 * std::log2(1.0 / std::fabs(m)) * 32.0;
    int n = int(2.0 * o);
    n = (n >> 1) + (n & 1);
    sin[i] = uint32_t(n * 2 + (m >= 0.0 ? 0 : 1));
  }
}

// A core's logarithmic sine and exponential tables.
struct LogSine {
  const int32_t* tl;
  const uint32_t* sin;
  uint32_t tl_len;
  constexpr uint32_t Quiet() const { return tl_len >> 4; }  // silent from this attenuation
};

// A slot's output: wave position from the phase plus modulation (already
// in phase units), attenuation env.
inline int32_t op_calc1(const LogSine& t, uint32_t phase, uint32_t env, uint32_t pm, uint32_t wave_tab) {
  const uint32_t p = (env << 4) + t.sin[wave_tab + ((((phase & ~0xffffu) + pm) >> 16) & 1023)];
  return p >= t.tl_len ? 0 : t.tl[p];
}

// The same with another slot's output as phase modulation.
inline int32_t op_calc(const LogSine& t, uint32_t phase, uint32_t env, int32_t pm, uint32_t wave_tab) {
  return op_calc1(t, phase, env, uint32_t(pm) << 16, wave_tab);
}

template <class Chip, class Slot>
inline uint32_t volume_calc(const Chip& chip, const Slot& s) {
  return uint32_t(s.attenuation + s.env_level) + (chip.am_level & s.am_mask);
}

// The first slot of a channel: its last two outputs move on and the new one
// is computed with their sum as feedback.
template <class Slot>
inline void slot1_feedback(const LogSine& t, Slot& s1, uint32_t env) {
  const int32_t out = s1.fb_outputs[0] + s1.fb_outputs[1];
  s1.fb_outputs[0] = s1.fb_outputs[1];
  s1.fb_outputs[1] = 0;
  if (env < t.Quiet())
    s1.fb_outputs[1] = op_calc1(t, s1.phase, env, s1.fb_shift ? uint32_t(out) << s1.fb_shift : 0, s1.waveform_offset);
}

// Key sources: the first one starts the attack at phase 0 (the envelope
// level is kept); the last one gone starts the release.
template <class Slot>
inline void key_on(Slot& s, uint32_t source) {
  if (!s.key_sources) {
    s.phase = 0;
    s.eg_state = EG_ATTACK;
  }
  s.key_sources |= source;
}

template <class Slot>
inline void key_off(Slot& s, uint32_t source) {
  if (!s.key_sources) return;
  s.key_sources &= ~source;
  if (!s.key_sources && s.eg_state > EG_RELEASE) s.eg_state = EG_RELEASE;
}

// Envelope rate of a state from its rate field and the rate key; slots that
// keep a mask per state get it here too.
template <uint32_t AttackLimit, class Slot>
inline void set_attack(Slot& s) {
  const uint32_t r = s.attack_rate + s.rate_key;
  if (r < AttackLimit) {
    s.attack_shift = eg_rate_shift[r];
    s.attack_select = eg_rate_select[r];
  } else {
    s.attack_shift = 0;
    s.attack_select = INSTANT_ATTACK_SELECT;
  }
  if constexpr (requires { s.attack_mask; }) s.attack_mask = (1u << s.attack_shift) - 1;
}

template <class Slot>
inline void set_decay(Slot& s) {
  s.decay_shift = eg_rate_shift[s.decay_rate + s.rate_key];
  s.decay_select = eg_rate_select[s.decay_rate + s.rate_key];
  if constexpr (requires { s.decay_mask; }) s.decay_mask = (1u << s.decay_shift) - 1;
}

template <class Slot>
inline void set_release(Slot& s) {
  s.release_shift = eg_rate_shift[s.release_rate + s.rate_key];
  s.release_select = eg_rate_select[s.release_rate + s.rate_key];
  if constexpr (requires { s.release_mask; }) s.release_mask = (1u << s.release_shift) - 1;
}

// A slot's phase step from its channel, and its rates when the rate key
// changed.
template <uint32_t AttackLimit, class Ch, class Slot>
inline void calc_fcslot(const Ch& ch, Slot& s) {
  s.phase_step = ch.freq_base_step * s.mult;
  const uint8_t r = ch.key_code >> s.ksr_shift;
  if (s.rate_key == r) return;
  s.rate_key = r;
  set_attack<AttackLimit>(s);
  set_decay(s);
  set_release(s);
}

// Slot registers 20h (multiplier, KSR, sustain, vibrato, tremolo), 40h (key
// scale level and total level, against the channel whose key scale counts),
// 60h (attack, decay) and 80h (sustain level, release).
template <class Slot>
inline void write_slot20(Slot& s, int v) {
  s.mult = mul_tab[v & 0x0f];
  s.ksr_shift = (v & 0x10) ? 0 : 2;
  s.sustain_hold = uint8_t(v & 0x20);
  s.vibrato_on = uint8_t(v & 0x40);
  s.am_mask = (v & 0x80) ? ~0u : 0;
}

template <class Ch, class Slot>
inline void write_slot40(const Ch& owner, Slot& s, int v) {
  s.ksl_level_shift = ksl_shift[v >> 6];
  s.total_level = uint32_t(v & 0x3f) << 2;
  s.attenuation = int32_t(s.total_level + (owner.ksl_base_level >> s.ksl_level_shift));
}

template <uint32_t AttackLimit, class Slot>
inline void write_slot60(Slot& s, int v) {
  s.attack_rate = (v >> 4) ? 16 + (uint32_t(v >> 4) << 2) : 0;
  set_attack<AttackLimit>(s);
  s.decay_rate = (v & 0x0f) ? 16 + (uint32_t(v & 0x0f) << 2) : 0;
  set_decay(s);
}

template <class Slot>
inline void write_slot80(Slot& s, int v) {
  s.sustain_level = sl_tab[v >> 4];
  s.release_rate = (v & 0x0f) ? 16 + (uint32_t(v & 0x0f) << 2) : 0;
  set_release(s);
}

// A channel's new block and F-number: key scale level, phase step base and
// key code (note select picks F-number bit 8 or 9).
template <class Ch>
inline void set_block_fnum(Ch& c, uint32_t block_fnum, const uint32_t* fnum_steps, bool note_select) {
  const uint32_t block = block_fnum >> 10;
  c.freq_word = block_fnum;
  c.ksl_base_level = uint32_t(ksl_tab[block_fnum >> 6]);
  c.freq_base_step = fnum_steps[block_fnum & 0x03ff] >> (7 - block);
  c.key_code = uint8_t((block << 1) | (note_select ? (block_fnum >> 8) & 1 : (block_fnum >> 9) & 1));
}

// Register BDh: LFO depths, rhythm bits and the rhythm keys (source 2).
template <class Chip>
inline void write_rhythm(Chip& chip, int v) {
  chip.am_depth = uint8_t(v & 0x80);
  chip.pm_depth_offset = (v & 0x40) ? 8 : 0;
  chip.rhythm_bits = uint8_t(v & 0x3f);
  auto key = [&](auto& s, int bit) {
    if ((v & 0x20) && (v & bit))
      key_on(s, 2);
    else
      key_off(s, 2);
  };
  key(chip.ch[6].slot[0], 0x10);  // bass drum
  key(chip.ch[6].slot[1], 0x10);
  key(chip.ch[7].slot[0], 0x01);  // hi-hat
  key(chip.ch[7].slot[1], 0x08);  // snare
  key(chip.ch[8].slot[0], 0x04);  // tom-tom
  key(chip.ch[8].slot[1], 0x02);  // cymbal
}

// The LFO of one sample: tremolo level and vibrato index.
template <class Chip>
inline void advance_lfo(Chip& chip) {
  chip.am_pos += chip.am_step;
  while (chip.am_pos >= LFO_AM_LENGTH) chip.am_pos -= LFO_AM_LENGTH;
  const uint32_t am = lfo_am_table[chip.am_pos >> 24];
  chip.am_level = chip.am_depth ? am : am >> 2;
  chip.pm_pos += chip.pm_step;
  chip.pm_index = int32_t(((chip.pm_pos >> 24) & 7) | chip.pm_depth_offset);
}

inline uint32_t eg_step(uint32_t counter, uint8_t shift, uint8_t select) {
  return eg_inc[select + ((counter >> shift) & 7)];
}

// One envelope step of a slot at env_counter n; a state steps when n has
// none of its mask bits set.
template <class Slot>
inline void eg_advance(Slot& s, uint32_t n, uint32_t attack_mask, uint32_t decay_mask, uint32_t release_mask) {
  constexpr int32_t ENV_LEVEL_MAX = 511;
  switch (s.eg_state) {
  case EG_ATTACK:
    if (!(n & attack_mask)) {
      s.env_level += (~s.env_level * int32_t(eg_step(n, s.attack_shift, s.attack_select))) >> 3;
      if (s.env_level <= 0) {
        s.env_level = 0;
        s.eg_state = EG_DECAY;
      }
    }
    break;
  case EG_DECAY:
    if (!(n & decay_mask)) {
      s.env_level += int32_t(eg_step(n, s.decay_shift, s.decay_select));
      if (s.env_level >= int32_t(s.sustain_level)) s.eg_state = EG_SUSTAIN;
    }
    break;
  case EG_SUSTAIN:
    // Without sustain hold the level falls at the release rate.
    if (!s.sustain_hold && !(n & release_mask)) {
      s.env_level += int32_t(eg_step(n, s.release_shift, s.release_select));
      if (s.env_level >= ENV_LEVEL_MAX) s.env_level = ENV_LEVEL_MAX;
    }
    break;
  case EG_RELEASE:
    if (!(n & release_mask)) {
      s.env_level += int32_t(eg_step(n, s.release_shift, s.release_select));
      if (s.env_level >= ENV_LEVEL_MAX) {
        s.env_level = ENV_LEVEL_MAX;
        s.eg_state = EG_OFF;
      }
    }
    break;
  default: break;
  }
}

// One sample of a slot's phase, with vibrato from its channel's F-number.
template <class Chip, class Slot>
inline void advance_phase(const Chip& chip, Slot& s, uint32_t freq_word) {
  const int8_t o = s.vibrato_on ? lfo_pm_table[chip.pm_index + 16 * ((freq_word >> 7) & 7)] : 0;
  if (o) {
    const uint32_t w = freq_word + uint32_t(int32_t(o));
    s.phase += (chip.fnum_steps[w & 0x03ff] >> (7 - ((w >> 10) & 7))) * s.mult;
  } else {
    s.phase += s.phase_step;
  }
}

// The noise generator over one sample.
template <class Chip>
inline void advance_noise(Chip& chip) {
  chip.noise_pos += chip.noise_step;
  for (uint32_t n = chip.noise_pos >> 16; n; n--) {
    if (chip.noise_reg & 1) chip.noise_reg ^= 0x800302;
    chip.noise_reg >>= 1;
  }
  chip.noise_pos &= 0xffff;
}

// Wave positions of the hi-hat, snare and cymbal, from the hi-hat's and the
// cymbal's phase and the noise bit.
struct RhythmPhases {
  uint32_t hi_hat, snare, cymbal;
};
inline RhythmPhases rhythm_phases(uint32_t hh_phase, uint32_t cy_phase, uint32_t noise) {
  const uint32_t b = hh_phase >> 16;
  const uint32_t e = cy_phase >> 16;
  const uint32_t res1 = (((b >> 2) ^ (b >> 7)) | (b >> 3)) & 1;
  const uint32_t res2 = ((e >> 3) ^ (e >> 5)) & 1;
  RhythmPhases r{};
  r.hi_hat = (res1 || res2) ? 0x200 | (0xd0 >> 2) : 0xd0;
  if (r.hi_hat & 0x200) {
    if (noise) r.hi_hat = 0x200 | 0xd0;
  } else if (noise) {
    r.hi_hat = 0xd0 >> 2;
  }
  r.snare = ((b >> 8) & 1) ? 0x200 : 0x100;
  if (noise) r.snare ^= 0x100;
  r.cymbal = (res1 || res2) ? 0x300 : 0x100;
  return r;
}

// The rhythm section (channels 6-8): the bass drum's first slot only
// modulates (one sample late, with connection 0); every result doubled into
// the three outputs given.
template <class Chip>
inline void calc_rhythm(Chip& chip, const LogSine& t, int32_t& bass_drum, int32_t& hh_snare, int32_t& tom_cymbal) {
  const uint32_t quiet = t.Quiet();
  const uint32_t noise = chip.noise_reg & 1;
  chip.phase_mod = 0;
  auto& bd1 = chip.ch[6].slot[0];
  slot1_feedback(t, bd1, volume_calc(chip, bd1));
  if (!bd1.connection) chip.phase_mod = bd1.fb_outputs[0];
  auto& bd2 = chip.ch[6].slot[1];
  uint32_t env = volume_calc(chip, bd2);
  if (env < quiet) bass_drum += op_calc(t, bd2.phase, env, chip.phase_mod, bd2.waveform_offset) * 2;

  auto& hh = chip.ch[7].slot[0];
  auto& sd = chip.ch[7].slot[1];
  auto& tom = chip.ch[8].slot[0];
  auto& cy = chip.ch[8].slot[1];
  const RhythmPhases rp = rhythm_phases(hh.phase, cy.phase, noise);
  env = volume_calc(chip, hh);
  if (env < quiet) hh_snare += op_calc(t, rp.hi_hat << 16, env, 0, hh.waveform_offset) * 2;
  env = volume_calc(chip, sd);
  if (env < quiet) hh_snare += op_calc(t, rp.snare << 16, env, 0, sd.waveform_offset) * 2;
  env = volume_calc(chip, tom);
  if (env < quiet) tom_cymbal += op_calc(t, tom.phase, env, 0, tom.waveform_offset) * 2;
  env = volume_calc(chip, cy);
  if (env < quiet) tom_cymbal += op_calc(t, rp.cymbal << 16, env, 0, cy.waveform_offset) * 2;
}

// Rate set-up shared by both cores: steps per sample from freq_base.
template <class Chip>
inline void set_rate_steps(Chip& chip) {
  for (int i = 0; i < 1024; i++) chip.fnum_steps[i] = u32_of(i * 64 * chip.freq_base * 64);
  chip.am_step = u32_of(chip.freq_base * (1 << 18));
  chip.pm_step = u32_of(chip.freq_base * (1 << 14));
  chip.noise_step = u32_of(chip.freq_base * (1 << 16));
  chip.env_timer_step = u32_of(chip.freq_base * (1 << 16));
  chip.env_timer_period = 1 << 16;
}

}  // namespace YmCommon
