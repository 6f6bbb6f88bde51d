// The YMF262 core: tables, register decoding with four-operator routing and
// panning, channel computation and the four outputs. See ymf262.h.
#include "sound/ymf262.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sound/ym_common.h"

using namespace YmCommon;

namespace YMF262 {

namespace {

// Also used as the silent index: waveform entries set to it lie just past the end of tl_tab. One
// sixteenth of it is the quiet limit, 6656 / 16 = 416.
constexpr int TL_TAB_LEN = 13 * 2 * 256;  // 6656
constexpr int32_t MAX_ATT_INDEX = 511;
constexpr uint32_t ATTACK_LIMIT = 16 + 60;  // rate field + rate key from which the attack is instant
constexpr uint8_t ROUTE_PHASE_MOD = 19;
constexpr uint8_t ROUTE_PHASE_MOD2 = 20;

int32_t tl_tab[TL_TAB_LEN];
uint32_t sin_tab[8 * 1024];
// Counts live chips. The shared tables are built when it goes from 0 to 1, so one chip starting or
// stopping leaves another's tables alone.
int num_lock = 0;
constexpr LogSine TABLES{tl_tab, sin_tab, uint32_t(TL_TAB_LEN)};
constexpr uint32_t ENV_QUIET = TABLES.Quiet();  // 416

// The plain sine must be filled first, because waveforms 1 to 5 are copied from its 1024 entries.
void init_tables() {
  build_tl_tab<13, true>(tl_tab);
  build_sine_wave(sin_tab);
  constexpr auto SILENT = uint32_t(TL_TAB_LEN);
  for (int i = 0; i < 1024; i++) {
    sin_tab[1 * 1024 + i] = (i & 512) ? SILENT : sin_tab[i];               // half sine
    sin_tab[2 * 1024 + i] = sin_tab[i & 511];                               // absolute sine
    sin_tab[3 * 1024 + i] = (i & 256) ? SILENT : sin_tab[i & 255];         // quarter pulses
    sin_tab[4 * 1024 + i] = (i & 512) ? SILENT : sin_tab[(i * 2) & 1023];  // double-speed sine
    sin_tab[5 * 1024 + i] = (i & 512) ? SILENT : sin_tab[(i * 2) & 511];   // its absolute value
    sin_tab[6 * 1024 + i] = (i & 512) ? 1 : 0;                              // square, the sign bit alone
    // Bit 0 of an entry is the sign, so the falling half is odd. The saw passes the table length
    // at i = 416 (416 * 16 = 6656), and the clamp makes everything from there to i = 607 silent.
    const uint32_t saw = i < 512 ? uint32_t(i) * 16 : uint32_t(1023 - i) * 16 + 1;
    sin_tab[7 * 1024 + i] = std::min(saw, SILENT);  // logarithmic saw
  }
}

// Channels 0-2 and 9-11 can start a pair; 3-5 and 12-14 be its second half.
inline bool pair_first_slot(unsigned chan) { return chan % 9 < 3; }
// Callers test this before they index ch[chan - 3], which keeps that index from going below zero.
inline bool pair_second_slot(unsigned chan) { return chan % 9 >= 3 && chan % 9 < 6; }

}  // namespace

// The slot need not belong to this channel: the second half of a pair is computed against the
// first channel's frequency.
void OPL3_CH::CALC_FCSLOT(OPL3_SLOT& s) { calc_fcslot<ATTACK_LIMIT>(*this, s); }

void OPL3::KeyOn(OPL3_SLOT& s, uint32_t source) { key_on(s, source); }
void OPL3::KeyOff(OPL3_SLOT& s, uint32_t source) { key_off(s, source); }

// The result points into this chip object, so it is only good for this instance. Route 0 and
// unknown routes give null, which the channel code checks before adding.
int32_t* OPL3::RouteTarget(uint8_t route) {
  if (route >= 1 && route <= 18) return &channel_out[route - 1];
  if (route == ROUTE_PHASE_MOD) return &phase_mod;
  if (route == ROUTE_PHASE_MOD2) return &phase_mod2;
  return nullptr;
}

// Runs on a C0h write and reads opl3_mode and the four_op flags as they are then. Writes to 104h
// or 105h alone leave the existing routes in place.
void OPL3::SetRoutes(unsigned chan) {
  auto route = [this](OPL3_SLOT& s, uint8_t r) {
    s.route = r;
    s.output_target = RouteTarget(r);
  };
  bool paired = false;
  unsigned p = 0;  // the pair's first channel
  if (opl3_mode) {
    if (pair_first_slot(chan) && ch[chan].four_op) {
      paired = true;
      p = chan;
    } else if (pair_second_slot(chan) && ch[chan - 3].four_op) {
      paired = true;
      p = chan - 3;
    }
  }
  // With connection 1 both slots add to the channel's own accumulator; with 0 the first modulates
  // the second. Channel 4 uses route 5, which is channel_out[4].
  if (!paired) {
    OPL3_CH& c = ch[chan];
    route(c.slot[0], c.slot[0].connection ? uint8_t(chan + 1) : ROUTE_PHASE_MOD);
    route(c.slot[1], uint8_t(chan + 1));
    return;
  }
  // By the connections of p and p + 3: where p's slots 1 and 2 and p + 3's
  // slots 1 and 2 go (A: p's accumulator, B: p + 3's).
  constexpr uint8_t A = 0, B = 1, PM = ROUTE_PHASE_MOD, PM2 = ROUTE_PHASE_MOD2;
  static constexpr uint8_t PAIR_ROUTES[4][4] = {
      {PM, PM2, PM, B},  // FM-FM
      {PM, A, PM, B},    // FM-AM
      {A, PM2, PM, B},   // AM-FM
      {A, PM2, B, B},    // AM-AM
  };
  OPL3_SLOT* slots[4] = {&ch[p].slot[0], &ch[p].slot[1], &ch[p + 3].slot[0], &ch[p + 3].slot[1]};
  // The first channel's connection is the high bit of the row. Connections 1 and 0 pick row 2: p's
  // first slot is heard directly, while its second modulates p + 3's first slot, which modulates
  // the last one.
  const uint8_t* routes = PAIR_ROUTES[ch[p].slot[0].connection * 2 + ch[p + 3].slot[0].connection];
  for (int k = 0; k < 4; k++) {
    const uint8_t r = routes[k];
    // A and B are placeholders until here. For p = 9 they become routes 10 and 13, that is
    // channel_out[9] and channel_out[12].
    route(*slots[k], r == A ? uint8_t(p + 1) : r == B ? uint8_t(p + 3 + 1) : r);
  }
}

void OPL3::OPL3WriteReg(int r, int v) {
  // Nine bits are kept, with bit 8 choosing the register set. The registers unique to set 2 are
  // handled before that bit is stripped; the rest share the decoding below, shifted by nine
  // channels.
  r &= 0x1ff;
  v &= 0xff;
  unsigned ch_offset = 0;
  if (r & 0x100) {
    switch (r) {
    case 0x101: return;
    case 0x104:
      // Bits 0-2 go to channels 0-2 and bits 3-5 to channels 9-11, so 09h pairs channels 0 and 9
      // with 3 and 12.
      for (int i = 0; i < 3; i++) {
        ch[i].four_op = uint8_t((v >> i) & 1);
        ch[9 + i].four_op = uint8_t((v >> (3 + i)) & 1);
      }
      return;
    case 0x105: opl3_mode = uint8_t(v & 1); return;
    default: ch_offset = 9; break;
    }
  }
  const unsigned slot_offset = ch_offset * 2;
  r &= 0xff;

  auto slot_of = [&](int reg) -> OPL3_SLOT* {
    // A negative entry marks a register offset with no slot behind it. Slot 3 in set 2 gives n = 3
    // + 18 = 21, which is channel 10, second slot.
    const int slot = slot_array[reg & 0x1f];
    if (slot < 0) return nullptr;
    const unsigned n = unsigned(slot) + slot_offset;
    return &ch[n / 2].slot[n & 1];
  };
  // Valid only after slot_of has returned a slot, since a negative table entry would wrap to a
  // huge channel number.
  auto slot_chan = [&](int reg) { return unsigned(slot_array[reg & 0x1f] + int(slot_offset)) / 2; };
  // The channel whose frequency and key scale a slot of channel `chan`
  // follows: the pair's first channel for a second half in OPL3 mode.
  auto freq_owner = [&](unsigned chan) -> OPL3_CH& {
    if (opl3_mode && pair_second_slot(chan) && ch[chan - 3].four_op) return ch[chan - 3];
    return ch[chan];
  };

  switch (r & 0xe0) {
  case 0x00:
    if (r == 0x08) note_select_reg = uint8_t(v);
    break;
  case 0x20: {
    OPL3_SLOT* s = slot_of(r);
    if (!s) return;
    write_slot20(*s, v);
    freq_owner(slot_chan(r)).CALC_FCSLOT(*s);
    break;
  }
  case 0x40: {
    OPL3_SLOT* s = slot_of(r);
    if (!s) return;
    write_slot40(freq_owner(slot_chan(r)), *s, v);
    break;
  }
  case 0x60: {
    OPL3_SLOT* s = slot_of(r);
    if (!s) return;
    write_slot60<ATTACK_LIMIT>(*s, v);
    break;
  }
  case 0x80: {
    OPL3_SLOT* s = slot_of(r);
    if (!s) return;
    write_slot80(*s, v);
    break;
  }
  case 0xa0: {
    if (r == 0xbd) {
      // Rhythm control exists in set 1 only; the same offset in set 2 is ignored.
      if (!ch_offset) write_rhythm(*this, v);
      return;
    }
    if ((r & 0x0f) > 8) return;
    const unsigned chan = (r & 0x0f) + ch_offset;
    OPL3_CH& c = ch[chan];
    const bool first_of_pair = opl3_mode && pair_first_slot(chan) && c.four_op;
    const bool second_of_pair = opl3_mode && pair_second_slot(chan) && ch[chan - 3].four_op;
    uint32_t block_fnum;
    if (!(r & 0x10)) {
      // freq_word holds 13 bits: the low eight from A0h, the upper five from B0h. Writing 98h and
      // then 31h gives 1198h, and bit 5 of the second value keys on without being stored.
      block_fnum = (c.freq_word & 0x1f00) | uint32_t(v);
    } else {
      block_fnum = (uint32_t(v & 0x1f) << 8) | (c.freq_word & 0xff);
      // The first channel keys all four slots of a pair, so the key bit of the second half is
      // ignored.
      if (!second_of_pair) {
        OPL3_SLOT* slots[4] = {&c.slot[0], &c.slot[1], nullptr, nullptr};
        if (first_of_pair) {
          slots[2] = &ch[chan + 3].slot[0];
          slots[3] = &ch[chan + 3].slot[1];
        }
        for (OPL3_SLOT* s : slots) {
          if (!s) continue;
          if (v & 0x20)
            KeyOn(*s, 1);
          else
            KeyOff(*s, 1);
        }
      }
    }
    // Must come after the key handling, or a note repeated at the same pitch would never be keyed.
    if (c.freq_word == block_fnum) return;
    set_block_fnum(c, block_fnum, fnum_steps, note_select_reg & 0x40);
    // The second half keeps its own frequency word, but its slots follow the first channel, so
    // there is nothing to refresh.
    if (second_of_pair) return;
    // c is captured as the first channel, so the partner's slots also get its key scale and
    // frequency.
    auto refresh = [&c](OPL3_SLOT& s) {
      s.attenuation = int32_t(s.total_level + (c.ksl_base_level >> s.ksl_level_shift));
      c.CALC_FCSLOT(s);
    };
    refresh(c.slot[0]);
    refresh(c.slot[1]);
    if (first_of_pair) {
      refresh(ch[chan + 3].slot[0]);
      refresh(ch[chan + 3].slot[1]);
    }
    break;
  }
  case 0xc0: {
    // The outer mask also lets D0h-DFh in here, and offsets above 8 name no channel.
    if ((r & 0xf0) != 0xc0 || (r & 0x0f) > 8) return;
    const unsigned chan = (r & 0x0f) + ch_offset;
    // Bits 4-7 enable outputs A-D, so 30h gives A and B only. Outside OPL3 mode all four masks are
    // full whatever the bits say.
    for (unsigned k = 0; k < 4; k++)
      pan_mask[chan * 4 + k] = (!opl3_mode || (v & (0x10 << k))) ? ~0u : 0;
    pan_control[chan] = uint32_t(v);
    OPL3_SLOT& s = ch[chan].slot[0];
    const int fb = (v >> 1) & 7;
    // Feedback 1-7 becomes a shift of 8-14, while 0 stays 0 to mean none.
    s.fb_shift = uint8_t(fb ? fb + 7 : 0);
    s.connection = uint8_t(v & 1);
    SetRoutes(chan);
    break;
  }
  case 0xe0: {
    OPL3_SLOT* s = slot_of(r);
    if (!s) return;
    s->waveform_number = uint8_t(v & 0x07);
    // Outside OPL3 mode only four waveforms can be chosen: writing 6 selects waveform 2, offset
    // 2048, though waveform_number still records 6.
    s->waveform_offset = uint32_t(opl3_mode ? (v & 0x07) : (v & 0x03)) * 1024;
    break;
  }
  default: break;
  }
}

void OPL3::OPL3ResetChip() {
  env_counter = 0;
  env_timer = 0;
  noise_reg = 1;
  note_select_reg = 0;
  status &= uint8_t(~0x60);
  // The interrupt line is lowered only if it was raised and no other status bit remains.
  if ((status & 0x80) && !(status & 0x1f)) {
    status = 0;
    if (irq_handler) irq_handler(irq_param, 0);
  }
  // Clearing through the register writer also rebuilds routes and output masks. Neither loop
  // reaches 104h or 105h, so opl3_mode and the four_op flags survive a reset.
  for (int r = 0xff; r >= 0x20; r--) OPL3WriteReg(r, 0);
  for (int r = 0x1ff; r >= 0x120; r--) OPL3WriteReg(r, 0);
  for (OPL3_CH& c : ch)
    for (OPL3_SLOT& s : c.slot) {
      // Done after the register writes, since those pass through key-off and could otherwise leave
      // a slot in another state.
      s.eg_state = EG_OFF;
      s.env_level = MAX_ATT_INDEX;
    }
}

void OPL3::ChanCalc(OPL3_CH& c) {
  phase_mod = 0;
  phase_mod2 = 0;
  // The first slot's output goes on in the same sample.
  OPL3_SLOT& s1 = c.slot[0];
  // Has to run before the second slot, because the first slot's target may be phase_mod, which the
  // second reads.
  slot1_feedback(TABLES, s1, volume_calc(*this, s1));
  if (s1.output_target) *s1.output_target += s1.fb_outputs[1];
  OPL3_SLOT& s2 = c.slot[1];
  const uint32_t env = volume_calc(*this, s2);
  if (env < ENV_QUIET && s2.output_target)
    *s2.output_target += op_calc(TABLES, s2.phase, env, phase_mod, s2.waveform_offset);
}

// The second half of a pair: its first slot takes the second phase
// modulation input.
void OPL3::ChanCalcExt(OPL3_CH& c) {
  // phase_mod2 is deliberately not cleared here: it still holds what ChanCalc left for the first
  // half, so this must directly follow that call.
  phase_mod = 0;
  OPL3_SLOT& s1 = c.slot[0];
  uint32_t env = volume_calc(*this, s1);
  if (env < ENV_QUIET && s1.output_target)
    *s1.output_target += op_calc(TABLES, s1.phase, env, phase_mod2, s1.waveform_offset);
  OPL3_SLOT& s2 = c.slot[1];
  env = volume_calc(*this, s2);
  if (env < ENV_QUIET && s2.output_target)
    *s2.output_target += op_calc(TABLES, s2.phase, env, phase_mod, s2.waveform_offset);
}

void OPL3::CalcRhythm() { calc_rhythm(*this, TABLES, channel_out[6], channel_out[7], channel_out[8]); }

void OPL3::UpdateOne(int16_t** buffers, int length) {
  const bool rhythm = rhythm_bits & 0x20;
  for (int i = 0; i < length; i++) {
    advance_lfo(*this);
    // Channels add to their accumulators rather than assign, so each sample starts from zero.
    std::fill(std::begin(channel_out), std::end(channel_out), 0);
    phase_mod = 0;
    phase_mod2 = 0;

    // Each possible pair: its first channel, then the second half as part
    // of the pair or as a channel of its own.
    for (unsigned base : {0u, 9u}) {
      // The order is 0, 3, 1, 4, 2, 5, so that each second half runs right after its first and
      // finds phase_mod2 intact.
      for (unsigned k = 0; k < 3; k++) {
        ChanCalc(ch[base + k]);
        if (ch[base + k].four_op)
          ChanCalcExt(ch[base + k + 3]);
        else
          ChanCalc(ch[base + k + 3]);
      }
      if (base == 0) {
        if (rhythm) {
          CalcRhythm();
        } else {
          for (unsigned c = 6; c < 9; c++) ChanCalc(ch[c]);
        }
      } else {
        for (unsigned c = 15; c < 18; c++) ChanCalc(ch[c]);
      }
    }

    for (unsigned k = 0; k < 4; k++) {
      int32_t sum = 0;
      // Each mask is all ones or zero, so the AND either keeps the channel's value or drops it.
      // Clamping waits until all 18 are summed.
      for (unsigned c = 0; c < 18; c++) sum += int32_t(uint32_t(channel_out[c]) & pan_mask[c * 4 + k]);
      buffers[k][i] = int16_t(std::clamp(sum, -32768, 32767));
    }

    env_timer += env_timer_step;
    // A loop, not a test, because one output sample can span several envelope steps when the
    // output rate is low.
    while (env_timer >= env_timer_period) {
      env_timer -= env_timer_period;
      env_counter++;
      for (OPL3_CH& c : ch)
        for (OPL3_SLOT& s : c.slot) eg_advance(s, env_counter, s.attack_mask, s.decay_mask, s.release_mask);
    }
    // Phases move on after the sample is written, so each sample uses the phase from before this
    // step.
    for (OPL3_CH& c : ch)
      for (OPL3_SLOT& s : c.slot) advance_phase(*this, s, c.freq_word);
    advance_noise(*this);
  }
}

}  // namespace YMF262

