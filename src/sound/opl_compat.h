// The compatible OPL emulator: a floating-point model of the YM3812 (OPL2)
// and YMF262 (OPL3), the "compat" FM back end.
//
// One model serves both chips: CompatOpl::Chip<false> is the OPL2 build
// (OPL2::Chip: 256 registers, 18 operators, 9 channels, four waveforms
// selectable while register 01h bit 5 is set, mono output) and
// CompatOpl::Chip<true> the OPL3 build (OPL3::Chip: two register sets,
// 36 operators, 18 channels, four-operator channels and panning in OPL3
// mode, i.e. with register 105h bit 0 set; stereo output).
//
// Envelopes run on the chip clock (14318180 / 288 Hz) in 16.16 fixed point;
// phases are 16.16 indices into 1024-entry waves; LFO positions are 8.24.
// Register values are turned into phase steps, levels and rate
// coefficients when written, so a sample is a phase advance, one
// polynomial or multiplication for the envelope and one wave look-up.
//
// The noise bit of the rhythm section comes from a generator of the chip's
// own (any source of independent bits will do), so two chips and the rest
// of the program never share a random state.
//
// Departure: the vibrato product of a phase step wraps at 32 bits as the
// model's signed product does, computed unsigned so that it is defined.
//
// Chip state and registers: opl_compat.cpp; sample generation:
// opl_compat_gen.cpp.
#pragma once

#include <cstdint>

namespace CompatOpl {

constexpr double CHIP_RATE = 14318180.0 / 288.0;
constexpr long BLOCK = 512;  // samples rendered per pass

// Envelope states, the index into the step functions.
enum EnvState : uint32_t {
  OF_TYPE_ATT = 0,
  OF_TYPE_DEC = 1,
  OF_TYPE_REL = 2,
  OF_TYPE_SUS = 3,
  OF_TYPE_SUS_NOKEEP = 4,  // sustain without hold: falls at the release rate
  OF_TYPE_OFF = 5,
};

struct operator_struct {
  int32_t output = 0;
  int32_t prev_output = 0;  // for feedback
  uint32_t phase = 0;       // 16.16 wave index
  uint32_t wave_pos = 0;    // phase used for this sample's output
  uint32_t phase_step = 0;
  double env_amp = 0;       // envelope amplitude, 0.0 to 1.0
  double held_amp = 0;      // amplitude applied to the output
  double level = 0;         // total level and key scale factor
  double sustain_amp = 0;
  int32_t feedback_scale = 0;  // 0, or 2^9 to 2^15 (channel's first operator)
  double attack_coef[4] = {};
  double decay_factor = 0;
  double release_factor = 0;
  uint32_t env_state = OF_TYPE_OFF;
  uint32_t rate_offset = 0;  // key scale rate offset, 0-15
  int32_t fnum_high = 0;     // top three bits of the F-number
  const int16_t* wave_base = nullptr;
  uint32_t wave_mask = 0;
  uint32_t key_sources = 0;  // bit 0 channel key-on, bit 1 rhythm
  bool sustain_hold = false;
  bool vibrato_on = false;
  bool tremolo_on = false;
  uint32_t env_clock = 0;  // chip clocks in 16.16
  uintptr_t env_tick = 0;
  uintptr_t attack_tick_mask = 0;
  uintptr_t decay_tick_mask = 0;
  uintptr_t release_tick_mask = 0;
  uint8_t attack_skip_bit = 0;
  uintptr_t attack_skip_mask = 0;
  bool four_op = false;           // OPL3: first channel of a pair
  bool four_op_attached = false;  // OPL3: second channel of a pair
  int32_t pan_left = 1;           // OPL3: output enables (channel's first operator)
  int32_t pan_right = 1;
};

template <bool Opl3>
struct Chip {
  static constexpr unsigned REGS = Opl3 ? 512 : 256;
  static constexpr unsigned OPERATORS = Opl3 ? 36 : 18;
  static constexpr unsigned SLOTS = Opl3 ? 44 : 22;

