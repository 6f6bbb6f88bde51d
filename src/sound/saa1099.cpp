// The SAA1099 (see saa1099.h).
#include "sound/saa1099.h"

namespace {

// Turns register writes into stereo square-wave and noise samples. A register is first selected
// through control_w, then data_w writes its value into the channel, noise and envelope state that
// sound_stream_update reads for each sample. Tone counters run down and flip a level, and the
// flips of channels 1 and 4 can also step the two envelopes, whose values scale the output. An
// externally clocked envelope moves only on a register select. device_start has to run before
// rendering, since until then both the clock and the sample rate are zero and nothing oscillates.
constexpr int LEFT = 0;
constexpr int RIGHT = 1;

// Amplitude of each 4-bit volume.
constexpr int amplitude_lookup[16] = {0 * 32767 / 16,  1 * 32767 / 16,  2 * 32767 / 16,  3 * 32767 / 16,
                                      4 * 32767 / 16,  5 * 32767 / 16,  6 * 32767 / 16,  7 * 32767 / 16,
                                      8 * 32767 / 16,  9 * 32767 / 16,  10 * 32767 / 16, 11 * 32767 / 16,
                                      12 * 32767 / 16, 13 * 32767 / 16, 14 * 32767 / 16, 15 * 32767 / 16};

// The eight envelope shapes over 64 steps; steps 32-63 repeat.
struct EnvelopeTable {
  uint8_t shape[8][64];
};

// Shapes 2, 4 and 6 reach zero and hold it through steps 32-63, so they play once; 3, 5 and 7
// repeat there for as long as the envelope runs.
constexpr EnvelopeTable make_envelopes() {
  EnvelopeTable t{};
  for (int s = 0; s < 64; s++) {
    const int ramp = s & 15;  // position within a 16-step ramp
    t.shape[0][s] = 0;
    t.shape[1][s] = 15;
    t.shape[2][s] = uint8_t(s < 16 ? 15 - s : 0);
    t.shape[3][s] = uint8_t(15 - ramp);
    t.shape[4][s] = uint8_t(s < 16 ? s : s < 32 ? 31 - s : 0);
    // Triangle: step 40 is 8 into its half and gives 8; step 50 is 18 in, on the way down, and
    // gives 15 - 2 = 13.
    t.shape[5][s] = uint8_t((s & 31) < 16 ? ramp : 15 - ramp);
    t.shape[6][s] = uint8_t(s < 16 ? s : 0);
    t.shape[7][s] = uint8_t(ramp);
  }
  return t;
}
constexpr EnvelopeTable envelope = make_envelopes();

}  // namespace

saa1099_device::saa1099_device(uint32_t clock) : m_clock(clock) {
  // A clock of 8000000 gives 31250 samples per second. The value is public, so it can be changed
  // until device_start copies it.
  m_sample_rate_setting = double(clock) / 256.0;
}

void saa1099_device::device_start() {
  m_master_clock = int(m_clock);
  m_sample_rate = m_sample_rate_setting;
}

// Advances one envelope generator and copies its value to its three channels, 0-2 or 3-5. Bit 5 of
// the old step is kept, so 63 + 1 wraps to 0 and becomes 32, not 0.
void saa1099_device::envelope_w(int ch) {
  if (m_env_enable[ch]) {
    const int mode = m_env_mode[ch];
    // Step from 0 to 63, then loop over steps 32 to 63.
    const int step = m_env_step[ch] = ((m_env_step[ch] + 1) & 0x3f) | (m_env_step[ch] & 0x20);
    int mask = 15;
    if (m_env_bits[ch]) mask &= ~1;  // 3-bit resolution
    const int value = envelope.shape[mode][step];
    for (int i = 0; i < 3; i++) {
      saa1099_channel& c = m_channels[ch * 3 + i];
      c.envelope[LEFT] = value & mask;
      // The mask is applied after mirroring: a value of 5 at 3-bit resolution gives 4 on the left
      // and 10 on the right.
      c.envelope[RIGHT] = (m_env_reverse_right[ch] & 1) ? (15 - value) & mask : value & mask;
    }
  } else {
    // 16 is full gain, as the mix divides by 16.
    for (int i = 0; i < 3; i++) m_channels[ch * 3 + i].envelope[LEFT] = m_channels[ch * 3 + i].envelope[RIGHT] = 16;
  }
}

void saa1099_device::control_w(int /*offset*/, uint8_t /*mem_mask*/, uint8_t data) {
  m_selected_reg = data & 0x1f;
  if (m_selected_reg == 0x18 || m_selected_reg == 0x19) {
    // An external clock steps the envelopes on these selects.
    if (m_env_clock[0]) envelope_w(0);
    if (m_env_clock[1]) envelope_w(1);
  }
}

