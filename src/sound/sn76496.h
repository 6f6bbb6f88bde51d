// The SN76496 family: three square-wave tone channels and a noise channel
// with 4-bit attenuation, sample-accurate at the chip's clock (run at half
// the input clock, each channel stepped every `divider` cycles), rendered
// at an output rate the caller sets. No ports: the Tandy sound module owns
// them and writes the chip's data bytes.
//
// Variants differ in the noise shift register (feedback mask and taps),
// output sign, stereo, clock divider, the NCR 8496 quirks (a noise latch
// that changes the noise mode reloads the shift register; data bytes for
// volumes and the noise register are ignored) and whether a tone period
// of 0 counts as 1024:
//   sn76496  sn76489  sn76489a  sn76494  sn94624  u8106  y2404
//   ncr8496  pssj3    gamegear  segapsg
//
// Write format: a latch byte 1rrrdddd selects register rrr (even: tone
// period or noise control, odd: attenuation) and sets its low 4 bits; a
// data byte 0-dddddd sets the high 6 bits of a tone period (or the low
// bits of the other registers).
#pragma once

#include <cstdint>

class sn76496_base_device {
public:
  sn76496_base_device(uint32_t clock, int feedbackmask, int noisetap1, int noisetap2, bool negate, bool stereo,
                      int clockdivider, bool ncr, bool zero_period);
  virtual ~sn76496_base_device() = default;
  sn76496_base_device(sn76496_base_device const&) = delete;
  sn76496_base_device& operator=(sn76496_base_device const&) = delete;

  // Power-on state; the output rate is then half the clock.
  virtual void device_start();
  virtual void device_clock_changed() {}
  // Renders count samples into outputs[0] (and outputs[1] for the stereo
  // variants); inputs and stream are unused.
  virtual void sound_stream_update(void* stream, int16_t** inputs, int16_t** outputs, int count);

  void write(uint8_t data);
  void write(int offset, uint8_t data, uint8_t /*mem_mask*/) {
    (void)offset;
    write(data);
  }
  // The output rate in Hz.
  void convert_samplerate(int32_t target_rate);
  void stereo_w(uint8_t) {}
  void register_for_save_states() {}
  bool ready() const { return m_ready_state; }

protected:
  // Runs `cycles` chip cycles at once (the counts of several samples of
  // the plain loop): tones, noise and the ready count as the loop would
  // leave them.
  void countdown_cycles(int64_t cycles);

  int32_t m_clock;
  const int32_t m_feedback_mask;
  const int32_t m_whitenoise_tap1;
  const int32_t m_whitenoise_tap2;
  const bool m_negate;
  const bool m_stereo;
  const int32_t m_clock_divider;
  const bool m_ncr_style_psg;
  const bool m_zero_period;  // a tone period of 0 counts as 1024

  bool m_ready_state = true;
  int32_t m_vol_table[16] = {};
  int32_t m_register[8] = {};
  int32_t m_last_register = 0;
  int32_t m_volume[4] = {};
  int32_t m_period[4] = {};
  int32_t m_count[4] = {};
  int32_t m_output[4] = {};
  int32_t m_RNG = 0;  // the noise shift register
  int32_t m_current_clock = 0;
  uint8_t m_stereo_mask = 0xff;
  int32_t m_cycles_to_ready = 0;
  int32_t m_sample_rate = 0;
  int32_t m_ratio = 0;          // cycles per output sample as a step, 30 fraction bits
  int64_t m_ratio_counter = 0;  // 30 fraction bits

private:
  bool in_noise_mode() const { return (m_register[6] & 4) != 0; }
  void step_noise();
};

// The variants, each with its constructor values.
class sn76496_device : public sn76496_base_device {
public:
  explicit sn76496_device(uint32_t clock);
};
class u8106_device : public sn76496_base_device {
public:
  explicit u8106_device(uint32_t clock);
};
class y2404_device : public sn76496_base_device {
public:
  explicit y2404_device(uint32_t clock);
};
class sn76489_device : public sn76496_base_device {
public:
  explicit sn76489_device(uint32_t clock);
};
class sn76489a_device : public sn76496_base_device {
public:
  explicit sn76489a_device(uint32_t clock);
};
class sn76494_device : public sn76496_base_device {
public:
  explicit sn76494_device(uint32_t clock);
};
class sn94624_device : public sn76496_base_device {
public:
  explicit sn94624_device(uint32_t clock);
};
class ncr8496_device : public sn76496_base_device {
public:
  explicit ncr8496_device(uint32_t clock);
};
class pssj3_device : public sn76496_base_device {
public:
  explicit pssj3_device(uint32_t clock);
};
class gamegear_device : public sn76496_base_device {
public:
  explicit gamegear_device(uint32_t clock);
};
class segapsg_device : public sn76496_base_device {
public:
  explicit segapsg_device(uint32_t clock);
};