using YMF262::OPL3;

int32_t ymf262_tl_tab(unsigned index) { return index < unsigned(YMF262::TL_TAB_LEN) ? YMF262::tl_tab[index] : 0; }
uint32_t ymf262_sin_tab(unsigned index) { return YMF262::sin_tab[index & 8191]; }

OPL3* ymf262_init(device_t* device, int clock, int rate) {
  if (YMF262::num_lock++ == 0) YMF262::init_tables();
  auto* chip = new OPL3{};
  chip->device = device;
  chip->clock = uint32_t(clock);
  chip->rate = uint32_t(rate);
  // The ratio of the chip's own rate to the output rate: 14400000 / 288 / 50000 = 1.0. A rate of
  // zero or less gives 0 instead of dividing.
  chip->freq_base = rate > 0 ? double(clock) / 288.0 / rate : 0.0;
  // Comes before the reset, whose register writes already use the steps derived from the rates.
  set_rate_steps(*chip);
  chip->OPL3ResetChip();
  return chip;
}

void ymf262_shutdown(OPL3* chip) {
  // The tables stay in memory at zero; the next init simply builds them again.
  if (YMF262::num_lock > 0) YMF262::num_lock--;
  delete chip;
}

void ymf262_reset_chip(OPL3* chip) { chip->OPL3ResetChip(); }

