// The mixer: channels, rate conversion, volume, the 1 ms tick and the frame
// pull (see mixer.h).
#include "sound/mixer.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <strings.h>

#include "machine/pic.h"
#include "runtime/host.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "sound/hardware.h"
#include "sound/mixer_program.h"
#include "shell/programs.h"

// Sound is pushed in by timer ticks and pulled out by the host, and both meet in this one record.
// A tick asks each enabled channel to fill the ring up to mixer.needed; its handler answers
// through the Add methods, which add to the sums and advance done. The pull converts the oldest
// sums, clears them, moves pos and lowers the frame counts by the amount removed, since they are
// relative to pos. MIXER_Init must run before channels are added: it sets the rate SetFreq divides
// by and frees the channels already listed.
MixerState mixer;
uint8_t MixTemp[16384];

namespace {

constexpr Bitu FREQ_ONE = Bitu(1) << MIXER_SHIFT;
constexpr Bitu FREQ_MASK = FREQ_ONE - 1;

// Frames per millisecond at rate x, in 1/2^24.
uint32_t tuned(Bitu x) { return uint32_t((uint64_t(uint32_t(x)) << MIXER_TICK_SHIFT) / 1000); }

// While this holds, both tick handlers and the pull put tick_add back to the nominal rate,
// overriding any retuning by the pull.
bool fast_forward_shortcut() { return pacing.ticksLocked && !HOST_ExternalTiming(); }

// A float product as a 32-bit multiplier: clamped, NaN as 0.
int32_t clamp_volume(float v) {
  // Only NaN compares unequal to itself.
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31. Converting a float outside the int32 range is
  // undefined, so both ends are caught before the cast.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// Adds a product into a ring sum with 32-bit wrap-around.
inline void add_wrapped(int32_t& sum, int64_t product) { sum = int32_t(uint32_t(sum) + uint32_t(uint64_t(product))); }

// The 13 volume bits are dropped only after all channels are summed. A full-scale sample at volume
// 1 is about 2^28, so the 32-bit sum holds roughly eight such channels before it wraps.
inline int16_t saturate(int32_t sum) {
  const int32_t v = sum >> MIXER_VOLSHIFT;
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return int16_t(v);
}

// Without nativeorder the data is taken as little-endian. A little-endian host reads it directly;
// a big-endian one builds the value from the last byte down, so bytes 34 12 give 0x1234.
template <class Type, bool nativeorder>
Type read_element(const Type* data, Bitu index) {
  if constexpr (nativeorder || sizeof(Type) == 1 || std::endian::native == std::endian::little) {
    return data[index];
  } else {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data + index);
    std::make_unsigned_t<Type> v = 0;
    for (size_t b = sizeof(Type); b-- > 0;) v = std::make_unsigned_t<Type>((v << 8) | bytes[b]);
    return Type(v);
  }
}

// An input element in the 16-bit range (32-bit elements unchanged).
template <class Type, bool signeddata>
Bits convert_sample(Type v) {
  if constexpr (sizeof(Type) == 1) {
    // Unsigned 8-bit silence is 128: 128 gives 0, 0 gives -32768 and 255 gives 32512.
    return signeddata ? Bits(int8_t(v)) * 256 : (Bits(uint8_t(v)) - 128) * 256;
  } else if constexpr (sizeof(Type) == 2) {
    return signeddata ? Bits(int16_t(v)) : Bits(uint16_t(v)) - 32768;
  } else {
    return Bits(int32_t(v));
  }
}

}  // namespace

// Folds channel volume, scale and master volume into one multiplier per side; 0.5 with the other
// two at 1 gives 4096. It must run again after any of the three changes, because the sample loops
// read only volmul.
void MixerChannel::UpdateVolume() {
  volmul[0] = clamp_volume(volmain[0] * (scale * float(1 << MIXER_VOLSHIFT)) * mixer.mastervol[0]);
  volmul[1] = clamp_volume(volmain[1] * (scale * float(1 << MIXER_VOLSHIFT)) * mixer.mastervol[1]);
}

void MixerChannel::SetVolume(float left, float right) {
  volmain[0] = left;
  volmain[1] = right;
  UpdateVolume();
}

void MixerChannel::SetScale(float f) {
  scale = f;
  UpdateVolume();
}