void saa1099_device::data_w(int /*offset*/, uint8_t /*mem_mask*/, uint8_t data) {
  const int reg = m_selected_reg;
  switch (reg) {
  case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05:
    m_channels[reg].amplitude[LEFT] = amplitude_lookup[data & 0x0f];
    m_channels[reg].amplitude[RIGHT] = amplitude_lookup[(data >> 4) & 0x0f];
    break;
  case 0x08: case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d:
    // Rendering computes the step for the next sample at the end of the current one, so a new
    // frequency or octave is heard one sample later.
    m_channels[reg & 7].frequency = data;
    break;
  case 0x10: case 0x11: case 0x12: {
    // Each octave register serves two channels: 11h sets channels 2 and 3.
    const int ch = (reg - 0x10) << 1;
    m_channels[ch + 0].octave = data & 0x07;
    m_channels[ch + 1].octave = (data >> 4) & 0x07;
    break;
  }
  case 0x14:
    for (int ch = 0; ch < 6; ch++) m_channels[ch].freq_enable = (data >> ch) & 1;
    break;
  case 0x15:
    for (int ch = 0; ch < 6; ch++) m_channels[ch].noise_enable = (data >> ch) & 1;
    break;
  case 0x16:
    m_noise_params[0] = data & 0x03;
    m_noise_params[1] = (data >> 4) & 0x03;
    break;
  case 0x18: case 0x19: {
    const int ch = reg - 0x18;
    m_env_reverse_right[ch] = data & 0x01;
    m_env_mode[ch] = (data >> 1) & 0x07;
    m_env_bits[ch] = data & 0x10;
    m_env_clock[ch] = data & 0x20;
    m_env_enable[ch] = data & 0x80;
    m_env_step[ch] = 0;
    break;
  }
  case 0x1c:
    m_all_ch_enable = data & 0x01;
    m_sync_state = data & 0x02;
    if (m_sync_state) {
      // Puts the six tones in phase: with a counter of 0, the next sample drives each one below
      // zero and flips its level to 1.
      for (saa1099_channel& c : m_channels) {
        c.level = 0;
        c.counter = 0.0;
      }
    }
    break;
  default:
    break;
  }
}

void saa1099_device::write(int offset, uint8_t mem_mask, uint8_t data) {
  if (offset & 1)
    control_w(0, mem_mask, data);
  else
    data_w(0, mem_mask, data);
}

void saa1099_device::sound_stream_update(void* /*stream*/, int16_t** /*inputs*/, int16_t** outputs, int samples) {
  // Leaves before any counter moves, so the tones resume at the phase where they stopped.
  if (!m_all_ch_enable) {
    for (int j = 0; j < samples; j++) outputs[LEFT][j] = outputs[RIGHT][j] = 0;
    return;
  }
  for (int ch = 0; ch < 2; ch++) {
    switch (m_noise_params[ch]) {
    // At the default sample rate settings 0, 1 and 2 shift the noise 2, 1 and 0.5 times per
    // sample. Setting 3 borrows the step of channel 0 or 3, read once per call.
    case 0: m_noise[ch].freq = double(m_master_clock) / 256.0 * 2; break;
    case 1: m_noise[ch].freq = double(m_master_clock) / 512.0 * 2; break;
    case 2: m_noise[ch].freq = double(m_master_clock) / 1024.0 * 2; break;
    case 3: m_noise[ch].freq = m_channels[ch * 3].freq; break;
    }
  }
  // Level flips per second. With a clock of 8000000, octave 2 and frequency 255 this is 125000 /
  // 256, about 488 flips or a 244 Hz tone. The divisor is at least 256, as frequency is one byte.
  const auto tone_step = [this](const saa1099_channel& c) {
    return double((m_master_clock / 256) << c.octave) / (511.0 - double(c.frequency));
  };
  for (int j = 0; j < samples; j++) {
    int output_l = 0, output_r = 0;
    for (int ch = 0; ch < 6; ch++) {
      saa1099_channel& c = m_channels[ch];
      if (c.freq == 0.0) c.freq = tone_step(c);
      c.counter -= c.freq;
      // Adding the sample rate for each flip keeps the remainder, so the pitch does not drift.
      while (c.counter < 0) {
        c.counter += m_sample_rate;
        c.level ^= 1;
        // Channels 1 and 4 clock the envelopes when their clock is internal.
        if ((ch == 1 || ch == 4) && m_env_clock[ch / 3] == 0) envelope_w(ch / 3);
      }
      c.freq = tone_step(c);
      // Noise is subtracted at half the weight of the tone, so a channel with both enabled has
      // four possible output levels.
      if (c.noise_enable && (m_noise[ch / 3].level & 1)) {
        output_l -= c.amplitude[LEFT] * c.envelope[LEFT] / 32;
        output_r -= c.amplitude[RIGHT] * c.envelope[RIGHT] / 32;
      }
      if (c.freq_enable && (c.level & 1)) {
        output_l += c.amplitude[LEFT] * c.envelope[LEFT] / 16;
        output_r += c.amplitude[RIGHT] * c.envelope[RIGHT] / 16;
      }
    }
    // Runs after the channels, which therefore mix with the noise level of the previous sample.
    // The new bit is bit 10 XOR bit 17.
    for (saa1099_noise& n : m_noise) {
      n.counter -= n.freq;
      while (n.counter < 0) {
        n.counter += m_sample_rate;
        n.level = (n.level << 1) | (((n.level >> 10) ^ (n.level >> 17)) & 1);
      }
    }
    // Six channels at full volume add up to 6 * 30719, so dividing by 6 keeps the sum within 16
    // bits.
    outputs[LEFT][j] = int16_t(output_l / 6);
    outputs[RIGHT][j] = int16_t(output_r / 6);
  }
}
