// The mixer: every sound source owns a channel; once per emulated
// millisecond each enabled channel converts its samples to the output rate
// and adds them, scaled by its volume, into one ring of 32-bit stereo sums;
// once per host frame the front end pulls the frame's samples as saturated
// signed 16-bit stereo, and the pull retunes how many frames the ticks make.
// While the wave capture records, the pull hands it the same frames.
//
// Fixed point throughout: volumes in 1/8192, rate steps in 1/16384, frames
// per tick in 1/2^24.
//
// Departures, each for a fault the plain design has:
// - The ring holds 65536 frames, more than the fill level the largest block
//   size and prebuffer allow before the pull discards, so it never wraps
//   onto frames not yet pulled.
// - A volume is clamped to the 32-bit range before it becomes a multiplier
//   (a guest or MIXER.COM may ask for any value), and sample products and
//   differences are taken in 64 bits; the ring sums wrap in 32 bits.
// - A handler that adds nothing while its channel stays enabled gets the
//   rest of the request as silence, so the tick never spins on it.
#pragma once

#include <cstdint>

#include "runtime/types.h"

class Section;
class Section_prop;

using MIXER_Handler = void (*)(Bitu len);

constexpr Bitu MIXER_BUFSIZE = 65536;  // ring frames, a power of two
constexpr Bitu MIXER_BUFMASK = MIXER_BUFSIZE - 1;
constexpr unsigned MIXER_SHIFT = 14;    // rate steps
constexpr unsigned MIXER_VOLSHIFT = 13; // volumes
constexpr unsigned MIXER_TICK_SHIFT = 24;

class MixerChannel {
public:
  void SetVolume(float left, float right);
  void SetScale(float f);
  void UpdateVolume();
  void SetFreq(Bitu freq);
  void Mix(Bitu needed);
  void AddSilence();
  template <class Type, bool stereo, bool signeddata, bool nativeorder>
  void AddSamples(Bitu len, const Type* data);

  void AddSamples_m8(Bitu len, const uint8_t* data);
  void AddSamples_s8(Bitu len, const uint8_t* data);
  void AddSamples_m8s(Bitu len, const int8_t* data);
  void AddSamples_s8s(Bitu len, const int8_t* data);
  void AddSamples_m16(Bitu len, const int16_t* data);
  void AddSamples_s16(Bitu len, const int16_t* data);
  void AddSamples_m16u(Bitu len, const uint16_t* data);
  void AddSamples_s16u(Bitu len, const uint16_t* data);
  void AddSamples_m32(Bitu len, const int32_t* data);
  void AddSamples_s32(Bitu len, const int32_t* data);
  void AddSamples_m16_nonnative(Bitu len, const int16_t* data);
  void AddSamples_s16_nonnative(Bitu len, const int16_t* data);
  void AddSamples_m16u_nonnative(Bitu len, const uint16_t* data);
  void AddSamples_s16u_nonnative(Bitu len, const uint16_t* data);
  void AddSamples_m32_nonnative(Bitu len, const int32_t* data);
  void AddSamples_s32_nonnative(Bitu len, const int32_t* data);

  // Spreads len mono samples over exactly the frames still needed.
  void AddStretched(Bitu len, const int16_t* data);
  // Brings the channel up to the present moment within the millisecond.
  void FillUp();
  void Enable(bool yesno);

  MIXER_Handler handler;
  float volmain[2];
  float scale;
  int32_t volmul[2];
  Bitu freq_add;      // input samples per output frame, 1/16384
  Bitu freq_counter;  // position between prevSample and nextSample, 1/16384
  Bitu done;          // frames added, counted from mixer.pos
  Bitu needed;        // frames to reach in the current fill
  Bits prevSample[2];
  Bits nextSample[2];
  const char* name;  // the owner's text, not copied
  bool interpolate;
  bool enabled;
  bool last_samples_were_stereo;
  MixerChannel* next;
};

// Owns one channel for a device module; the destructor removes it.
class MixerObject {
public:
  MixerObject() = default;
  ~MixerObject();
  MixerObject(MixerObject const&) = delete;
  MixerObject& operator=(MixerObject const&) = delete;
  MixerChannel* Install(MIXER_Handler handler, Bitu freq, const char* name);

private:
  bool installed = false;
  char m_name[32] = {};
};

// The mixer state, one global record.
struct MixerState {
  int32_t work[MIXER_BUFSIZE][2];
  Bitu pos;         // ring index of the first frame not yet pulled
  Bitu done;        // frames from pos every channel has completed
  Bitu needed;      // frames from pos the current tick fills up to
  Bitu min_needed;  // the prebuffer in frames
  Bitu max_needed;  // fill level above which the pull discards
  uint32_t tick_add;      // frames per ms, 1/2^24
  uint32_t tick_counter;  // fraction carried between ticks
  float mastervol[2];
  MixerChannel* channels;
  bool nosound;
  uint32_t freq;
  uint32_t blocksize;
};
extern MixerState mixer;

// Scratch space for sources converting samples before adding them.
extern uint8_t MixTemp[16384];

MixerChannel* MIXER_AddChannel(MIXER_Handler handler, Bitu freq, const char* name);
MixerChannel* MIXER_FindChannel(const char* name);
void MIXER_DelChannel(MixerChannel* delchan);

// The "mixer" section's settings; the rates a device's rate setting offers.
void MIXER_RegisterSettings(Section_prop* secprop);
extern const char* const MIXER_RATES[];
void MIXER_Init(Section* section);
// Fills stream with len / 4 stereo frames of signed 16-bit samples.
void MIXER_CallBack(void* userdata, uint8_t* stream, int len);
// The output rate in Hz (the "mixer" section's "rate").
uint32_t MIXER_RETRO_GetFrequency();

// The 1 ms ticks (MIXER_Init registers one of them).
void MIXER_Mix();
void MIXER_Mix_NoSound();