void MixerChannel::SetFreq(Bitu freq) {
  // A 22050 Hz source at 44100 Hz output gives 8192, half an input sample per output frame.
  // mixer.freq must not be zero here.
  freq_add = (freq << MIXER_SHIFT) / mixer.freq;
  interpolate = freq != mixer.freq;
}

void MixerChannel::Enable(bool yesno) {
  if (yesno == enabled) return;
  enabled = yesno;
  if (enabled) {
    freq_counter = 0;
    // A disabled channel is not filled, so its done can lag. Frames below mixer.done belong to
    // ticks already completed, and new sound must not be added there late.
    if (done < mixer.done) done = mixer.done;
  }
}

void MixerChannel::Mix(Bitu want) {
  needed = want;
  // The handler may add less than asked or disable its own channel, so both conditions are tested
  // again after each call.
  while (enabled && done < needed) {
    const Bitu before = done;
    const Bitu product = (needed - done) * freq_add;
    Bitu left = product >> MIXER_SHIFT;
    // Rounds the input request up: 45 frames at step 8192 need 22.5 samples, so 23 are asked for.
    // The handler may therefore push done past needed, and the next fill then asks for less.
    if (product & FREQ_MASK) left++;
    handler(left);
    if (done == before && enabled && done < needed) AddSilence();
  }
}

void MixerChannel::AddSilence() {
  if (done >= needed) return;
  // Fades the last sample to zero instead of cutting it off, which would click. At 4 per frame a
  // level of 100 reaches zero after 25 frames.
  if (prevSample[0] != 0 || prevSample[1] != 0) {
    // Mono input updates only prevSample[0], so that value must feed both sides.
    const Bitu right_side = last_samples_were_stereo ? 1 : 0;
    for (; done < needed; done++) {
      const Bitu i = (mixer.pos + done) & MIXER_BUFMASK;
      add_wrapped(mixer.work[i][0], int64_t(volmul[0]) * prevSample[0]);
      add_wrapped(mixer.work[i][1], int64_t(volmul[1]) * prevSample[right_side]);
      for (Bits& s : prevSample) {
        if (s > 4) s -= 4;
        else if (s < -4) s += 4;
        else s = 0;
      }
    }
    // The next real sample is then blended from the faded level, not from the one before the fade.
    nextSample[0] = prevSample[0];
    nextSample[1] = prevSample[1];
  } else {
    nextSample[0] = nextSample[1] = 0;
  }
  done = needed;
  // A full step is left pending, so the next AddSamples loads an input sample before it outputs
  // anything.
  freq_counter = FREQ_ONE;
}

// Resamples by stepping freq_counter through the input: each whole 16384 loads one sample, and the
// remainder is the position between prevSample and nextSample. len counts frames, so stereo data
// holds twice as many elements. The loop ends when the input runs out, not at needed, and its
// state carries over to the next call.
template <class Type, bool stereo, bool signeddata, bool nativeorder>
void MixerChannel::AddSamples(Bitu len, const Type* data) {
  last_samples_were_stereo = stereo;
  const Bitu elements = stereo ? len * 2 : len;  // input elements
  Bitu pos = 0;                                  // next element
  for (;;) {
    if (freq_counter >= FREQ_ONE) {
      // A source faster than the output may need several loads per frame: a counter of 32768 gives
      // 2, so one sample is skipped over.
      Bitu steps = ((freq_counter - FREQ_ONE) >> MIXER_SHIFT) + 1;
      while (steps--) {
        // Returning before the subtraction keeps the unfinished steps in freq_counter, so the next
        // block continues exactly where this one stopped.
        if (pos >= elements) return;
        freq_counter -= FREQ_ONE;
        prevSample[0] = nextSample[0];
        nextSample[0] = convert_sample<Type, signeddata>(read_element<Type, nativeorder>(data, pos++));
        if constexpr (stereo) {
          prevSample[1] = nextSample[1];
          nextSample[1] = convert_sample<Type, signeddata>(read_element<Type, nativeorder>(data, pos++));
        }
      }
    }
    const Bitu i = (mixer.pos + done) & MIXER_BUFMASK;
    const Bits counter = Bits(freq_counter);
    int64_t left = prevSample[0];
    // With samples 0 and 1000 and a counter of 8192 this gives 500. The output thus runs one input
    // sample behind.
    if (interpolate) left += (int64_t(nextSample[0] - prevSample[0]) * counter) >> MIXER_SHIFT;
    int64_t right = left;
    if constexpr (stereo) {
      right = prevSample[1];
      if (interpolate) right += (int64_t(nextSample[1] - prevSample[1]) * counter) >> MIXER_SHIFT;
    }
    add_wrapped(mixer.work[i][0], int64_t(volmul[0]) * left);
    add_wrapped(mixer.work[i][1], int64_t(volmul[1]) * right);
    freq_counter += freq_add;
    done++;
  }
}

