// The YM3812 core: tables, register decoding, envelope generator, LFOs,
// channel and rhythm computation. See ym3812.h.
#include "sound/ym3812.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sound/ym_common.h"

using namespace YmCommon;

namespace {

// Register writes are turned into ready-made levels, rates and phase steps, so that rendering is
// mostly table look-ups and additions. WriteReg keeps those derived values current;
// ym3812_update_one then runs the LFO, sums the channels into output_sum and moves envelopes,
// phases and noise on. The logarithmic tables are shared by all chips and built when the first one
// is created, so ym3812_init has to come before rendering. Many of the steps come from YmCommon
// and are bound here to this chip's tables, attack limit and single output.
constexpr int TL_TAB_LEN = 12 * 2 * 256;  // 6144
constexpr int32_t MAX_ATT_INDEX = 511;
// The limit is 78. Attack field 15 gives 16 + 60 = 76, so a rate key of 2 or more makes the attack
// instant, while a key of 1 gives 77 and still takes steps.
constexpr uint32_t ATTACK_LIMIT = 16 + 62;  // rate field + rate key from which the attack is instant

int32_t tl_tab[TL_TAB_LEN];
uint32_t sin_tab[4 * 1024];
int num_lock = 0;  // live chips
constexpr LogSine TABLES{tl_tab, sin_tab, uint32_t(TL_TAB_LEN)};
// op_calc adds env * 16 to the sine entry, and 384 * 16 = 6144 is already the end of tl_tab, so
// louder sine entries cannot bring the result back into range.
constexpr uint32_t ENV_QUIET = TABLES.Quiet();  // 384

void init_tables() {
  build_tl_tab<12, false>(tl_tab);
  build_sine_wave(sin_tab);
  // Waves 1 to 3 are derived from wave 0, which must be built first. An entry of TL_TAB_LEN pushes
  // the index past the table, which op_calc1 turns into output 0.
  for (int i = 0; i < 1024; i++) {
    sin_tab[1 * 1024 + i] = (i & 512) ? uint32_t(TL_TAB_LEN) : sin_tab[i];       // half sine
    sin_tab[2 * 1024 + i] = sin_tab[i & 511];                                   // absolute sine
    sin_tab[3 * 1024 + i] = (i & 256) ? uint32_t(TL_TAB_LEN) : sin_tab[i & 255];  // quarter pulses
  }
}

}  // namespace

int32_t ym3812_tl_tab(unsigned index) { return index < unsigned(TL_TAB_LEN) ? tl_tab[index] : 0; }
// The index wraps, so 4096 reads entry 0; ym3812_tl_tab returns 0 for an index out of range
// instead.
uint32_t ym3812_sin_tab(unsigned index) { return sin_tab[index & 4095]; }

void OPL_CH::CALC_FCSLOT(OPL_SLOT& s) { calc_fcslot<ATTACK_LIMIT>(*this, s); }

void FM_OPL::KeyOn(OPL_SLOT& s, uint32_t source) { key_on(s, source); }
void FM_OPL::KeyOff(OPL_SLOT& s, uint32_t source) { key_off(s, source); }

