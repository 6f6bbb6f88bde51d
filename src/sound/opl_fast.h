// The fast OPL emulator: YM3812 (OPL2) and YMF262 (OPL3) in fixed-point
// integer arithmetic, the default FM back end.
//
// Register writes are turned into per-operator increments at once, and
// samples are made in blocks, channel by channel, by one routine per
// synthesis mode (no mode test in the inner loop). The LFO steps only
// between blocks; channels that cannot sound are skipped a block at a time.
//
// Fixed point: wave phase 32 bits (top 10 index a 1024-entry wave);
// attenuation 0..511 in 0.1875 dB units, 384 and above silent; rate
// counters with 24 fractional bits; LFO counter 20 bits; the noise counter
// steps every 2^12. Native rate 14318180 / 288 Hz.
//
// Storage order: register channel n of bank b lives in channel
// (n % 3) * 2 + n / 3 for n < 6, n for 6..8, plus 9 for bank 1, so each
// four-operator pair (register channels 0+3, 1+4, 2+5) is two adjacent
// channels.
//
// Rhythm: the hi-hat, snare and cymbal wave entries index the operator's
// own waveform (its wave base and mask) at the operator's level, as an
// operator sample does with a fixed position.
//
// Known quirk kept from the model: the key scale table gives 44 and 46 at
// fraction index 5 and 7 of the top octave where the chip's ROM has 43
// and 47.
//
// Departure: while rhythm is on, channel 6 keeps the rhythm routine of the
// chip's output format when OPL3 mode changes (and channels 7 and 8 get
// their plain routine), so a stereo routine never writes into a mono block
// nor a mono one into a stereo block.
#pragma once

#include <cstdint>

namespace VLOPL {

constexpr double CHIP_RATE = 14318180.0 / 288.0;  // 49715.90277777778 Hz
// The most samples one Generate call delivers.
constexpr uint32_t BLOCK_SAMPLES = 512;

enum class SynthMode : uint8_t {
  ADDITIVE2 = 0,         // two operators added, mono
  FM2 = 1,               // operator 0 modulates operator 1, mono
  ADDITIVE2_STEREO = 2,
  FM2_STEREO = 3,
  FOUR_OP_START = 4,     // separates the groups only
  FM_FM4 = 5,            // four-operator chains, stereo
  AM_FM4 = 6,
  FM_AM4 = 7,
  AM_AM4 = 8,
  FOUR_OP_END = 9,
  RHYTHM = 10,           // channels 6-8 as the rhythm section, mono
  RHYTHM_STEREO = 11,
};

struct Chip;
struct Channel;

struct Operator {
  enum State : uint8_t { OFF = 0, RELEASE = 1, SUSTAIN = 2, DECAY = 3, ATTACK = 4 };
  using VolumeHandler = int32_t (Operator::*)();

  VolumeHandler vol_handler = &Operator::VolumeOff;
  const int16_t* wave_base = nullptr;
  uint32_t wave_mask = 0;
  uint32_t wave_start = 0;
  uint32_t wave_index = 0;    // phase
  uint32_t wave_add = 0;
  uint32_t wave_current = 0;  // wave_add with this block's vibrato
  uint32_t chan_data = 0;     // copied from the channel
  uint32_t freq_mul = 0;
  uint32_t vibrato = 0;
  int32_t sustain_level = 511;
  int32_t total_level = 511;
  int32_t current_level = 511;  // total level with this block's tremolo
  int32_t volume = 511;
  uint32_t attack_add = 0;
  uint32_t decay_add = 0;
  uint32_t release_add = 0;
  uint32_t rate_index = 0;
  uint8_t rate_zero = 1 << OFF;  // a bit per state whose rate is 0
  uint8_t key_on = 0;            // bit 0 from B0h, bit 1 from the rhythm register
  uint8_t reg20 = 0, reg40 = 0, reg60 = 0, reg80 = 0, regE0 = 0;
  uint8_t state = OFF;
  uint8_t tremolo_mask = 0;
  uint8_t vib_strength = 0;
  uint8_t ksr = 0;

  Operator();

  void Write20(const Chip& chip, uint8_t val);
  void Write40(const Chip& chip, uint8_t val);
  void Write60(const Chip& chip, uint8_t val);
  void Write80(const Chip& chip, uint8_t val);
  void WriteE0(const Chip& chip, uint8_t val);

  void UpdateFrequency();
  void UpdateRates(const Chip& chip);
  void UpdateAttenuation();
  void KeyOn(uint8_t mask);
  void KeyOff(uint8_t mask);

  // An operator that can neither sound nor change this block.
  bool Silent() const;
  // Tremolo and vibrato of the block into current_level and wave_current.
  void Prepare(const Chip& chip);
  // One sample: envelope step, phase step, wave look-up with modulation.
  int32_t GetSample(uint32_t modulation);
  // Envelope step plus the block's tremolo: the attenuation of the sample.
  int32_t ForwardVolume() { return current_level + (this->*vol_handler)(); }
  // Phase step; the new wave position (phase >> 22).
  uint32_t ForwardWave() {
    wave_index += wave_current;
    return wave_index >> 22;
  }
  int32_t GetWave(uint32_t index, int32_t vol) const;