void MixerChannel::AddSamples_m8(Bitu len, const uint8_t* data) { AddSamples<uint8_t, false, false, true>(len, data); }
void MixerChannel::AddSamples_s8(Bitu len, const uint8_t* data) { AddSamples<uint8_t, true, false, true>(len, data); }
void MixerChannel::AddSamples_m8s(Bitu len, const int8_t* data) { AddSamples<int8_t, false, true, true>(len, data); }
void MixerChannel::AddSamples_s8s(Bitu len, const int8_t* data) { AddSamples<int8_t, true, true, true>(len, data); }
void MixerChannel::AddSamples_m16(Bitu len, const int16_t* data) { AddSamples<int16_t, false, true, true>(len, data); }
void MixerChannel::AddSamples_s16(Bitu len, const int16_t* data) { AddSamples<int16_t, true, true, true>(len, data); }
void MixerChannel::AddSamples_m16u(Bitu len, const uint16_t* data) {
  AddSamples<uint16_t, false, false, true>(len, data);
}
void MixerChannel::AddSamples_s16u(Bitu len, const uint16_t* data) {
  AddSamples<uint16_t, true, false, true>(len, data);
}
void MixerChannel::AddSamples_m32(Bitu len, const int32_t* data) { AddSamples<int32_t, false, true, true>(len, data); }
void MixerChannel::AddSamples_s32(Bitu len, const int32_t* data) { AddSamples<int32_t, true, true, true>(len, data); }
void MixerChannel::AddSamples_m16_nonnative(Bitu len, const int16_t* data) {
  AddSamples<int16_t, false, true, false>(len, data);
}
void MixerChannel::AddSamples_s16_nonnative(Bitu len, const int16_t* data) {
  AddSamples<int16_t, true, true, false>(len, data);
}
void MixerChannel::AddSamples_m16u_nonnative(Bitu len, const uint16_t* data) {
  AddSamples<uint16_t, false, false, false>(len, data);
}
void MixerChannel::AddSamples_s16u_nonnative(Bitu len, const uint16_t* data) {
  AddSamples<uint16_t, true, false, false>(len, data);
}
void MixerChannel::AddSamples_m32_nonnative(Bitu len, const int32_t* data) {
  AddSamples<int32_t, false, true, false>(len, data);
}
void MixerChannel::AddSamples_s32_nonnative(Bitu len, const int32_t* data) {
  AddSamples<int32_t, true, true, false>(len, data);
}

// Ignores the channel's rate: the step comes from len and the room left, and one value feeds both
// sides. The room must be checked first, since it is the divisor.
void MixerChannel::AddStretched(Bitu len, const int16_t* data) {
  if (done >= needed) {
    GFX_ShowMsg("Can't add, buffer full");
    return;
  }
  const Bitu outlen = needed - done;
  // 10 samples over 40 frames give 4096, so each input sample spans four frames.
  const Bitu step = (len << MIXER_SHIFT) / outlen;
  Bitu accum = 0;
  Bitu last_index = 0;
  // The element under the pointer; a caller's len bounds how far it moves.
  const int16_t* const end = data + len;
  Bitu index = (mixer.pos + done) & MIXER_BUFMASK;
  for (Bitu n = 0; n < outlen; n++) {
    if ((accum >> MIXER_SHIFT) != last_index) {
      last_index = accum >> MIXER_SHIFT;
      prevSample[0] = data < end ? *data : prevSample[0];
      if (data < end) data++;
    }
    // Once the input is used up the last value is held, so nothing past data + len is read.
    const Bits current = data < end ? *data : prevSample[0];
    const int64_t value = prevSample[0] + ((int64_t(current - prevSample[0]) * Bits(accum & FREQ_MASK)) >> MIXER_SHIFT);
    add_wrapped(mixer.work[index][0], int64_t(volmul[0]) * value);
    add_wrapped(mixer.work[index][1], int64_t(volmul[1]) * value);
    index = (index + 1) & MIXER_BUFMASK;
    accum += step;
  }
  done = needed;
}

