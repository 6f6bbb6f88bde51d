// The compatible OPL emulator's renderer: the per-sample operator
// primitives (phase advance, envelope steps, output), vibrato and tremolo
// sequences per block of 512 samples, the rhythm section, two- and
// four-operator channels, panning and clipping.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "sound/opl_compat.h"

namespace CompatOpl {

namespace {

// Renders sound in passes of at most 512 samples. adlib_getsample first writes the vibrato and
// tremolo sequences of the pass into a Block, then the rhythm section and the channels add to its
// 32-bit sums, which are clipped to 16 bits at the end. A channel is described as a list of Links
// that render_chain runs sample by sample. Within a sample the order is advance, step, output: the
// envelope step consumes the clocks that the advance added, and the output reads the wave position
// and amplitude the other two left. Operator, oscillator and noise state carries over between
// calls.
struct ConstSequences {
  int32_t vibval_const[BLOCK];   // no vibrato
  int32_t tremval_const[BLOCK];  // no tremolo
  ConstSequences() {
    std::fill(std::begin(vibval_const), std::end(vibval_const), 0);
    // 65536 is 1.0 in the 16.16 factor of operator_output. Constant sequences let the sample loops
    // index a pointer without testing the vibrato and tremolo flags each time.
    std::fill(std::begin(tremval_const), std::end(tremval_const), 65536);
  }
};

const ConstSequences& const_sequences() {
  static const ConstSequences c;
  return c;
}

// Clamps before narrowing, so a sum of 40000 gives 32767 instead of wrapping to -25536.
int16_t clip16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

// ---------------------------------------------------- per-sample primitives

template <bool Opl3>
inline void Chip<Opl3>::operator_advance(operator_struct& o, int32_t vib) const {
  // Latched before the phase moves, so this sample is read at the old phase and a new note starts
  // exactly on its initial position.
  o.wave_pos = o.phase;
  // The vibrato product wraps at 32 bits, done unsigned so it is defined.
  const auto product = int32_t(o.phase_step * uint32_t(vib));
  // The signed division rounds towards zero; a negative result then wraps as unsigned, so adding
  // it slows the phase: -131072 becomes -2.
  o.phase += o.phase_step + uint32_t(product / 65536);
  o.env_clock += env_clock_add;
}

template <bool Opl3>
uint32_t Chip<Opl3>::noise_bit() {
  // Bit 16 is taken because the low bits of such a generator repeat quickly; bit 0 simply
  // alternates.
  noise_seed = noise_seed * 1103515245u + 12345u;
  return (noise_seed >> 16) & 1;
}

template <bool Opl3>
inline void Chip<Opl3>::operator_advance_drums(operator_struct& hh, int32_t vib1, operator_struct& sd, int32_t vib2,
                                        operator_struct& cy, int32_t vib3) {
  // The phases are read before any of the three drums advances, so all derived bits belong to the
  // same sample. phasebit is 2 when hi-hat index bits 7 and 2 differ, hi-hat bit 3 is set, or
  // cymbal bits 5 and 3 differ.
  const uint32_t c1 = hh.phase >> 16;
  const uint32_t c3 = cy.phase >> 16;
  const uint32_t phasebit = (((c1 & 0x88) ^ ((c1 << 5) & 0x80)) | ((c3 ^ (c3 << 2)) & 0x20)) ? 0x02 : 0x00;
  const uint32_t noisebit = noise_bit();
  // Bit 8 of the hi-hat's wave index, not of the snare's. With the noise bit it puts the snare at
  // index 100h or 000h when clear, and at 200h or 300h when set.
  const uint32_t snare_phase_bit = (hh.phase >> 24) & 1;

  auto advance = [this](operator_struct& o, int32_t vib) {
    const auto product = int32_t(o.phase_step * uint32_t(vib));
    o.phase += o.phase_step + uint32_t(product / 65536);
    o.env_clock += env_clock_add;
  };
  // Hi-hat.
  const uint32_t inttm = (phasebit << 8) | (0x34u << (phasebit ^ (noisebit << 1)));
  // The four possible indices are 034h and 0D0h with phasebit 0 (noise 0 and 1), and 2D0h and 234h
  // with phasebit 2.
  hh.wave_pos = inttm << 16;
  advance(hh, vib1);
  // Snare drum.
  sd.wave_pos = (((1 + snare_phase_bit) ^ noisebit) << 8) << 16;
  advance(sd, vib2);
  // Top cymbal.
  cy.wave_pos = ((1 + phasebit) << 8) << 16;
  advance(cy, vib3);
}

template <bool Opl3>
inline void Chip<Opl3>::operator_output(operator_struct& o, int32_t modulator, int32_t trem) {
  // An operator that is off keeps its output and prev_output untouched.
  if (o.env_state == OF_TYPE_OFF) return;
  o.prev_output = o.output;
  // The modulator is in the 16.16 units of the phase; unsigned addition lets a negative one move
  // the index back, and the mask wraps it inside the waveform.
  const uint32_t i = ((o.wave_pos + uint32_t(modulator)) >> 16) & o.wave_mask;
  // The wave value times the tremolo factor is exact in 32 bits (at most
  // 2^30); one rounding of the product with the amplitude and level.
  o.output = int32_t(o.held_amp * o.level * (double(o.wave_base[i] * trem) / 16.0));
}

template <bool Opl3>
inline void Chip<Opl3>::operator_attack(operator_struct& o) {
  const double a = o.env_amp;
  // The attack curve is a cubic in the current amplitude, evaluated once per output sample; the
  // loop below only decides on chip clocks when the result becomes audible through held_amp.
  o.env_amp = ((o.attack_coef[3] * a + o.attack_coef[2]) * a + o.attack_coef[1]) * a + o.attack_coef[0];
  const uint32_t num_steps = o.env_clock >> 16;
  for (uint32_t ct = 0; ct < num_steps; ct++) {
    o.env_tick++;
    // Acts only on ticks whose masked bits are zero: a mask of 3 would let every fourth tick
    // through.
    if (o.env_tick & o.attack_tick_mask) continue;
    if (o.env_amp > 1.0) {
      o.env_state = OF_TYPE_DEC;
      o.env_amp = 1.0;
      o.held_amp = 1.0;
    }
    // A single bit circulates through eight positions, since shifting 80h out of the byte gives 0,
    // which restarts at 1. attack_skip_mask picks the positions at which held_amp follows the
    // envelope.
    o.attack_skip_bit = uint8_t(o.attack_skip_bit << 1);
    if (!o.attack_skip_bit) o.attack_skip_bit = 1;
    if (o.attack_skip_bit & o.attack_skip_mask) o.held_amp = o.env_amp;
  }
  o.env_clock &= 0xffff;
}

template <bool Opl3>
inline void Chip<Opl3>::operator_decay(operator_struct& o) {
  if (o.env_amp > o.sustain_amp) o.env_amp *= o.decay_factor;
  const uint32_t num_steps = o.env_clock >> 16;
  for (uint32_t ct = 0; ct < num_steps; ct++) {
    o.env_tick++;
    if (o.env_tick & o.decay_tick_mask) continue;
    if (o.env_amp <= o.sustain_amp) {
      // With hold the amplitude is pinned to the exact sustain level. Without it the value is left
      // as it is and operator_step sends the new state on to operator_release.
      if (o.sustain_hold) {
        o.env_state = OF_TYPE_SUS;
        o.env_amp = o.sustain_amp;
      } else {
        o.env_state = OF_TYPE_SUS_NOKEEP;
      }
    }
    o.held_amp = o.env_amp;
  }
  o.env_clock &= 0xffff;
}

template <bool Opl3>
inline void Chip<Opl3>::operator_release(operator_struct& o) {
  if (o.env_amp > 1e-8) o.env_amp *= o.release_factor;
  const uint32_t num_steps = o.env_clock >> 16;
  for (uint32_t ct = 0; ct < num_steps; ct++) {
    o.env_tick++;
    if (o.env_tick & o.release_tick_mask) continue;
    // Repeated multiplication would not reach zero by itself, so 1e-8 counts as silence. Only a
    // released operator turns off here; one in sustain without hold stays in its state at
    // amplitude zero and still counts as active.
    if (o.env_amp <= 1e-8) {
      o.env_amp = 0.0;
      if (o.env_state == OF_TYPE_REL) o.env_state = OF_TYPE_OFF;
    }
    o.held_amp = o.env_amp;
  }
  o.env_clock &= 0xffff;
}

template <bool Opl3>
inline void Chip<Opl3>::operator_sustain(operator_struct& o) {
  // Ticks go on counting while the level stands still, so the masks of a later state keep their
  // rhythm. A clock of 28000h adds two ticks and leaves 8000h.
  o.env_tick += o.env_clock >> 16;
  o.env_clock &= 0xffff;
}

template <bool Opl3>
inline void Chip<Opl3>::operator_off(operator_struct&) {}

template <bool Opl3>
inline void Chip<Opl3>::operator_step(operator_struct& o) {
  switch (o.env_state) {
  case OF_TYPE_ATT: operator_attack(o); break;
  case OF_TYPE_DEC: operator_decay(o); break;
  case OF_TYPE_REL:
  case OF_TYPE_SUS_NOKEEP: operator_release(o); break;
  case OF_TYPE_SUS: operator_sustain(o); break;
  default: operator_off(o); break;
  }
}

template <bool Opl3>
struct Chip<Opl3>::Block {
  int32_t outl[BLOCK];
  int32_t outr[BLOCK];
  int32_t vib[BLOCK];   // vibrato steps of the block
  int32_t trem[BLOCK];  // tremolo factors of the block (16.16)
  int32_t vibval[3][BLOCK];
  bool stereo;  // OPL3 mode

