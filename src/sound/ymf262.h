// The YMF262 (OPL3) core for the "mame" FM back end: 18 channels of two
// operator slots in two register sets, four-operator pairs (channels 0-2
// with 3-5, 9-11 with 12-14), eight waveforms, four outputs A-D with
// per-channel enables. Built on the YM3812 core's machinery (ym_common.h):
// the same LFO, envelope, phase, noise and rhythm rules, with a 13-row
// tl_tab and a quiet limit of 416.
//
// OPL2 mode (register 105h bit 0 clear) after creation: only address port 2
// with index 05h reaches register 105h, and every channel feeds all four
// outputs. The chip's own rate is clock / 288 (50000 Hz at 14400000 Hz).
//
// The timer, IRQ and update handlers are part of the interface; this
// program installs none.
#pragma once

#include <cstdint>

#include "sound/ym3812.h"

namespace YMF262 {

struct OPL3_SLOT {
  uint32_t attack_rate = 0, decay_rate = 0, release_rate = 0;
  uint8_t ksr_shift = 0, ksl_level_shift = 0, rate_key = 0, mult = 0;
  uint32_t phase = 0, phase_step = 0;
  uint8_t fb_shift = 0;
  // Where the output goes: 0 nowhere, 1-18 the accumulator of channel
  // route - 1, 19 phase modulation, 20 the second phase modulation.
  uint8_t route = 0;
  int32_t* output_target = nullptr;
  int32_t fb_outputs[2] = {0, 0};
  uint8_t connection = 0, sustain_hold = 0, eg_state = 0;
  uint32_t total_level = 0;
  int32_t attenuation = 0, env_level = 0;
  uint32_t sustain_level = 0;
  uint32_t attack_mask = 0;
  uint8_t attack_shift = 0, attack_select = 0;
  uint32_t decay_mask = 0;
  uint8_t decay_shift = 0, decay_select = 0;
  uint32_t release_mask = 0;
  uint8_t release_shift = 0, release_select = 0;
  uint32_t key_sources = 0, am_mask = 0;
  uint8_t vibrato_on = 0;
  uint8_t waveform_number = 0;  // the last 3-bit waveform written
  uint32_t waveform_offset = 0;
};

struct OPL3_CH {
  OPL3_SLOT slot[2];
  uint32_t freq_word = 0, freq_base_step = 0, ksl_base_level = 0;
  uint8_t key_code = 0;
  uint8_t four_op = 0;  // channels 0-2, 9-11: first of a pair with channel + 3

  void CALC_FCSLOT(OPL3_SLOT& s);
};

// One chip (unrelated to the OPL3 namespace of the compatible emulator).
struct OPL3 {
  OPL3_CH ch[18];  // 0-8 register set 1, 9-17 set 2
  uint32_t pan_mask[18 * 4] = {};  // per channel: outputs A, B, C, D
  uint32_t pan_control[18] = {};   // the last C0h value of each channel
  int32_t channel_out[18] = {};
  int32_t phase_mod = 0, phase_mod2 = 0;
  uint32_t env_counter = 0, env_timer = 0, env_timer_step = 0, env_timer_period = 0;
  uint32_t fnum_steps[1024] = {};
  uint32_t am_level = 0;
  int32_t pm_index = 0;
  uint8_t am_depth = 0, pm_depth_offset = 0;
  uint32_t am_pos = 0, am_step = 0, pm_pos = 0, pm_step = 0;
  uint32_t noise_reg = 0, noise_pos = 0, noise_step = 0;
  uint8_t opl3_mode = 0;  // register 105h bit 0
  uint8_t rhythm_bits = 0;
  uint32_t address = 0;   // up to 1FFh
  uint8_t status = 0, status_mask = 0, note_select_reg = 0;
  OPL_TIMERHANDLER timer_handler = nullptr;
  device_t* timer_param = nullptr;
  OPL_IRQHANDLER irq_handler = nullptr;
  device_t* irq_param = nullptr;
  OPL_UPDATEHANDLER update_handler = nullptr;
  device_t* update_param = nullptr;
  uint32_t clock = 0, rate = 0;
  double freq_base = 0;
  device_t* device = nullptr;

  void OPL3ResetChip();
  void OPL3WriteReg(int r, int v);
  void KeyOn(OPL3_SLOT& s, uint32_t source);
  void KeyOff(OPL3_SLOT& s, uint32_t source);
  // The place a route names.
  int32_t* RouteTarget(uint8_t route);
  void UpdateOne(int16_t** buffers, int length);

private:
  void SetRoutes(unsigned chan);
  void ChanCalc(OPL3_CH& c);
  void ChanCalcExt(OPL3_CH& c);
  void CalcRhythm();
};

}  // namespace YMF262

YMF262::OPL3* ymf262_init(device_t* device, int clock, int rate);
void ymf262_shutdown(YMF262::OPL3* chip);
void ymf262_reset_chip(YMF262::OPL3* chip);
// Port & 3: 0 address (set 1), 2 address (set 2 in OPL3 mode, or 105h),
// 1 and 3 data. Returns status bit 7.
int ymf262_write(YMF262::OPL3* chip, int port, int value);
unsigned char ymf262_read(YMF262::OPL3* chip, int port);
int ymf262_timer_over(YMF262::OPL3* chip, int timer);
// Fills four buffers (outputs A, B, C, D) with length samples each.
void ymf262_update_one(YMF262::OPL3* chip, int16_t** buffers, int length);
void ymf262_post_load(YMF262::OPL3* chip);
void ymf262_set_timer_handler(YMF262::OPL3* chip, OPL_TIMERHANDLER handler, device_t* param);
void ymf262_set_irq_handler(YMF262::OPL3* chip, OPL_IRQHANDLER handler, device_t* param);
void ymf262_set_update_handler(YMF262::OPL3* chip, OPL_UPDATEHANDLER handler, device_t* param);

// Table access for tests: tl_tab (6656 entries) and sin_tab (8 x 1024).
int32_t ymf262_tl_tab(unsigned index);
uint32_t ymf262_sin_tab(unsigned index);