void MixerChannel::FillUp() {
  if (!enabled || done < mixer.done) return;
  const float index = PIC_TickIndex();
  // The target is the elapsed fraction of mixer.needed. If done is already past it, Mix adds
  // nothing; otherwise the next tick completes the rest.
  Mix(Bitu(index * float(mixer.needed)));
}

// ------------------------------------------------------------ channel list

namespace {

MixerChannel* new_channel(MIXER_Handler handler, Bitu freq, const char* name) {
  // The braces zero every field, so a new channel starts disabled with no sample history; its
  // owner must call Enable before it is heard.
  auto* chan = new MixerChannel{};
  chan->handler = handler;
  chan->name = name;
  chan->volmain[0] = chan->volmain[1] = 1.0f;
  chan->scale = 1.0f;
  chan->SetFreq(freq);
  chan->UpdateVolume();
  // New channels go to the head, so a search by name meets the newest one first.
  chan->next = mixer.channels;
  mixer.channels = chan;
  return chan;
}

}  // namespace

MixerChannel* MIXER_AddChannel(MIXER_Handler handler, Bitu freq, const char* name) {
  return new_channel(handler, freq, name);
}

MixerChannel* MIXER_FindChannel(const char* name) {
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next)
    if (!strcasecmp(chan->name, name)) return chan;
  return nullptr;
}

void MIXER_DelChannel(MixerChannel* delchan) {
  // Walking the links rather than the nodes lets the head be removed like any other entry. A
  // pointer that is not in the list is never dereferenced or deleted.
  for (MixerChannel** where = &mixer.channels; *where; where = &(*where)->next) {
    if (*where == delchan) {
      *where = delchan->next;
      delete delchan;
      return;
    }
  }
}

MixerChannel* MixerObject::Install(MIXER_Handler handler, Bitu freq, const char* name) {
  if (installed) E_Exit("already added mixer channel.");
  // 31 characters plus the terminator fill m_name; a cut name would no longer match in the
  // destructor.
  if (std::strlen(name) > 31) E_Exit("Too long mixer channel name");
  std::strncpy(m_name, name, sizeof(m_name) - 1);
  m_name[sizeof(m_name) - 1] = 0;
  installed = true;
  return new_channel(handler, freq, name);
}

MixerObject::~MixerObject() {
  if (!installed) return;
  // Looks the channel up by name instead of keeping a pointer, because MIXER_Init may already have
  // freed it.
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next) {
    if (!strcasecmp(chan->name, m_name)) {
      MIXER_DelChannel(chan);
      return;
    }
  }
}

// ------------------------------------------------------------------ ticks

void MIXER_Mix() {
  // Channels fill up to the old target first; only then does that target become done and the next
  // one move on. At 44100 Hz a tick adds 44 frames, and the carried fraction makes it 45 about
  // every tenth tick.
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next) chan->Mix(mixer.needed);
  if (fast_forward_shortcut()) mixer.tick_add = tuned(mixer.freq);
  const uint32_t s = mixer.tick_counter + mixer.tick_add;
  mixer.done = mixer.needed;
  mixer.needed += s >> MIXER_TICK_SHIFT;
  mixer.tick_counter = s & ((1u << MIXER_TICK_SHIFT) - 1);
}

void MIXER_Mix_NoSound() {
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next) chan->Mix(mixer.needed);
  if (fast_forward_shortcut()) mixer.tick_add = tuned(mixer.freq);
  // With no pull to drain the ring, the tick discards what it just mixed, so handlers still run at
  // the normal pace.
  for (Bitu i = 0; i < mixer.needed; i++) {
    mixer.work[mixer.pos][0] = mixer.work[mixer.pos][1] = 0;
    mixer.pos = (mixer.pos + 1) & MIXER_BUFMASK;
  }
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next)
    chan->done = chan->done < mixer.needed ? 0 : chan->done - mixer.needed;
  const uint32_t s = mixer.tick_counter + mixer.tick_add;
  mixer.done = 0;
  mixer.needed = s >> MIXER_TICK_SHIFT;
  mixer.tick_counter = s & ((1u << MIXER_TICK_SHIFT) - 1);
}

// ------------------------------------------------------------------- pull

