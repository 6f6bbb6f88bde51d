// The YM3812 (OPL2) core: an integer, table-driven model of the chip with
// nine channels of two operator slots, for the "mame" FM back end.
//
// Phases are 16.16 with a 10-bit wave index, the envelope timer 16.16, LFO
// counters 8.24. Envelope levels are attenuations 0 (loudest) to 511 in
// 0.1875 dB units, 384 and above silent. Output is a logarithmic sine
// look-up (sin_tab) turned linear by tl_tab. The chip's own rate is
// clock / 72 (50000 Hz at 3600000 Hz).
//
// Envelopes step when the envelope counter has none of the state's mask
// bits set (mask = 2^shift - 1), in every state: attack, decay, release and
// the falling sustain without hold alike.
//
// The timer, IRQ and update handlers are part of the interface but this
// program installs none: the OPL module runs the chip's timers itself, and
// register 04h has no effect here.
#pragma once

#include <cstdint>

struct device_t;

using OPL_TIMERHANDLER = void (*)(device_t* param, int timer, double period);
using OPL_IRQHANDLER = void (*)(device_t* param, int irq);
using OPL_UPDATEHANDLER = void (*)(device_t* param, int min_interval_us);

struct OPL_SLOT {
  uint32_t attack_rate = 0;  // rate code * 4 + 16, or 0 for rate 0
  uint32_t decay_rate = 0;
  uint32_t release_rate = 0;
  uint8_t ksr_shift = 0;        // 0 with KSR, else 2
  uint8_t ksl_level_shift = 0;
  uint8_t rate_key = 0;         // key code >> ksr_shift
  uint8_t mult = 0;             // twice the multiplier
  uint32_t phase = 0;           // 16.16
  uint32_t phase_step = 0;
  uint8_t fb_shift = 0;         // 0, or feedback + 7
  int32_t* output_target = nullptr;  // phase modulation input or output sum
  int32_t fb_outputs[2] = {0, 0};
  uint8_t connection = 0;
  uint8_t sustain_hold = 0;
  uint8_t eg_state = 0;         // 4 attack, 3 decay, 2 sustain, 1 release, 0 off
  uint32_t total_level = 0;     // TL * 4
  int32_t attenuation = 0;      // total level plus key scale level
  int32_t env_level = 0;
  uint32_t sustain_level = 0;
  uint8_t attack_shift = 0, attack_select = 0;
  uint8_t decay_shift = 0, decay_select = 0;
  uint8_t release_shift = 0, release_select = 0;
  uint32_t key_sources = 0;     // bit 0 channel, bit 1 rhythm, bit 2 CSM
  uint32_t am_mask = 0;
  uint8_t vibrato_on = 0;
  uint16_t waveform_offset = 0; // waveform * 1024
};

struct FM_OPL;

struct OPL_CH {
  OPL_SLOT slot[2];
  uint32_t freq_word = 0;       // block << 10 | F-number
  uint32_t freq_base_step = 0;
  uint32_t ksl_base_level = 0;
  uint8_t key_code = 0;

  void CALC_FCSLOT(OPL_SLOT& s);
};

struct FM_OPL {
  OPL_CH ch[9];
  uint32_t env_counter = 0;
  uint32_t env_timer = 0;
  uint32_t env_timer_step = 0;
  uint32_t env_timer_period = 0;
  uint8_t rhythm_bits = 0;      // register BDh & 3Fh
  uint32_t fnum_steps[1024] = {};
  uint32_t am_level = 0;
  int32_t pm_index = 0;
  uint8_t am_depth = 0;
  uint8_t pm_depth_offset = 0;
  uint32_t am_pos = 0, am_step = 0;
  uint32_t pm_pos = 0, pm_step = 0;
  uint32_t noise_reg = 0, noise_pos = 0, noise_step = 0;
  uint8_t wave_select_enable = 0;
  OPL_TIMERHANDLER timer_handler = nullptr;
  device_t* timer_param = nullptr;
  OPL_IRQHANDLER irq_handler = nullptr;
  device_t* irq_param = nullptr;
  OPL_UPDATEHANDLER update_handler = nullptr;
  device_t* update_param = nullptr;
  uint8_t chip_type = 0;        // 1: waveform select present
  uint8_t address = 0;
  uint8_t status = 0;
  uint8_t status_mask = 0;
  uint8_t mode_reg = 0;         // register 08h: bit 7 CSM, bit 6 note select
  uint32_t clock = 0;
  uint32_t rate = 0;
  double freq_base = 0;
  device_t* device = nullptr;
  int32_t phase_mod = 0;
  int32_t output_sum = 0;

  void WriteReg(int r, int v);
  void CALC_CH(OPL_CH& c);
  void CalcRhythm();
  // A key source on or off: the first source starts the attack at phase 0.
  void KeyOn(OPL_SLOT& s, uint32_t source);
  void KeyOff(OPL_SLOT& s, uint32_t source);
};

FM_OPL* ym3812_init(device_t* device, uint32_t clock, uint32_t rate);
void ym3812_shutdown(FM_OPL* chip);
void ym3812_reset_chip(FM_OPL* chip);
// Even port: address; odd port: data. Returns the IRQ line (status bit 7).
int ym3812_write(FM_OPL* chip, int port, int value);
unsigned char ym3812_read(FM_OPL* chip, int port);
int ym3812_timer_over(FM_OPL* chip, int timer);
void ym3812_clock_changed(FM_OPL* chip, uint32_t clock, uint32_t rate);
void ym3812_update_one(FM_OPL* chip, int16_t* buffer, int length);
void ym3812_set_timer_handler(FM_OPL* chip, OPL_TIMERHANDLER handler, device_t* param);
void ym3812_set_irq_handler(FM_OPL* chip, OPL_IRQHANDLER handler, device_t* param);
void ym3812_set_update_handler(FM_OPL* chip, OPL_UPDATEHANDLER handler, device_t* param);

// Table access for tests: tl_tab (6144 entries) and sin_tab (4 x 1024).
int32_t ym3812_tl_tab(unsigned index);
uint32_t ym3812_sin_tab(unsigned index);
