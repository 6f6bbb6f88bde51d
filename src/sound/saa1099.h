// The Philips SAA1099: six square-wave tone channels, two noise generators
// and two envelope generators, rendered sample by sample.
#pragma once

#include <cstdint>

class saa1099_device {
public:
  explicit saa1099_device(uint32_t clock);

  // Register writes: an odd offset selects the register, an even one
  // writes it (the middle argument is ignored).
  void control_w(int offset, uint8_t mem_mask, uint8_t data);
  void data_w(int offset, uint8_t mem_mask, uint8_t data);
  void write(int offset, uint8_t mem_mask, uint8_t data);
  // Takes the clock and the sample rate into use.
  void device_start();
  // Renders `samples` samples into outputs[0] (left) and outputs[1] (right).
  void sound_stream_update(void* stream, int16_t** inputs, int16_t** outputs, int samples);

  double m_sample_rate_setting;  // the rate device_start takes

private:
  struct saa1099_channel {
    int frequency = 0;  // 0..255
    bool freq_enable = false;
    bool noise_enable = false;
    int octave = 0;  // 0..7
    int amplitude[2] = {0, 0};
    int envelope[2] = {0, 0};  // 0..15, 16 while the envelope is off
    double counter = 0;
    double freq = 0;  // per-sample decrement; 0 = to be computed
    int level = 0;
  };
  struct saa1099_noise {
    double counter = 0;
    double freq = 0;
    uint32_t level = 0xffffffff;
  };

  void envelope_w(int ch);

  int m_noise_params[2] = {0, 0};
  int m_env_enable[2] = {0, 0};
  int m_env_reverse_right[2] = {0, 0};
  int m_env_mode[2] = {0, 0};
  int m_env_bits[2] = {0, 0};
  int m_env_clock[2] = {0, 0};
  int m_env_step[2] = {0, 0};
  int m_all_ch_enable = 0;
  int m_sync_state = 0;
  int m_selected_reg = 0;
  saa1099_channel m_channels[6];
  saa1099_noise m_noise[2];
  double m_sample_rate = 0;
  int m_master_clock = 0;
  uint32_t m_clock;
};