void MIXER_CallBack(void*, uint8_t* stream, int len) {
  // Keeps need at 1 or more, as it is a divisor below.
  if (len < 4) return;
  const Bitu need = Bitu(len) / 4;
  auto* output = reinterpret_cast<int16_t*>(stream);
  Bitu reduce;
  Bitu index_add = FREQ_ONE;
  Bitu index = (FREQ_ONE % need) ? need : 0;

  if (mixer.done < need) {
    // The tolerated gap is need / 128: for 735 frames up to 5 may be missing and are stretched
    // over. With more missing, stream and all counts stay untouched. Under nosound done stays 0,
    // so the pull ends here.
    if (need - mixer.done > Bitu(len) / 512) return;  // too short: leave the host its last frame
    reduce = mixer.done;
    index_add = (reduce << MIXER_SHIFT) / need;
    mixer.tick_add = tuned(mixer.freq + mixer.min_needed);
  } else if (mixer.done >= mixer.max_needed) {
    const Bitu have = mixer.done < MIXER_BUFSIZE ? mixer.done : MIXER_BUFSIZE;
    // Squeezes the surplus into this one pull and leaves twice the prebuffer behind. With
    // min_needed 1102, done 5000 and need 735, 2796 frames are consumed and about every 3.8th is
    // heard.
    index_add = ((have - 2 * mixer.min_needed) << MIXER_SHIFT) / need;
    reduce = mixer.done - 2 * mixer.min_needed;
    mixer.tick_add = tuned(mixer.freq - mixer.min_needed / 5);
  } else {
    const Bitu left = mixer.done - need;
    if (left < mixer.min_needed) {
      if (fast_forward_shortcut()) {
        // Takes one to three frames fewer than asked, three when nothing would be left, so the
        // fill recovers although tick_add is held at the nominal rate.
        const Bitu left_ff = 1 + (2 * (mixer.min_needed - left)) / mixer.min_needed;
        reduce = need - left_ff;
        index_add = (reduce << MIXER_SHIFT) / need;
      } else {
        reduce = need;
        const Bitu ahead = mixer.needed - need;
        // The further the fill is below target, the faster the ticks run. With min_needed 1102,
        // left 765 and ahead 809, diff is 337 and the rate becomes 45111.
        const Bitu diff = (mixer.min_needed > ahead ? mixer.min_needed : ahead) - left;
        mixer.tick_add = tuned(mixer.freq + 3 * diff);
      }
    } else {
      reduce = need;
      const Bitu over = left - mixer.min_needed;
      // The surplus is capped so the slowdown stays small. With min_needed 1102, a surplus of 600
      // lowers 44100 by 120; up to 275 the nominal rate is used.
      const Bitu diff = over < 2 * mixer.min_needed ? over : 2 * mixer.min_needed;
      if (diff > mixer.min_needed / 2)
        mixer.tick_add = tuned(mixer.freq - diff / 5);
      else if (diff > mixer.min_needed / 4)
        mixer.tick_add = tuned(mixer.freq - diff / 8);
      else
        mixer.tick_add = tuned(mixer.freq);
    }
  }

  // Disabled channels may lag behind reduce, so the count stops at 0 instead of wrapping below it.
  for (MixerChannel* chan = mixer.channels; chan; chan = chan->next)
    chan->done = chan->done > reduce ? chan->done - reduce : 0;
  if (fast_forward_shortcut()) mixer.tick_add = tuned(mixer.freq);

  mixer.done -= reduce;
  mixer.needed -= reduce;
  const Bitu start = mixer.pos;
  mixer.pos = (mixer.pos + reduce) & MIXER_BUFMASK;

  if (reduce == need) {
    Bitu pos = start;
    for (Bitu i = 0; i < need; i++) {
      *output++ = saturate(mixer.work[pos][0]);
      *output++ = saturate(mixer.work[pos][1]);
      // Channels add into the ring, so a frame must be zero before it is used again.
      mixer.work[pos][0] = mixer.work[pos][1] = 0;
      pos = (pos + 1) & MIXER_BUFMASK;
    }
  } else {
    for (Bitu i = 0; i < need; i++) {
      // Picks the nearest earlier frame without blending; a step below 16384 repeats frames, a
      // larger one skips some.
      const Bitu pos = (start + (index >> MIXER_SHIFT)) & MIXER_BUFMASK;
      index += index_add;
      *output++ = saturate(mixer.work[pos][0]);
      *output++ = saturate(mixer.work[pos][1]);
    }
    // Clearing waits until all reads are done, because a frame may be read twice, and it must also
    // cover the skipped ones.
    Bitu pos = start;
    for (Bitu i = 0; i < reduce; i++) {
      mixer.work[pos][0] = mixer.work[pos][1] = 0;
      pos = (pos + 1) & MIXER_BUFMASK;
    }
  }
  // The wave capture records what the host is given.
  if (CaptureState & CAPTURE_WAVE) CAPTURE_AddWave(mixer.freq, need, reinterpret_cast<const int16_t*>(stream));
}