// The top three bits pick a register group. In the operator groups slot_array maps the low five
// bits to channel * 2 + slot: register 28h has offset 8, which maps to 6, channel 3's first slot.
void FM_OPL::WriteReg(int r, int v) {
  r &= 0xff;
  v &= 0xff;
  switch (r & 0xe0) {
  case 0x00:
    if (r == 0x01) {
      if (chip_type & 1) wave_select_enable = uint8_t(v & 0x20);
    } else if (r == 0x08) {
      // A new note select bit reaches a channel's key code only when its block or F-number next
      // changes.
      mode_reg = uint8_t(v);
    }
    break;
  case 0x20: {
    const int slot = slot_array[r & 0x1f];
    // Offsets without an operator must stop here: -1 / 2 is 0 and -1 & 1 is 1, so they would
    // otherwise alter channel 0's second slot.
    if (slot < 0) return;
    OPL_CH& c = ch[slot / 2];
    write_slot20(c.slot[slot & 1], v);
    // The multiplier and key scale rate have just changed, and the phase step and rates depend on
    // them.
    c.CALC_FCSLOT(c.slot[slot & 1]);
    break;
  }
  case 0x40: {
    const int slot = slot_array[r & 0x1f];
    if (slot < 0) return;
    write_slot40(ch[slot / 2], ch[slot / 2].slot[slot & 1], v);
    break;
  }
  case 0x60: {
    const int slot = slot_array[r & 0x1f];
    if (slot < 0) return;
    write_slot60<ATTACK_LIMIT>(ch[slot / 2].slot[slot & 1], v);
    break;
  }
  case 0x80: {
    const int slot = slot_array[r & 0x1f];
    if (slot < 0) return;
    write_slot80(ch[slot / 2].slot[slot & 1], v);
    break;
  }
  case 0xa0: {
    // BDh falls into this group, so it is taken out before the channel check, which would reject
    // its low digit.
    if (r == 0xbd) {
      write_rhythm(*this, v);
      return;
    }
    if ((r & 0x0f) > 8) return;
    OPL_CH& c = ch[r & 0x0f];
    uint32_t block_fnum;
    if (!(r & 0x10)) {
      block_fnum = (c.freq_word & 0x1f00) | uint32_t(v);
    } else {
      // Writing 41h to A0h and 32h to B0h gives 1241h: block 4, F-number 241h, with bit 5 of the
      // second write as the key.
      block_fnum = (uint32_t(v & 0x1f) << 8) | (c.freq_word & 0xff);
      // Keys are handled before the unchanged-frequency return, since a note is often released or
      // repeated at the same pitch.
      if (v & 0x20) {
        KeyOn(c.slot[0], 1);
        KeyOn(c.slot[1], 1);
      } else {
        KeyOff(c.slot[0], 1);
        KeyOff(c.slot[1], 1);
      }
    }
    if (c.freq_word == block_fnum) return;
    set_block_fnum(c, block_fnum, fnum_steps, mode_reg & 0x40);
    // Both slots depend on the channel's new key scale level, step base and key code, so this
    // follows set_block_fnum.
    for (OPL_SLOT& s : c.slot) {
      s.attenuation = int32_t(s.total_level + (c.ksl_base_level >> s.ksl_level_shift));
      c.CALC_FCSLOT(s);
    }
    break;
  }
  case 0xc0: {
    if ((r & 0xf0) != 0xc0 || (r & 0x0f) > 8) return;
    OPL_SLOT& s = ch[r & 0x0f].slot[0];
    const int fb = (v >> 1) & 7;
    // Feedback 1-7 becomes a shift of 8-14 and 0 means none. At 7 the sum of the last two outputs
    // moves the wave position by a quarter of its value.
    s.fb_shift = uint8_t(fb ? fb + 7 : 0);
    s.connection = uint8_t(v & 1);
    // Points into this same object, so a chip must not be copied or moved once its registers are
    // written.
    s.output_target = s.connection ? &output_sum : &phase_mod;
    break;
  }
  case 0xe0: {
    if (!wave_select_enable) return;
    const int slot = slot_array[r & 0x1f];
    if (slot < 0) return;
    ch[slot / 2].slot[slot & 1].waveform_offset = uint16_t((v & 0x03) * 1024);
    break;
  }
  default: break;
  }
}

void FM_OPL::CALC_CH(OPL_CH& c) {
  // Clears the modulation left by the channel computed before.
  phase_mod = 0;
  // The first slot's output reaches the second slot (or the sum) one
  // sample late.
  OPL_SLOT& s1 = c.slot[0];
  // Shifts the slot's history and puts the new result in fb_outputs[1], so fb_outputs[0], used
  // next, is the previous sample's.
  slot1_feedback(TABLES, s1, volume_calc(*this, s1));
  *s1.output_target += s1.fb_outputs[0];
  OPL_SLOT& s2 = c.slot[1];
  const uint32_t env = volume_calc(*this, s2);
  if (env < ENV_QUIET) output_sum += op_calc(TABLES, s2.phase, env, phase_mod, s2.waveform_offset);
}

void FM_OPL::CalcRhythm() { calc_rhythm(*this, TABLES, output_sum, output_sum, output_sum); }

// The caller owns the returned chip and gives it back through ym3812_shutdown, which also keeps
// the live count right.
FM_OPL* ym3812_init(device_t* device, uint32_t clock, uint32_t rate) {
  if (num_lock++ == 0) init_tables();
  auto* chip = new FM_OPL{};
  chip->chip_type = 1;
  chip->device = device;
  ym3812_clock_changed(chip, clock, rate);
  ym3812_reset_chip(chip);
  return chip;
}

void ym3812_shutdown(FM_OPL* chip) {
  if (num_lock > 0) num_lock--;
  delete chip;
}

void ym3812_clock_changed(FM_OPL* chip, uint32_t clock, uint32_t rate) {
  chip->clock = clock;
  chip->rate = rate;
  // Chip samples per output sample: 3600000 / 72 / 50000 = 1.0. A rate of 0 gives steps of 0
  // instead of a division by zero.
  chip->freq_base = rate ? double(clock) / 72.0 / rate : 0.0;
  set_rate_steps(*chip);
}