  uint8_t adlibreg[REGS] = {};
  uint8_t wave_sel[SLOTS] = {};
  operator_struct op[OPERATORS];
  uintptr_t int_samplerate = 0;
  uint8_t status = 0;
  uint32_t opl_index = 0;
  uint32_t vibtab_pos = 0, vibtab_add = 0;
  uint32_t tremtab_pos = 0, tremtab_add = 0;
  uint32_t env_clock_add = 0;  // chip clocks per sample, 16.16
  double sample_period = 0;
  double mult_factor[16] = {};
  int32_t trem_steps[106] = {};  // 0-52 deep, 53-105 shallow, 16.16
  int32_t vib_steps[8] = {};
  uint32_t noise_seed = 1;

  // Resets the chip and prepares every rate-dependent value.
  void adlib_init(uint32_t samplerate);
  // One register write: 00h-FFh (OPL2 build), 000h-1FFh (OPL3 build).
  void adlib_write(uint32_t reg, uint8_t val);
  // count mono samples (OPL2 build) or count pairs, left first (OPL3 build).
  void adlib_getsample(int16_t* sndptr, long numsamples);
  uint32_t adlib_reg_read(uint32_t port) const;
  void adlib_write_index(uint32_t port, uint8_t index);

  // Register 105h bit 0 in the OPL3 build.
  bool Opl3Mode() const {
    if constexpr (Opl3) return adlibreg[0x105] & 1;
    return false;
  }

  // Register-derived values and key handling (opl_compat.cpp).
  void change_frequency(uint32_t chanbase, uint32_t regbase, operator_struct& o);
  void change_attackrate(uint32_t regbase, operator_struct& o);
  void change_decayrate(uint32_t regbase, operator_struct& o);
  void change_releaserate(uint32_t regbase, operator_struct& o);
  void change_sustainlevel(uint32_t regbase, operator_struct& o);
  void change_keepsustain(uint32_t regbase, operator_struct& o);
  void change_vibrato(uint32_t regbase, operator_struct& o);
  void change_waveform(uint32_t slot, operator_struct& o);
  void change_feedback(uint32_t chanbase, operator_struct& o);
  void enable_operator(uint32_t regbase, operator_struct& o, uint32_t source);
  void disable_operator(operator_struct& o, uint32_t source);

private:
  // Per-sample primitives (opl_compat_gen.cpp).
  void operator_advance(operator_struct& o, int32_t vib) const;
  void operator_advance_drums(operator_struct& hh, int32_t vib1, operator_struct& sd, int32_t vib2,
                              operator_struct& cy, int32_t vib3);
  static void operator_output(operator_struct& o, int32_t modulator, int32_t trem);
  static void operator_step(operator_struct& o);
  static void operator_attack(operator_struct& o);
  static void operator_decay(operator_struct& o);
  static void operator_release(operator_struct& o);
  static void operator_sustain(operator_struct& o);
  static void operator_off(operator_struct& o);

  uint32_t noise_bit();
  void rhythm_control(uint8_t val);
  // Sample generation pieces (opl_compat_gen.cpp).
  struct Block;
  // One operator of a chain: its vibrato sequence, and whether its output
  // modulates the next (else it is heard).
  struct Link {
    operator_struct* o;
    const int32_t* vib;
    bool feeds;
  };
  template <unsigned N>
  void render_chain(Block& b, long n, const Link* links, bool feedback, int32_t scale, const operator_struct& pan);
  void render_rhythm(Block& b, long n);
  void render_2op(Block& b, long n, unsigned c);
  void render_4op(Block& b, long n, unsigned c);
};

// The wave table (3072 entries) and the key scale attenuation (8 x 16),
// built once per program.
const int16_t* WaveTable();
uint8_t KslAtten(unsigned block, unsigned fnum_top);

}  // namespace CompatOpl

namespace OPL2 {
using Chip = CompatOpl::Chip<false>;
}
namespace OPL3 {
using Chip = CompatOpl::Chip<true>;
}