// Gives a usable rate even before MIXER_Init has set one.
uint32_t MIXER_RETRO_GetFrequency() { return mixer.freq ? mixer.freq : 44100; }

// --------------------------------------------------------------- start-up

const char* const MIXER_RATES[] = {"44100", "48000", "32000", "22050", "16000", "11025", "8000", "49716", nullptr};

void MIXER_RegisterSettings(Section_prop* secprop) {
  using Changeable = Property::Changeable;
  secprop->Add_bool("nosound", Changeable::StartOnly, false)
      ->Set_help("Enable silent mode, sound is still emulated though.");
  Prop_int* rate = secprop->Add_int("rate", Changeable::StartOnly, 44100);
  rate->Set_values(MIXER_RATES);
  rate->Set_help("Mixer sample rate, setting any device's rate higher than this will probably lower their sound quality.");
  Prop_int* blocksize = secprop->Add_int("blocksize", Changeable::StartOnly, 1024);
  const char* const blocksizes[] = {"1024", "2048", "4096", "8192", "512", "256", nullptr};
  blocksize->Set_values(blocksizes);
  blocksize->Set_help("Mixer block size, larger blocks might help sound stuttering but sound will also be more lagged.");
  Prop_int* prebuffer = secprop->Add_int("prebuffer", Changeable::StartOnly, 25);
  prebuffer->SetMinMax(0, 100);
  prebuffer->Set_help("How many milliseconds of data to keep on top of the blocksize.");
}

namespace {

void MIXER_Stop(Section*) {}

}  // namespace

void MIXER_Init(Section* sec) {
  sec->AddDestroyFunction(&MIXER_Stop);
  auto* section = static_cast<Section_prop*>(sec);
  const int rate = section->Get_int("rate");
  mixer.freq = rate > 0 ? uint32_t(rate) : 44100;
  mixer.nosound = section->Get_bool("nosound");
  const int blocksize = section->Get_int("blocksize");
  mixer.blocksize = blocksize > 0 ? uint32_t(blocksize > 8192 ? 8192 : blocksize) : 1024;

  // A second start-up (tests) frees the channels of the first.
  while (mixer.channels) MIXER_DelChannel(mixer.channels);
  std::memset(mixer.work, 0, sizeof(mixer.work));
  mixer.pos = 0;
  mixer.done = 0;
  mixer.mastervol[0] = mixer.mastervol[1] = 1.0f;

  // Both handlers are removed because nosound may differ from the previous start; otherwise two
  // ticks could run at once.
  TIMER_DelTickHandler(MIXER_Mix);
  TIMER_DelTickHandler(MIXER_Mix_NoSound);
  mixer.tick_add = tuned(mixer.freq);
  if (mixer.nosound) {
    GFX_ShowMsg("MIXER: No Sound Mode Selected.");
    TIMER_AddTickHandler(MIXER_Mix_NoSound);
  } else {
    TIMER_AddTickHandler(MIXER_Mix);
  }
  // tick_add is exact only for rates divisible by 125, such as 48000. For others, such as 44100,
  // it is rounded down, and starting one whole frame ahead covers the loss of under 1/2^24 frame
  // per tick.
  mixer.tick_counter = (mixer.freq % 125) ? (1u << MIXER_TICK_SHIFT) : 0;

  int prebuffer = section->Get_int("prebuffer");
  if (prebuffer > 100) prebuffer = 100;
  if (prebuffer < 0) prebuffer = 0;
  mixer.min_needed = Bitu(prebuffer) * mixer.freq / 1000;
  // At 49716 Hz with the largest block and prebuffer this is 16384 + 9942 = 26326 frames, well
  // inside the ring.
  mixer.max_needed = Bitu(mixer.blocksize) * 2 + 2 * mixer.min_needed;
  // The first tick therefore fills the whole prebuffer at once.
  mixer.needed = mixer.min_needed + 1;

  PROGRAMS_MakeFile("MIXER.COM", MIXER_ProgramStart);
}