void ym3812_reset_chip(FM_OPL* chip) {
  chip->env_counter = 0;
  chip->env_timer = 0;
  // The noise register must not be 0, because shifting would then keep it at 0 for good.
  chip->noise_reg = 1;
  chip->mode_reg = 0;
  const bool irq = chip->status & 0x80;
  chip->status &= 0x80;
  if (irq && !(chip->status_mask & 0x80)) {
    chip->status = 0;
    if (chip->irq_handler) chip->irq_handler(chip->irq_param, 0);
  }
  chip->wave_select_enable = 0;
  // Going through WriteReg also refreshes the derived values, keys the slots off and sets each
  // channel's output_target, which CALC_CH dereferences.
  for (int r = 0xff; r >= 0x20; r--) chip->WriteReg(r, 0);
  for (OPL_CH& c : chip->ch)
    for (OPL_SLOT& s : c.slot) {
      // Wave select was switched off above, so the E0h writes were ignored and the offset has to
      // be cleared by hand. Key off alone would leave a sounding slot in release, hence the forced
      // off state; full attenuation matters because the next attack starts from the current level.
      s.waveform_offset = 0;
      s.eg_state = EG_OFF;
      s.env_level = MAX_ATT_INDEX;
    }
}

int ym3812_write(FM_OPL* chip, int port, int value) {
  if (!(port & 1)) {
    // The address stays latched, so repeated data writes go to the same register.
    chip->address = uint8_t(value & 0xff);
  } else {
    // Runs before the register changes, so the handler still finds the old state.
    if (chip->update_handler) chip->update_handler(chip->update_param, 0);
    chip->WriteReg(chip->address, value);
  }
  return chip->status >> 7;
}

unsigned char ym3812_read(FM_OPL* chip, int port) {
  if (port & 1) return 0xff;
  // Timer flags show only if enabled in status_mask, bit 7 shows regardless, and bits 1 and 2
  // always read as 1.
  return uint8_t((chip->status & (chip->status_mask | 0x80)) | 0x06);
}

int ym3812_timer_over(FM_OPL* chip, int timer) {
  const bool was_set = chip->status & 0x80;
  chip->status |= timer ? 0x20 : 0x40;
  // The handler is told only when the line rises; a second overflow with bit 7 still set just adds
  // its flag.
  if (!was_set && (chip->status & chip->status_mask)) {
    chip->status |= 0x80;
    if (chip->irq_handler) chip->irq_handler(chip->irq_param, 1);
  }
  if (!timer && (chip->mode_reg & 0x80)) {
    // CSM: every slot keyed on and at once off again.
    if (chip->update_handler) chip->update_handler(chip->update_param, 0);
    for (OPL_CH& c : chip->ch)
      for (OPL_SLOT& s : c.slot) {
        // A slot with no other key source restarts its attack at phase 0 and goes straight to
        // release. One already held by another source is left as it was.
        chip->KeyOn(s, 4);
        chip->KeyOff(s, 4);
      }
  }
  return chip->status >> 7;
}

void ym3812_set_timer_handler(FM_OPL* chip, OPL_TIMERHANDLER handler, device_t* param) {
  chip->timer_handler = handler;
  chip->timer_param = param;
}

void ym3812_set_irq_handler(FM_OPL* chip, OPL_IRQHANDLER handler, device_t* param) {
  chip->irq_handler = handler;
  chip->irq_param = param;
}

void ym3812_set_update_handler(FM_OPL* chip, OPL_UPDATEHANDLER handler, device_t* param) {
  chip->update_handler = handler;
  chip->update_param = param;
}

void ym3812_update_one(FM_OPL* chip, int16_t* buffer, int length) {
  // Read once, as registers do not change while a buffer is being made.
  const bool rhythm = chip->rhythm_bits & 0x20;
  for (int i = 0; i < length; i++) {
    chip->output_sum = 0;

    // Comes first because the channels use its tremolo level and the phase steps use its vibrato
    // index.
    advance_lfo(*chip);
    for (int c = 0; c < 6; c++) chip->CALC_CH(chip->ch[c]);
    if (!rhythm) {
      for (int c = 6; c < 9; c++) chip->CALC_CH(chip->ch[c]);
    } else {
      chip->CalcRhythm();
    }
    // One full-level slot reaches 4084, so nine in step make 36756, which would wrap in 16 bits.
    buffer[i] = int16_t(std::clamp(chip->output_sum, -32768, 32767));

    // Envelopes, phases, noise.
    chip->env_timer += chip->env_timer_step;
    // Loops because an output rate below clock / 72 sometimes needs two envelope steps in one
    // sample.
    while (chip->env_timer >= chip->env_timer_period) {
      chip->env_timer -= chip->env_timer_period;
      chip->env_counter++;
      for (OPL_CH& c : chip->ch)
        for (OPL_SLOT& s : c.slot) {
          const uint32_t n = chip->env_counter;
          eg_advance(s, n, (1u << s.attack_shift) - 1, (1u << s.decay_shift) - 1, (1u << s.release_shift) - 1);
        }
    }
    // Phases move after the output is taken, so a newly keyed slot's first sample uses phase 0.
    // Silent slots advance too.
    for (OPL_CH& c : chip->ch)
      for (OPL_SLOT& s : c.slot) advance_phase(*chip, s, c.freq_word);
    advance_noise(*chip);
  }
}