  // The vibrato sequence of an operator (into buffer k when it has one).
  const int32_t* VibFor(const operator_struct& o, int k, long n) {
    if (!o.vibrato_on || o.env_state == OF_TYPE_OFF) return const_sequences().vibval_const;
    // Gives a 16.16 fraction of the phase step, truncated at both divisions: a step of 8 with
    // fnum_high 7 gives 7 * 4587520 / 50000 = 642, about 1%. Operators used in the same loop need
    // different buffers k.
    for (long i = 0; i < n; i++) vibval[k][i] = (((vib[i] * o.fnum_high) / 8) * 4587520) / 50000;
    return vibval[k];
  }
  const int32_t* TremFor(const operator_struct& o) const {
    return o.tremolo_on ? trem : const_sequences().tremval_const;
  }
  void Add(long i, int32_t v, const operator_struct& first) {
    if (stereo) {
      outl[i] += v * first.pan_left;
      outr[i] += v * first.pan_right;
    } else {
      outl[i] += v;
    }
  }
};

namespace {

// The modulation a channel's first operator gives itself.
inline int32_t feedback_of(const operator_struct& o) {
  // Uses the mean of the last two outputs: 100 and 60 with a scale of 512 give 40960, or 0.625 of
  // a wave entry.
  return (o.prev_output + o.output) * o.feedback_scale / 2;
}

inline bool off(const operator_struct& o) { return o.env_state == OF_TYPE_OFF; }

}  // namespace

template <bool Opl3>
template <unsigned N>
void Chip<Opl3>::render_chain(Block& b, long n, const Link* links, bool feedback, int32_t scale,
                              const operator_struct& pan) {
  constexpr unsigned count = N;
  bool any = false;
  // Nothing advances when the whole chain is off; if one operator is active, the phases of the
  // others run too.
  for (unsigned k = 0; k < count; k++) any |= !off(*links[k].o);
  if (!any) return;
  const int32_t* trem[N];
  for (unsigned k = 0; k < count; k++) trem[k] = b.TremFor(*links[k].o);
  for (long i = 0; i < n; i++) {
    int32_t mod = feedback ? feedback_of(*links[0].o) : 0;
    int32_t v = 0;
    for (unsigned k = 0; k < count; k++) {
      operator_struct& o = *links[k].o;
      operator_advance(o, links[k].vib[i]);
      operator_step(o);
      operator_output(o, mod, trem[k][i]);
      if (links[k].feeds) {
        // One unit of output moves the next operator by one wave entry.
        mod = o.output * 65536;
      } else {
        // A heard operator ends its chain, so the next link starts unmodulated; this is how
        // additive channels are rendered.
        mod = 0;
        v += o.output;
      }
    }
    b.Add(i, v * scale, pan);
  }
}

template <bool Opl3>
void Chip<Opl3>::render_rhythm(Block& b, long n) {
  operator_struct& bd1 = op[6];
  operator_struct& bd2 = op[6 + 9];
  operator_struct& tom = op[8];
  operator_struct& hh = op[7];
  operator_struct& sd = op[7 + 9];
  operator_struct& cy = op[8 + 9];

  // Bass drum: with connection 1 the second operator alone.
  if (adlibreg[0xc6] & 1) {
    // The first operator is left out of the chain, so it neither advances nor steps here, but it
    // still supplies the panning.
    const Link l[] = {{&bd2, b.VibFor(bd2, 1, n), false}};
    render_chain<1>(b, n, l, false, 2, bd1);
  } else {
    const Link l[] = {{&bd1, b.VibFor(bd1, 0, n), true}, {&bd2, b.VibFor(bd2, 1, n), false}};
    render_chain<2>(b, n, l, true, 2, bd1);
  }
  // Tom-tom.
  const Link t[] = {{&tom, b.VibFor(tom, 0, n), false}};
  render_chain<1>(b, n, t, false, 2, tom);

  // Hi-hat, snare drum and top cymbal.
  if (!off(hh) || !off(sd) || !off(cy)) {
    // The three sequences are read in the same loop and therefore need separate buffers.
    const int32_t* vh = b.VibFor(hh, 0, n);
    const int32_t* vs = b.VibFor(sd, 1, n);
    const int32_t* vc = b.VibFor(cy, 2, n);
    const int32_t* th = b.TremFor(hh);
    const int32_t* ts = b.TremFor(sd);
    const int32_t* tc = b.TremFor(cy);
    for (long i = 0; i < n; i++) {
      operator_advance_drums(hh, vh[i], sd, vs[i], cy, vc[i]);
      operator_step(hh);
      operator_output(hh, 0, th[i]);
      operator_step(sd);
      operator_output(sd, 0, ts[i]);
      operator_step(cy);
      operator_output(cy, 0, tc[i]);
      b.Add(i, (hh.output + sd.output + cy.output) * 2, tom);
    }
  }
}

template <bool Opl3>
void Chip<Opl3>::render_2op(Block& b, long n, unsigned c) {
  // First operators of channels 9-17 start at index 18, and a channel's second operator lies nine
  // further on. Channel 10 thus uses operators 19 and 28 and register 1C1h.
  const unsigned first = c < 9 ? c : c + 9;
  const uint32_t offset = c < 9 ? c : c - 9 + 0x100;
  operator_struct& a = op[first];
  operator_struct& m = op[first + 9];
  if (off(a) && off(m)) return;
  // Connection 1 adds both operators; 0 lets the first modulate the second.
  const bool additive = adlibreg[0xc0 + offset] & 1;
  const Link l[] = {{&a, b.VibFor(a, 0, n), !additive}, {&m, b.VibFor(m, 1, n), false}};
  render_chain<2>(b, n, l, true, 1, a);
}

template <bool Opl3>
void Chip<Opl3>::render_4op(Block& b, long n, unsigned c) {
  const unsigned first = c < 9 ? c : c + 9;
  const uint32_t offset = c < 9 ? c : c - 9 + 0x100;
  // Operators 3 and 4 (the channel three higher) never take vibrato.
  const int32_t* none = const_sequences().vibval_const;
  const Link ops[4] = {{&op[first], b.VibFor(op[first], 0, n), true},
                       {&op[first + 9], b.VibFor(op[first + 9], 1, n), true},
                       {&op[first + 3], none, true},
                       {&op[first + 3 + 9], none, true}};
  const operator_struct& pan = op[first];
  // A group [from, to): each operator modulates the next, the last is heard;
  // only a group starting at operator 1 takes its feedback.
  auto group = [&](unsigned from, unsigned to) {
    // Works on a copy, because clearing feeds on the last link must not alter ops for the next
    // group.
    Link l[4];
    for (unsigned k = from; k < to; k++) l[k - from] = ops[k];
    l[to - 1 - from].feeds = false;
    const bool fb = from == 0;
    switch (to - from) {
    case 1: render_chain<1>(b, n, l, fb, 1, pan); break;
    case 2: render_chain<2>(b, n, l, fb, 1, pan); break;
    case 3: render_chain<3>(b, n, l, fb, 1, pan); break;
    default: render_chain<4>(b, n, l, fb, 1, pan); break;
    }
  };
  // The first channel's connection bit is the high bit. The cases are 1>2>3>4, then 1>2 plus 3>4,
  // then 1 plus 2>3>4, and last 1 plus 2>3 plus 4.
  switch ((adlibreg[0xc0 + offset] & 1) << 1 | (adlibreg[0xc0 + offset + 3] & 1)) {
  case 0: group(0, 4); break;
  case 1:
    group(0, 2);
    group(2, 4);
    break;
  case 2:
    group(0, 1);
    group(1, 4);
    break;
  default:
    group(0, 1);
    group(1, 3);
    group(3, 4);
    break;
  }
}

template <bool Opl3>
void Chip<Opl3>::adlib_getsample(int16_t* sndptr, long numsamples) {
  Block b;
  for (long done = 0; done < numsamples;) {
    const long n = std::min(BLOCK, numsamples - done);
    b.stereo = Opl3Mode();
    std::memset(b.outl, 0, sizeof(int32_t) * n);
    if (b.stereo) std::memset(b.outr, 0, sizeof(int32_t) * n);

    // Vibrato and tremolo oscillators.
    const int vib_shift = (adlibreg[0xbd] & 0x40) ? 0 : 1;
    const unsigned trem_row = (adlibreg[0xbd] & 0x80) ? 0 : 53;
    for (long i = 0; i < n; i++) {
      // The position is 8.24 over eight steps; wrapping by subtraction keeps the fraction, so the
      // vibrato rate does not drift.
      vibtab_pos += vibtab_add;
      while (vibtab_pos >= 8u << 24) vibtab_pos -= 8u << 24;
      b.vib[i] = vib_steps[vibtab_pos >> 24] >> vib_shift;
      tremtab_pos += tremtab_add;
      while (tremtab_pos >= 53u << 24) tremtab_pos -= 53u << 24;
      b.trem[i] = trem_steps[(tremtab_pos >> 24) + trem_row];
    }

    const bool rhythm = adlibreg[0xbd] & 0x20;
    if (rhythm) render_rhythm(b, n);

    const int channels = b.stereo ? 18 : 9;
    for (int c = channels - 1; c >= 0; c--) {
      if (rhythm && c >= 6 && c <= 8) continue;
      const unsigned first = c < 9 ? unsigned(c) : unsigned(c) + 9;
      // The first channel of the pair renders both, so the attached one is passed over; outside
      // OPL3 mode the pair flags are ignored.
      if (b.stereo && op[first].four_op_attached) continue;
      if (b.stereo && op[first].four_op)
        render_4op(b, n, unsigned(c));
      else
        render_2op(b, n, unsigned(c));
    }

    if constexpr (Opl3) {
      for (long i = 0; i < n; i++) {
        sndptr[i * 2] = clip16(b.outl[i]);
        // The OPL3 build writes pairs in either mode, so sndptr needs 2 * numsamples entries; in
        // OPL2 mode the mono sum goes to both sides.
        sndptr[i * 2 + 1] = clip16(b.stereo ? b.outr[i] : b.outl[i]);
      }
      sndptr += n * 2;
    } else {
      for (long i = 0; i < n; i++) sndptr[i] = clip16(b.outl[i]);
      sndptr += n;
    }
    done += n;
  }
}

// The template body is visible only in this source file, so both builds are instantiated here for
// callers elsewhere to link to.
template void Chip<false>::adlib_getsample(int16_t*, long);
template void Chip<true>::adlib_getsample(int16_t*, long);

}  // namespace CompatOpl
