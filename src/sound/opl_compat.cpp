// The compatible OPL emulator: tables, initialisation, register decoding
// and key handling.
#include "sound/opl_compat.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace CompatOpl {

namespace {

// Channel of each operator slot (register offset 0-21; 6, 7, 14, 15 are
// holes), and the operator itself; the second set repeats them plus 18.
constexpr auto REGBASE2MODOP = [] {
  struct T { uint8_t v[44]; } t{};
  constexpr uint8_t base[22] = {0, 1, 2, 0, 1, 2, 0, 0, 3, 4, 5, 3, 4, 5, 0, 0, 6, 7, 8, 6, 7, 8};
  for (int i = 0; i < 22; i++) {
    t.v[i] = base[i];
    // The holes stay 0 here. That is harmless because adlib_write rejects offsets with num >= 6
    // before it uses either table. Register 2Bh is offset 11, giving channel 3; num is 3, so the
    // operator is 3 + 9 = 12.
    t.v[i + 22] = (i % 8 < 6) ? uint8_t(base[i] + 18) : 0;
  }
  return t;
}();
// Same layout with the operator resolved: a channel's second operator sits 9 places after its
// first, so first operators are 0-8 and 18-26, second operators 9-17 and 27-35.
constexpr auto REGBASE2OP = [] {
  struct T { uint8_t v[44]; } t{};
  constexpr uint8_t base[22] = {0, 1, 2, 9, 10, 11, 0, 0, 3, 4, 5, 12, 13, 14, 0, 0, 6, 7, 8, 15, 16, 17};
  for (int i = 0; i < 22; i++) {
    t.v[i] = base[i];
    t.v[i + 22] = (i % 8 < 6) ? uint8_t(base[i] + 18) : 0;
  }
  return t;
}();

// Register offset of each channel's first operator.
constexpr uint32_t MODULATORBASE[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Multiplier codes 0-15.
constexpr double FRQMUL[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
// Indexed by the top two bits of register 40h. Codes 1 and 2 are not in rising order: 1 gives
// half, 2 a quarter.
constexpr double KSLMUL[4] = {0.0, 0.5, 0.25, 1.0};
constexpr double ATTACKCONST[4] = {1 / 2.82624, 1 / 2.25280, 1 / 1.88416, 1 / 1.59744};
constexpr double DECRELCONST[4] = {0.025457833680917624, 0.03183083312749394, 0.03820667057902973,
                                    0.044551208941605844};
// From entry 4 back to entry 1 the masks have 4, 5, 6 and 7 of 8 bits set, one more for each
// quarter step of the attack rate; entry 0 has all bits set.
constexpr uint8_t STEP_SKIP_MASK[5] = {0xff, 0xfe, 0xee, 0xba, 0xaa};

// Per waveform: start in the wave table, index mask, phase at key-on.
constexpr uint16_t WAVEFORM[8] = {1024, 512, 1024, 768, 0, 0, 1280, 2048};
// Start plus mask must stay below 3072; the largest is 2048 + 1023. Two masks are not runs of
// ones: 767 drops bit 8, so a half is read twice, and 512 leaves only offsets 0 and 512, which
// pick the sine's two peaks and make a square wave.
constexpr uint16_t WAVEMASK[8] = {1023, 1023, 511, 511, 1023, 767, 512, 1023};
// Skips the silent or negative part that comes first in the table. Waveform 1 starts at 512 + 512
// = 1024, where the positive half sine begins.
constexpr uint16_t WAVESTART[8] = {0, 512, 0, 256, 0, 0, 0, 128};

constexpr uint8_t KSL_ROW7[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

// Wave table layout: 0-511 a sine at double speed, 512-1023 zeros, 1024-2047 a full sine,
// 2048-2303 the two curves of waveform 7, then zeros. Waveforms overlap these areas on purpose, so
// moving one area changes several of them.
struct Tables {
  int16_t wavtable[3072] = {};
  uint8_t ksl_atten[8][16] = {};
  Tables() {
    for (int i = 0; i < 1024; i++)
      wavtable[1024 + i] = int16_t(16384 * std::sin(2.0 * std::numbers::pi * i / 1024.0));
    // Takes every second sample of the full sine, so that one must be filled first; the next loop
    // in turn reads this copy.
    for (int i = 0; i < 512; i++) wavtable[i] = wavtable[1024 + i * 2];
    for (int i = 0; i < 128; i++) {
      // The falling quarter shifted down runs from 0 towards -16384; the next line's quarter,
      // shifted up, runs from 16384 towards 0. Key-on at phase 128 starts on that second curve.
      wavtable[2048 + i] = int16_t(wavtable[128 + i] - 16384);
      wavtable[2176 + i] = int16_t(wavtable[256 + i] + 16384);
    }
    for (int j = 0; j < 16; j++) ksl_atten[7][j] = KSL_ROW7[j];
    // Each octave down attenuates 8 units less, with a floor of 0. It counts down because row b is
    // derived from row b + 1. Column 2 is 32 in block 7, 24 in block 6 and 0 from block 3 down.
    for (int b = 6; b >= 0; b--)
      for (int j = 0; j < 16; j++) {
        const int v = ksl_atten[b + 1][j] - 8;
        ksl_atten[b][j] = uint8_t(v < 0 ? 0 : v);
      }
  }
};

// Built on the first call and kept until the program ends, so operators may hold pointers into the
// wave table.
const Tables& tables() {
  static const Tables t;
  return t;
}

// A truncation that stays defined for any value.
uint32_t u32_of(double v) {
  // Written as a negated test so that NaN also ends up as 0. Converting a double outside the range
  // of uint32_t is undefined, hence the clamp at both ends.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xffffffffu;
  return uint32_t(v);
}

}  // namespace

const int16_t* WaveTable() { return tables().wavtable; }
uint8_t KslAtten(unsigned block, unsigned fnum_top) { return tables().ksl_atten[block & 7][fnum_top & 15]; }

// ------------------------------------------------------------------- setup

template <bool Opl3>
void Chip<Opl3>::adlib_init(uint32_t samplerate) {
  // Every step below divides by the rate, so 0 is raised to 1.
  if (samplerate == 0) samplerate = 1;
  const Tables& t = tables();
  int_samplerate = samplerate;
  // Chip clocks per output sample with 16 fraction bits: 65536 when the output rate equals
  // CHIP_RATE.
  env_clock_add = u32_of(CHIP_RATE * 65536.0 / samplerate);

  std::memset(adlibreg, 0, sizeof(adlibreg));
  std::memset(wave_sel, 0, sizeof(wave_sel));
  for (operator_struct& o : op) {
    o = operator_struct{};
    o.env_state = OF_TYPE_OFF;
    o.wave_mask = WAVEMASK[0];
    // Waveform 0 is set here because change_waveform runs only on a waveform register write, and
    // an operator can be keyed on before that.
    o.wave_base = t.wavtable + WAVEFORM[0];
  }

  sample_period = 1.0 / samplerate;
  // The phase has 16 fraction bits below the table index. At a sample rate of CHIP_RATE,
  // multiplier 1, frequency number 512 and block 4 give (512 << 4) x 64 = 524288, or 8 table
  // entries per sample.
  for (int i = 0; i < 16; i++) mult_factor[i] = FRQMUL[i] * CHIP_RATE * 64.0 / samplerate;

  status = 0;
  opl_index = 0;

  static constexpr int32_t VIB_STEPS[8] = {8, 4, 0, -4, -8, -4, 0, 4};
  for (int i = 0; i < 8; i++) vib_steps[i] = VIB_STEPS[i];
  vibtab_add = u32_of(16384.0 * CHIP_RATE / samplerate);
  vibtab_pos = 0;

  for (int i = 0; i < 53; i++) {
    // A triangle that climbs from -13 to 0, falls to -26 and climbs back to -14, so the wrap from
    // step 52 to step 0 is smooth.
    const int tri = i <= 13 ? i - 13 : i <= 40 ? 14 - i : i - 66;
    // Deep tremolo, 0 to -4.8 dB as a 16-bit fraction gain, with 6 dB taken as one halving. The
    // lowest step is 2^-0.8, about 37640 of 65536.
    trem_steps[i] = int32_t(std::pow(2.0, tri * 4.8 / 26.0 / 6.0) * 65536.0);
    const int q = tri / 4;
    // Shallow tremolo in the second half of the array, 0 to -1.2 dB. The integer division makes it
    // move in coarser steps, from 0 to -6.
    trem_steps[53 + i] = int32_t(std::pow(2.0, q * 1.2 / 6.0 / 6.0) * 65536.0);
  }
  // Runs through the 53 entries 3.7 times a second, counted in 1/2^24 of an entry per sample.
  tremtab_add = u32_of(53.0 * 3.7 * 16777216.0 / samplerate);
  tremtab_pos = 0;
  noise_seed = 1;
}

template <bool Opl3>
uint32_t Chip<Opl3>::adlib_reg_read(uint32_t port) const {
  // Software tells the chips apart by bits 1 and 2 of the status: clear on an OPL3, set on an
  // OPL2.
  if constexpr (Opl3) return (port & 1) ? 0x00 : status;
  return (port & 1) ? 0xff : uint32_t(status | 6);
}

template <bool Opl3>
void Chip<Opl3>::adlib_write_index(uint32_t port, uint8_t index) {
  opl_index = index;
  if constexpr (Opl3) {
    // The second register set opens only once bit 0 of 105h is set. Index 5 is let through
    // regardless, since otherwise a guest could never reach 105h to set that bit.
    if ((port & 3) && ((adlibreg[0x105] & 1) || index == 5)) opl_index |= 0x100;
  }
}

// ------------------------------------------------- register-derived values

template <bool Opl3>
void Chip<Opl3>::change_attackrate(uint32_t regbase, operator_struct& o) {
  const uint32_t attackrate = adlibreg[0x60 + regbase] >> 4;
  // Rate 0 never attacks: the coefficients are a cubic in the amplitude, and 0, 1, 0, 0 returns
  // the amplitude unchanged.
  if (!attackrate) {
    o.attack_coef[0] = 0.0;
    o.attack_coef[1] = 1.0;
    o.attack_coef[2] = 0.0;
    o.attack_coef[3] = 0.0;
    o.attack_tick_mask = 0;
    o.attack_skip_mask = 0;
    return;
  }
  // The rate offset counts quarter steps: its whole part adds to the exponent, the remainder picks
  // the constant. Attack rate 10 with offset 6 gives 2^(10 + 1 - 1) x ATTACKCONST[2].
  const double f = std::pow(2.0, double(attackrate) + (o.rate_offset >> 2) - 1) * ATTACKCONST[o.rate_offset & 3] *
                   sample_period;
  // Polynomial fit of the chip's attack curve.
  o.attack_coef[0] = 0.0377 * f;
  o.attack_coef[1] = 10.73 * f + 1;
  o.attack_coef[2] = -17.57 * f;
  o.attack_coef[3] = 7.42 * f;
  const uint32_t s = attackrate * 4 + o.rate_offset;
  const uint32_t n = s >> 2;
  // Slow rates get a mask of low tick bits. With s = 46, n is 11, the tick mask is 1 and the skip
  // mask is entry 2, EEh. Above n = 12 the unsigned 12 - n would wrap and the shift would be
  // undefined, so the mask is 0.
  o.attack_tick_mask = n <= 12 ? (uintptr_t(1) << (12 - n)) - 1 : 0;
  o.attack_skip_mask = STEP_SKIP_MASK[s <= 48 ? 4 - (s & 3) : 0];
  // Rate 15 with offset 0 gives s = 60, which is instant on the OPL3 but not on the OPL2. The
  // masks need no change here, as s is already past 48.
  if (s >= (Opl3 ? 60u : 62u)) {
    // Instant attack: the amplitude passes 1 at once.
    o.attack_coef[0] = 2.0;
    o.attack_coef[1] = 0.0;
    o.attack_coef[2] = 0.0;
    o.attack_coef[3] = 0.0;
  }
}

template <bool Opl3>
void Chip<Opl3>::change_decayrate(uint32_t regbase, operator_struct& o) {
  const uint32_t decayrate = adlibreg[0x60 + regbase] & 15;
  // Rate 0 holds the level: a factor of 1 leaves the amplitude as it is.
  if (!decayrate) {
    o.decay_factor = 1.0;
    o.decay_tick_mask = 0;
    return;
  }
  const uint32_t n = decayrate + (o.rate_offset >> 2);
  // A multiplier for the amplitude, scaled to one output sample. Each step of n doubles the
  // exponent, so the fall is twice as fast.
  o.decay_factor = std::pow(2.0, -7.4493 * DECRELCONST[o.rate_offset & 3] * sample_period * std::pow(2.0, n));
  o.decay_tick_mask = n <= 12 ? (uintptr_t(1) << (12 - n)) - 1 : 0;
}

template <bool Opl3>
void Chip<Opl3>::change_releaserate(uint32_t regbase, operator_struct& o) {
  const uint32_t releaserate = adlibreg[0x80 + regbase] & 15;
  if (!releaserate) {
    o.release_factor = 1.0;
    o.release_tick_mask = 0;
    return;
  }
  // Computed like the decay, but from the low half of register 80h; change_frequency must have set
  // rate_offset before.
  const uint32_t n = releaserate + (o.rate_offset >> 2);
  o.release_factor = std::pow(2.0, -7.4493 * DECRELCONST[o.rate_offset & 3] * sample_period * std::pow(2.0, n));
  o.release_tick_mask = n <= 12 ? (uintptr_t(1) << (12 - n)) - 1 : 0;
}

template <bool Opl3>
void Chip<Opl3>::change_sustainlevel(uint32_t regbase, operator_struct& o) {
  const uint32_t sustainlevel = adlibreg[0x80 + regbase] >> 4;
  // Each step is a factor of 2^-0.5, about 3 dB: code 4 gives 0.25 and code 14 gives 1/128. Code
  // 15 breaks the series and means silence.
  o.sustain_amp = sustainlevel < 15 ? std::pow(2.0, -double(sustainlevel) / 2.0) : 0.0;
}

template <bool Opl3>
void Chip<Opl3>::change_keepsustain(uint32_t regbase, operator_struct& o) {
  o.sustain_hold = (adlibreg[0x20 + regbase] & 0x20) != 0;
  // An operator already sustaining switches state at once when the hold bit changes in mid-note;
  // in other states just the flag is updated.
  if (o.env_state == OF_TYPE_SUS) {
    if (!o.sustain_hold) o.env_state = OF_TYPE_SUS_NOKEEP;
  } else if (o.env_state == OF_TYPE_SUS_NOKEEP) {
    if (o.sustain_hold) o.env_state = OF_TYPE_SUS;
  }
}

template <bool Opl3>
void Chip<Opl3>::change_vibrato(uint32_t regbase, operator_struct& o) {
  o.vibrato_on = (adlibreg[0x20 + regbase] & 0x40) != 0;
  o.tremolo_on = (adlibreg[0x20 + regbase] & 0x80) != 0;
}

template <bool Opl3>
void Chip<Opl3>::change_feedback(uint32_t chanbase, operator_struct& o) {
  const uint32_t feedback = adlibreg[0xc0 + chanbase] & 14;
  // The mask keeps bits 1-3, so the value is twice the code. Code 1 gives 512, code 7 gives 32768,
  // and code 0 turns feedback off instead of giving 256.
  o.feedback_scale = feedback ? int32_t(1) << ((feedback >> 1) + 8) : 0;
}

template <bool Opl3>
void Chip<Opl3>::change_frequency(uint32_t chanbase, uint32_t regbase, operator_struct& o) {
  // Recomputes everything that depends on pitch. chanbase selects the pitch registers and regbase
  // the operator's own; they belong to different channels when a four-operator pair shares one
  // pitch.
  const uint32_t frn = ((uint32_t(adlibreg[0xb0 + chanbase]) & 3) << 8) | adlibreg[0xa0 + chanbase];
  const uint32_t oct = (adlibreg[0xb0 + chanbase] >> 2) & 7;
  o.fnum_high = int32_t((frn >> 7) & 7);

  const uint32_t note_sel = (adlibreg[8] >> 6) & 1;
  // Block and one frequency number bit (9, or 8 with note select) make 0-15. Without the key scale
  // rate bit it shrinks to 0-3: block 5 with the bit set gives 11, then 2.
  o.rate_offset = (oct << 1) | ((frn >> (9 - note_sel)) & 1);
  if (!(adlibreg[0x20 + regbase] & 0x10)) o.rate_offset >>= 2;

  o.phase_step = u32_of(double(frn << oct) * mult_factor[adlibreg[0x20 + regbase] & 15]);

  const double tl = adlibreg[0x40 + regbase] & 63;
  const double ksl = KSLMUL[adlibreg[0x40 + regbase] >> 6] * tables().ksl_atten[oct][frn >> 6];
  // Eight units halve the amplitude. The 2^-14 cancels the wave table's peak of 16384, so full
  // volume comes out near 1; a total level of 16 gives a quarter of that.
  o.level = std::pow(2.0, -(tl + ksl) / 8.0 - 14.0);

  // These three read rate_offset, so they must follow its update above.
  change_attackrate(regbase, o);
  change_decayrate(regbase, o);
  change_releaserate(regbase, o);
}

template <bool Opl3>
void Chip<Opl3>::change_waveform(uint32_t slot, operator_struct& o) {
  if constexpr (Opl3) {
    if (slot >= 0x100) slot -= 234;  // 100h + offset is slot 22 + offset
  }
  // Register offsets and plain slots are both accepted, as a slot below 100h passes unchanged.
  if (slot >= SLOTS) return;
  o.wave_mask = WAVEMASK[wave_sel[slot] & 7];
  o.wave_base = tables().wavtable + WAVEFORM[wave_sel[slot] & 7];
}

template <bool Opl3>
void Chip<Opl3>::enable_operator(uint32_t regbase, operator_struct& o, uint32_t source) {
  // Only an off-to-on transition starts the attack; the amplitude is kept.
  if (o.key_sources) return;
  uint32_t slot = regbase;
  if constexpr (Opl3) {
    if (slot >= 0x100) slot -= 234;
  }
  if (slot >= SLOTS) slot = 0;
  // Each new note starts at its waveform's own start point, shifted past the 16 fraction bits.
  o.phase = uint32_t(WAVESTART[wave_sel[slot] & 7]) << 16;
  o.env_state = OF_TYPE_ATT;
  o.key_sources = source;
}

template <bool Opl3>
void Chip<Opl3>::disable_operator(operator_struct& o, uint32_t source) {
  if (!o.key_sources) return;
  // Source 1 is the channel's key bit, source 2 the rhythm register. Dropping a source that did
  // not key the operator changes nothing, so a rhythm write does not cut off a note keyed by its
  // channel.
  o.key_sources &= ~source;
  if (!o.key_sources && o.env_state != OF_TYPE_OFF) o.env_state = OF_TYPE_REL;
}

// ------------------------------------------------------------------ writes

template <bool Opl3>
void Chip<Opl3>::rhythm_control(uint8_t val) {
  // Each test needs the drum's bit and bit 5, the rhythm enable, so clearing bit 5 releases all
  // five drums. The bass drum uses both operators of channel 6; the others use one each.
  if ((val & 0x30) == 0x30) {  // bass drum
    enable_operator(16, op[6], 2);
    change_frequency(6, 16, op[6]);
    enable_operator(16 + 3, op[6 + 9], 2);
    change_frequency(6, 16 + 3, op[6 + 9]);
  } else {
    disable_operator(op[6], 2);
    disable_operator(op[6 + 9], 2);
  }
  // Snare and hi-hat are the two operators of channel 7 and share its pitch; tom-tom and cymbal
  // share channel 8 in the same way.
  if ((val & 0x28) == 0x28) {  // snare
    enable_operator(17 + 3, op[16], 2);
    change_frequency(7, 17 + 3, op[16]);
  } else {
    disable_operator(op[16], 2);
  }
  if ((val & 0x24) == 0x24) {  // tom-tom
    enable_operator(18, op[8], 2);
    change_frequency(8, 18, op[8]);
  } else {
    disable_operator(op[8], 2);
  }
  if ((val & 0x22) == 0x22) {  // cymbal
    enable_operator(18 + 3, op[17], 2);
    change_frequency(8, 18 + 3, op[17]);
  } else {
    disable_operator(op[17], 2);
  }
  if ((val & 0x21) == 0x21) {  // hi-hat
    enable_operator(17, op[7], 2);
    change_frequency(7, 17, op[7]);
  } else {
    disable_operator(op[7], 2);
  }
}

template <bool Opl3>
void Chip<Opl3>::adlib_write(uint32_t idx, uint8_t val) {
  idx &= REGS - 1;
  // Stored before decoding, because the change_ methods read their values back from adlibreg.
  adlibreg[idx] = val;
  const uint32_t second_set = idx & 0x100;
  const bool opl3_mode = Opl3Mode();

  // Bit 8 is left out of the switch, so both register sets share the cases and second_set tells
  // them apart.
  switch (idx & 0xf0) {
  case 0x00:
    if (idx == 0x04) {
      // Timer flags reset (bit 7) or a new timer control.
      if (val & 0x80)
        status &= uint8_t(~0x60);
      else
        status = 0;
    } else if (Opl3 && idx == 0x104) {
      // Four-operator pairs: bit n pairs channel n with channel n + 3.
      static constexpr uint8_t PAIRS[6] = {0, 1, 2, 18, 19, 20};
      for (int b = 0; b < 6; b++) {
        const bool on = (val >> b) & 1;
        // The flags sit on the first operator of each channel, which is why later checks look at
        // op[modop] or op[opbase].
        op[PAIRS[b]].four_op = on;
        op[PAIRS[b] + 3].four_op_attached = on;
      }
    }
    break;
  case 0x20:
  case 0x30: {
    const uint32_t num = idx & 7;
    const uint32_t base = (idx - 0x20) & 0xff;
    if (base < 22 && num < 6) {
      const uint32_t modop = REGBASE2MODOP.v[second_set ? base + 22 : base];
      const uint32_t regbase = base + second_set;
      operator_struct& o = op[modop + (num < 3 ? 0 : 9)];
      change_keepsustain(regbase, o);
      change_vibrato(regbase, o);
      uint32_t chanbase = second_set ? modop - 18 + 0x100 : modop;
      // The second half of a pair takes its pitch from the channel three below. Register 12Bh
      // gives modop 21 and chanbase 103h, which becomes 100h when attached.
      if (opl3_mode && op[modop].four_op_attached) chanbase -= 3;
      change_frequency(chanbase, regbase, o);
    }
    break;
  }
  case 0x40:
  case 0x50: {
    const uint32_t num = idx & 7;
    const uint32_t base = (idx - 0x40) & 0xff;
    if (base < 22 && num < 6) {
      const uint32_t modop = REGBASE2MODOP.v[second_set ? base + 22 : base];
      const uint32_t regbase = base + second_set;
      uint32_t chanbase = second_set ? modop - 18 + 0x100 : modop;
      if (opl3_mode && op[modop].four_op_attached) chanbase -= 3;
      // Volume goes through change_frequency because key scaling makes the level depend on the
      // current pitch.
      change_frequency(chanbase, regbase, op[modop + (num < 3 ? 0 : 9)]);
    }
    break;
  }
  case 0x60:
  case 0x70: {
    const uint32_t num = idx & 7;
    const uint32_t base = (idx - 0x60) & 0xff;
    if (base < 22 && num < 6) {
      const uint32_t regbase = base + second_set;
      operator_struct& o = op[REGBASE2OP.v[second_set ? base + 22 : base]];
      change_attackrate(regbase, o);
      change_decayrate(regbase, o);
    }
    break;
  }
  case 0x80:
  case 0x90: {
    const uint32_t num = idx & 7;
    const uint32_t base = (idx - 0x80) & 0xff;
    if (base < 22 && num < 6) {
      const uint32_t regbase = base + second_set;
      operator_struct& o = op[REGBASE2OP.v[second_set ? base + 22 : base]];
      change_releaserate(regbase, o);
      change_sustainlevel(regbase, o);
    }
    break;
  }
  case 0xa0: {
    const uint32_t base = (idx - 0xa0) & 0xff;
    if (base < 9) {
      const uint32_t opbase = second_set ? base + 18 : base;
      // An attached channel's own pitch is stored but not applied, since its operators follow the
      // first channel of the pair.
      if (opl3_mode && op[opbase].four_op_attached) break;
      const uint32_t chanbase = base + second_set;
      const uint32_t modbase = MODULATORBASE[base] + second_set;
      change_frequency(chanbase, modbase, op[opbase]);
      change_frequency(chanbase, modbase + 3, op[opbase + 9]);
      if (opl3_mode && op[opbase].four_op) {
        // Paired channels lie 8 register offsets apart: channels 0-2 start at 0-2 and channels 3-5
        // at 8-10.
        change_frequency(chanbase, modbase + 8, op[opbase + 3]);
        change_frequency(chanbase, modbase + 3 + 8, op[opbase + 3 + 9]);
      }
    }
    break;
  }
  case 0xb0:
    // Rhythm exists in the first set only; 1BDh falls to the other branch, where base 13 is
    // rejected.
    if (idx == 0xbd) {
      rhythm_control(val);
    } else {
      const uint32_t base = (idx - 0xb0) & 0xff;
      if (base < 9) {
        const uint32_t opbase = second_set ? base + 18 : base;
        if (opl3_mode && op[opbase].four_op_attached) break;
        const uint32_t chanbase = base + second_set;
        const uint32_t modbase = MODULATORBASE[base] + second_set;
        const bool four = opl3_mode && op[opbase].four_op;
        if (val & 32) {
          enable_operator(modbase, op[opbase], 1);
          enable_operator(modbase + 3, op[opbase + 9], 1);
          if (four) {
            enable_operator(modbase + 8, op[opbase + 3], 1);
            enable_operator(modbase + 3 + 8, op[opbase + 3 + 9], 1);
          }
        } else {
          disable_operator(op[opbase], 1);
          disable_operator(op[opbase + 9], 1);
          if (four) {
            disable_operator(op[opbase + 3], 1);
            disable_operator(op[opbase + 3 + 9], 1);
          }
        }
        // The register also carries the block and the top frequency bits, so the pitch is updated
        // on key-off as well as on key-on.
        change_frequency(chanbase, modbase, op[opbase]);
        change_frequency(chanbase, modbase + 3, op[opbase + 9]);
        if (four) {
          change_frequency(chanbase, modbase + 8, op[opbase + 3]);
          change_frequency(chanbase, modbase + 3 + 8, op[opbase + 3 + 9]);
        }
      }
    }
    break;
  case 0xc0: {
    const uint32_t base = (idx - 0xc0) & 0xff;
    if (base < 9) {
      const uint32_t opbase = second_set ? base + 18 : base;
      const uint32_t chanbase = base + second_set;
      // Feedback and panning are kept on the channel's first operator alone.
      change_feedback(chanbase, op[opbase]);
      if constexpr (Opl3) {
        op[opbase].pan_left = (val >> 4) & 1;
        op[opbase].pan_right = (val >> 5) & 1;
      }
    }
    break;
  }
  case 0xe0:
  case 0xf0: {
    const uint32_t num = idx & 7;
    const uint32_t base = (idx - 0xe0) & 0xff;
    if (base < 22 && num < 6) {
      if constexpr (Opl3) {
        const uint32_t slot = second_set ? base + 22 : base;
        // Waveforms 4-7 need OPL3 mode; otherwise the code is cut to two bits. wave_sel must be
        // set before change_waveform, which reads it.
        wave_sel[slot] = opl3_mode ? (val & 7) : (val & 3);
        change_waveform(slot, op[REGBASE2MODOP.v[slot] + (num < 3 ? 0 : 9)]);
      } else if (adlibreg[0x01] & 0x20) {
        // Reached only while bit 5 of register 01h is set; without it the write leaves the current
        // waveform in place.
        wave_sel[base] = val & 3;
        change_waveform(base, op[REGBASE2MODOP.v[base] + (num < 3 ? 0 : 9)]);
      }
    }
    break;
  }
  default: break;
  }
}

// The member templates are defined in this source file, so both variants are instantiated here for
// other sources to link against.
template struct Chip<false>;
template struct Chip<true>;

}  // namespace CompatOpl
