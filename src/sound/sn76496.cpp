// The SN76496 family (see sn76496.h).
//
// Per output sample the chip runs cycles at half its clock until the ratio
// counter passes one sample: a cycle counts the clock divider down, and
// each time it runs out every channel counts its period down and, at 0,
// toggles (tones) or steps the shift register (noise) and reloads. The
// cycles of one sample are run together by countdown_cycles, which leaves
// the same state as running them one by one.
#include "sound/sn76496.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int64_t RATIO_ONE = int64_t(1) << 30;

constexpr int32_t VOLUME_TABLE[16] = {8191, 6506, 5168, 4105, 3260, 2590, 2057, 1634,
                                      1298, 1031, 819,  650,  516,  410,  326,  0};

// Counts a period counter down by `steps` reloads-at-zero steps; returns
// how many times it reached 0 (and was reloaded with `period`).
int64_t count_down(int32_t& count, int32_t period, int64_t steps) {
  const int64_t first = std::max<int32_t>(count, 1);  // steps to the first reload
  if (steps < first) {
    count -= int32_t(steps);
    return 0;
  }
  const int64_t every = std::max<int32_t>(period, 1);
  const int64_t after = steps - first;
  const int64_t partial = after % every;
  count = partial ? int32_t(period - partial) : period;
  return 1 + after / every;
}

}  // namespace

sn76496_base_device::sn76496_base_device(uint32_t clock, int feedbackmask, int noisetap1, int noisetap2, bool negate,
                                         bool stereo, int clockdivider, bool ncr, bool zero_period)
    : m_clock(int32_t(clock)),
      m_feedback_mask(feedbackmask),
      m_whitenoise_tap1(noisetap1),
      m_whitenoise_tap2(noisetap2),
      m_negate(negate),
      m_stereo(stereo),
      m_clock_divider(clockdivider),
      m_ncr_style_psg(ncr),
      m_zero_period(zero_period) {}

void sn76496_base_device::device_start() {
  m_sample_rate = m_clock / 2;
  m_ratio = int32_t(RATIO_ONE);
  m_ratio_counter = 0;
  std::copy(std::begin(VOLUME_TABLE), std::end(VOLUME_TABLE), m_vol_table);
  for (int i = 0; i < 4; i++) {
    m_volume[i] = 0;
    m_period[i] = m_count[i] = m_output[i] = 0;
  }
  m_last_register = m_zero_period ? 3 : 0;
  std::fill(std::begin(m_register), std::end(m_register), 0);
  m_RNG = m_feedback_mask;
  m_output[3] = m_RNG & 1;
  m_cycles_to_ready = 1;
  m_stereo_mask = 0xff;
  m_current_clock = m_clock_divider - 1;
  m_ready_state = true;
}

void sn76496_base_device::convert_samplerate(int32_t target_rate) {
  const double ratio = double(target_rate) / double(m_sample_rate) * double(RATIO_ONE);
  m_ratio = int32_t(std::clamp(ratio, 1.0, double(RATIO_ONE) * 2));
  m_ratio_counter = 0;
}

void sn76496_base_device::write(uint8_t data) {
  m_cycles_to_ready = 1;
  m_ready_state = false;
  int32_t r;
  if (data & 0x80) {
    r = (data >> 4) & 7;
    m_last_register = r;
    // A change of the noise mode restarts the shift register on the NCR.
    if (m_ncr_style_psg && r == 6 && (data & 0x04) != (m_register[6] & 0x04)) m_RNG = m_feedback_mask;
    m_register[r] = (m_register[r] & 0x3f0) | (data & 0x0f);
  } else {
    r = m_last_register;
    if (m_ncr_style_psg && ((r & 1) || r == 6)) return;
  }
  const int32_t c = r >> 1;
  switch (r) {
  case 0:
  case 2:
  case 4:
    if (!(data & 0x80)) m_register[r] = (m_register[r] & 0x0f) | ((data & 0x3f) << 4);
    m_period[c] = (m_register[r] == 0 && m_zero_period) ? 0x400 : m_register[r];
    if (r == 4 && (m_register[6] & 0x03) == 0x03) m_period[3] = m_period[2] * 2;
    break;
  case 1:
  case 3:
  case 5:
  case 7:
    m_volume[c] = m_vol_table[data & 0x0f];
    if (!(data & 0x80)) m_register[r] = (m_register[r] & 0x3f0) | (data & 0x0f);
    break;
  case 6:
    if (!(data & 0x80)) m_register[r] = (m_register[r] & 0x3f0) | (data & 0x0f);
    m_period[3] = (m_register[6] & 0x03) == 0x03 ? m_period[2] * 2 : 32 << (m_register[6] & 0x03);
    if (!m_ncr_style_psg) m_RNG = m_feedback_mask;
    break;
  }
}