  void SetState(uint8_t s);

private:
  void UpdateAttack(const Chip& chip);
  void UpdateDecay(const Chip& chip);
  void UpdateRelease(const Chip& chip);
  // Rate counter step: the whole envelope steps due.
  int32_t RateForward(uint32_t add) {
    rate_index += add;
    const int32_t steps = int32_t(rate_index >> 24);
    rate_index &= 0xffffff;
    return steps;
  }
  int32_t VolumeOff();
  int32_t VolumeRelease();
  int32_t VolumeSustain();
  int32_t VolumeDecay();
  int32_t VolumeAttack();
};

struct Channel {
  // A synthesis routine: adds `samples` samples (or pairs) to output and
  // returns the next channel to run.
  using SynthHandler = Channel* (Channel::*)(Chip& chip, uint32_t samples, int32_t* output);

  Operator op[2];
  SynthHandler synth_handler;
  uint32_t chan_data = 0;  // 0-9 F-number, 10-12 block, 16-23 key scale base, 24-31 key code
  int32_t old[2] = {0, 0}; // the last two outputs of operator 0 (feedback)
  uint8_t feedback = 31;   // feedback shift, 31 = none
  uint8_t regB0 = 0;
  uint8_t regC0 = 0;
  // 0-5 the pair's bit in 104h, 6 rhythm channel, 7 second channel of a pair
  uint8_t four_mask = 0;
  int8_t mask_left = -1;
  int8_t mask_right = -1;
  SynthMode mode = SynthMode::FM2;

  Channel();

  // Operators 2 and 3 are those of the next channel (four-operator pairs,
  // rhythm).
  Operator& Op(unsigned index) { return (this + (index >> 1))->op[index & 1]; }

  void SetChanData(const Chip& chip, uint32_t data);
  void UpdateFrequency(const Chip& chip, uint8_t four_op);
  void WriteA0(const Chip& chip, uint8_t val);
  void WriteB0(const Chip& chip, uint8_t val);
  void WriteC0(const Chip& chip, uint8_t val);
  void UpdateSynth(const Chip& chip);
  void SetSynth(SynthMode m);

  template <SynthMode M>
  Channel* BlockTemplate(Chip& chip, uint32_t samples, int32_t* output);

private:
  template <bool Stereo>
  void GeneratePercussion(Chip& chip, int32_t* output);
};

struct Chip {
  Channel chan[18];
  uint32_t lfo_counter = 0;
  uint32_t lfo_add = 0;
  uint32_t noise_counter = 0;
  uint32_t noise_add = 0;
  uint32_t noise_value = 1;
  uint32_t freq_mul[16] = {};
  uint32_t linear_rates[76] = {};
  uint32_t attack_rates[76] = {};
  uint8_t reg104 = 0;  // kept with bit 7 set once written
  uint8_t reg08 = 0;
  uint8_t reg04 = 0;
  uint8_t regBD = 0;
  uint8_t vibrato_index = 0;  // 0..31
  uint8_t tremolo_index = 0;  // 0..51
  int8_t vibrato_sign = 0;
  uint8_t vibrato_shift = 0;
  uint8_t tremolo_value = 0;
  uint8_t vibrato_strength = 1;  // 0 with BDh bit 6 (deep vibrato)
  uint8_t tremolo_strength = 2;  // 0 with BDh bit 7 (deep tremolo)
  uint8_t wave_form_mask = 0;    // 0 or 7
  uint8_t opl3_active = 0;       // 0 or FFh: register 105h bit 0
  bool opl3_mode;                // built as an OPL3

  explicit Chip(bool opl3);

  // Rate-dependent tables, then every register cleared. Call once.
  void Setup(uint32_t rate);
  void WriteReg(uint32_t reg, uint8_t val);
  // Address port rule: the register an address write selects.
  uint32_t WriteAddr(uint32_t port, uint8_t val) const;
  // n mono samples (channels 0-8) or n stereo pairs (all 18 channels);
  // output holds n (or 2n) values.
  void GenerateBlock2(uint32_t total, int32_t* output);
  void GenerateBlock3(uint32_t total, int32_t* output);

  // The noise generator, stepped for one sample; bit 0 is the noise bit.
  uint32_t ForwardNoise();

private:
  void WriteBD(uint8_t val);
  void UpdateSynths();
  // LFO values for the next block; how many samples it covers.
  uint32_t ForwardLFO(uint32_t samples);
};

// Shared tables, built once for all chips (done flag inside).
void InitTables();

// Table access for tests.
const int16_t* WaveTable();
uint16_t MulTableEntry(unsigned index);
uint8_t KslTableEntry(unsigned index);

}  // namespace VLOPL