int ymf262_write(OPL3* chip, int port, int value) {
  value &= 0xff;
  switch (port & 3) {
  case 0: chip->address = uint32_t(value); break;
  case 2:
    if (chip->opl3_mode & 1)
      chip->address = uint32_t(value) | 0x100;
    else
      chip->address = value == 5 ? 0x105 : uint32_t(value);
    break;
  default:
    // Called before the register changes, so the host can still render with the old values.
    if (chip->update_handler) chip->update_handler(chip->update_param, 0);
    chip->OPL3WriteReg(int(chip->address), value);
    break;
  }
  return chip->status >> 7;
}

unsigned char ymf262_read(OPL3* chip, int port) { return (port & 3) == 0 ? chip->status : 0; }

int ymf262_timer_over(OPL3* chip, int timer) {
  const bool was_set = chip->status & 0x80;
  // Timer 0 sets 40h and any other sets 20h, provided status_mask lets it through. The handler is
  // called only when bit 7 goes from clear to set.
  chip->status |= chip->status_mask & (timer ? 0x20 : 0x40);
  if (!was_set && (chip->status & 0x7f)) {
    chip->status |= 0x80;
    if (chip->irq_handler) chip->irq_handler(chip->irq_param, 1);
  }
  return chip->status >> 7;
}

// Call after restoring saved state: output_target is an address and means nothing in another run,
// so it is rebuilt from the stored route number.
void ymf262_post_load(OPL3* chip) {
  for (YMF262::OPL3_CH& c : chip->ch)
    for (YMF262::OPL3_SLOT& s : c.slot) s.output_target = chip->RouteTarget(s.route);
}

void ymf262_set_timer_handler(OPL3* chip, OPL_TIMERHANDLER handler, device_t* param) {
  chip->timer_handler = handler;
  chip->timer_param = param;
}

void ymf262_set_irq_handler(OPL3* chip, OPL_IRQHANDLER handler, device_t* param) {
  chip->irq_handler = handler;
  chip->irq_param = param;
}

void ymf262_set_update_handler(OPL3* chip, OPL_UPDATEHANDLER handler, device_t* param) {
  chip->update_handler = handler;
  chip->update_param = param;
}

void ymf262_update_one(OPL3* chip, int16_t** buffers, int length) { chip->UpdateOne(buffers, length); }