void sn76496_base_device::step_noise() {
  const bool tap1 = (m_RNG & m_whitenoise_tap1) != 0;
  const bool tap2 = ((m_RNG & m_whitenoise_tap2) != (m_ncr_style_psg ? m_whitenoise_tap2 : 0)) && in_noise_mode();
  m_RNG = tap1 != tap2 ? (m_RNG >> 1) | m_feedback_mask : m_RNG >> 1;
  m_output[3] = m_RNG & 1;
}

void sn76496_base_device::countdown_cycles(int64_t cycles) {
  // The divider runs out on the cycle after it reached 0, then every
  // `divider` cycles.
  if (cycles <= m_current_clock) {
    m_current_clock -= int32_t(cycles);
    return;
  }
  const int64_t after = cycles - m_current_clock - 1;
  const int64_t steps = 1 + after / m_clock_divider;
  m_current_clock = int32_t(m_clock_divider - 1 - after % m_clock_divider);

  m_cycles_to_ready = int32_t(std::max<int64_t>(0, m_cycles_to_ready - steps));
  if (!m_cycles_to_ready) m_ready_state = true;
  for (int i = 0; i < 3; i++)
    if (count_down(m_count[i], m_period[i], steps) & 1) m_output[i] ^= 1;
  for (int64_t n = count_down(m_count[3], m_period[3], steps); n > 0; n--) step_noise();
}

void sn76496_base_device::sound_stream_update(void*, int16_t**, int16_t** outputs, int count) {
  int16_t* left = outputs[0];
  int16_t* right = m_stereo ? outputs[1] : nullptr;
  for (int s = 0; s < count; s++) {
    // At least one cycle, and as many as bring the counter to a sample.
    int64_t cycles = 1;
    if (m_ratio_counter + m_ratio < RATIO_ONE) cycles = (RATIO_ONE - m_ratio_counter + m_ratio - 1) / m_ratio;
    countdown_cycles(cycles);
    m_ratio_counter += cycles * m_ratio;

    if (m_stereo) {
      int32_t l = 0, r = 0;
      for (int i = 0; i < 4; i++) {
        if (!m_output[i]) continue;
        if (m_stereo_mask & (0x10 << i)) l += m_volume[i];
        if (m_stereo_mask & (0x01 << i)) r += m_volume[i];
      }
      left[s] = int16_t(m_negate ? -l : l);
      right[s] = int16_t(m_negate ? -r : r);
    } else {
      int32_t out = 0;
      for (int i = 0; i < 4; i++)
        if (m_output[i]) out += m_volume[i];
      left[s] = int16_t(m_negate ? -out : out);
    }
    m_ratio_counter -= RATIO_ONE;
  }
}

sn76496_device::sn76496_device(uint32_t clock)
    : sn76496_base_device(clock, 0x10000, 0x04, 0x08, false, false, 8, false, true) {}
u8106_device::u8106_device(uint32_t clock)
    : sn76496_base_device(clock, 0x4000, 0x01, 0x02, true, false, 8, false, true) {}
y2404_device::y2404_device(uint32_t clock)
    : sn76496_base_device(clock, 0x10000, 0x04, 0x08, false, false, 8, false, true) {}
sn76489_device::sn76489_device(uint32_t clock)
    : sn76496_base_device(clock, 0x4000, 0x01, 0x02, true, false, 8, false, true) {}
sn76489a_device::sn76489a_device(uint32_t clock)
    : sn76496_base_device(clock, 0x10000, 0x04, 0x08, false, false, 8, false, true) {}
sn76494_device::sn76494_device(uint32_t clock)
    : sn76496_base_device(clock, 0x10000, 0x04, 0x08, false, false, 1, false, true) {}
sn94624_device::sn94624_device(uint32_t clock)
    : sn76496_base_device(clock, 0x4000, 0x01, 0x02, true, false, 1, false, true) {}
ncr8496_device::ncr8496_device(uint32_t clock)
    : sn76496_base_device(clock, 0x8000, 0x02, 0x20, true, false, 8, true, true) {}
pssj3_device::pssj3_device(uint32_t clock)
    : sn76496_base_device(clock, 0x8000, 0x02, 0x20, false, false, 8, true, true) {}
gamegear_device::gamegear_device(uint32_t clock)
    : sn76496_base_device(clock, 0x8000, 0x01, 0x08, true, true, 8, false, false) {}
segapsg_device::segapsg_device(uint32_t clock)
    : sn76496_base_device(clock, 0x8000, 0x01, 0x08, true, false, 8, false, false) {}
