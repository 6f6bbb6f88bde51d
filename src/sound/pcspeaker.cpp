// The PC speaker (see pcspeaker.h).
//
// Each timer or port 61h event follows counter 2's output up to the moment
// of the event and records the level changes it saw; once a millisecond the
// changes are rendered as the area under a level that moves toward each new
// value at a limited slew rate, so square waves do not alias harshly.
//
// Departures, each for a fault the plain design has:
// - A count of 0 in the periodic modes 2 and 4 is the counter's 65536; a
//   period of 0 would keep the walk of mode 2 going for ever.
// - A request larger than the mixer's scratch buffer is rendered into it
//   in pieces.
#include "sound/pcspeaker.h"

#include <cmath>
#include <memory>

#include "machine/pic.h"
#include "runtime/setup.h"
#include "sound/mixer.h"

namespace {

constexpr Bitu SPKR_ENTRIES = 1024;
constexpr float SPKR_VOLUME = 5000.0f;
constexpr float SPKR_SPEED = SPKR_VOLUME * 2.0f / 0.070f;  // level units per ms
constexpr float PIT_TICK = 1000.0f / 1193182.0f;           // ms per counter tick

// Port 61h as the speaker sees it: bit 1 data, bit 0 gate.
enum SPKR_MODES { SPKR_OFF = 0, SPKR_ON = 1, SPKR_PIT_OFF = 2, SPKR_PIT_ON = 3 };

struct DelayEntry {
  float index;  // ms within the current millisecond
  float vol;
};

struct Speaker {
  MixerChannel* chan;
  SPKR_MODES mode;
  Bitu pit_mode;  // counter 2's mode as modelled: 0-4
  Bitu rate;
  float pit_last;  // the counter's output level
  float pit_new_max, pit_new_half;
  float pit_max, pit_half;
  float pit_index;  // position within the period, ms
  float volwant, volcur;
  Bitu last_ticks;   // PIC_Ticks of the last event; 0 while idle
  float last_index;  // how far into the millisecond the counter was followed
  Bitu min_tr;       // the smallest mode 3 count still rendered
  DelayEntry entries[SPKR_ENTRIES];
  Bitu used;
};
Speaker spkr;

void AddDelayEntry(float index, float vol) {
  if (spkr.used == SPKR_ENTRIES) return;
  spkr.entries[spkr.used].index = index;
  spkr.entries[spkr.used].vol = vol;
  spkr.used++;
}

// Half of a square wave: where the walk of modes 2 and 3 changes level.
// Returns false when `passed` ends before the next edge.
bool walk_to_edge(float edge, float level, float& passed, float& delay_base) {
  if (spkr.pit_index + passed < edge) {
    spkr.pit_index += passed;
    return false;
  }
  const float delay = edge - spkr.pit_index;
  delay_base += delay;
  passed -= delay;
  spkr.pit_last = level;
  if (spkr.mode == SPKR_PIT_ON) AddDelayEntry(delay_base, spkr.pit_last);
  return true;
}

void ForwardPIT(float newindex) {
  float passed = newindex - spkr.last_index;
  float delay_base = spkr.last_index;
  spkr.last_index = newindex;
  switch (spkr.pit_mode) {
  case 2:  // rate generator: high for all but the last tick of the period
    while (passed > 0) {
      if (spkr.pit_index >= spkr.pit_half) {
        if (!walk_to_edge(spkr.pit_max, -SPKR_VOLUME, passed, delay_base)) return;
        spkr.pit_index = 0;
      } else {
        if (!walk_to_edge(spkr.pit_half, SPKR_VOLUME, passed, delay_base)) return;
        spkr.pit_index = spkr.pit_half;
      }
    }
    break;
  case 3:  // square wave; a new period starts at the next edge
    while (passed > 0) {
      if (spkr.pit_index >= spkr.pit_half) {
        if (!walk_to_edge(spkr.pit_max, SPKR_VOLUME, passed, delay_base)) return;
        spkr.pit_index = 0;
      } else {
        if (!walk_to_edge(spkr.pit_half, -SPKR_VOLUME, passed, delay_base)) return;
        spkr.pit_index = spkr.pit_half;
      }
      spkr.pit_half = spkr.pit_new_half;
      spkr.pit_max = spkr.pit_new_max;
    }
    break;
  case 4:  // software strobe: low once the count runs out
    if (spkr.pit_index < spkr.pit_max) {
      const float old_index = spkr.pit_index;
      spkr.pit_index += passed;
      if (spkr.pit_index >= spkr.pit_max) {
        spkr.pit_last = -SPKR_VOLUME;
        if (spkr.mode == SPKR_PIT_ON) AddDelayEntry(delay_base + (spkr.pit_max - old_index), spkr.pit_last);
        spkr.pit_index = spkr.pit_max;
      }
    }
    break;
  default:  // modes 0 and 1 hold their level
    break;
  }
}

// The common start of both events: wakes the channel and follows the
// counter up to now; returns the time within the millisecond.
float event_now() {
  if (!spkr.last_ticks) {
    spkr.chan->Enable(true);
    spkr.last_index = 0;
  }
  // 0 means idle, so an event in the very first millisecond counts as 1.
  spkr.last_ticks = PIC_Ticks ? PIC_Ticks : 1;
  const float newindex = PIC_TickIndex();
  ForwardPIT(newindex);
  return newindex;
}

}  // namespace

void PCSPEAKER_SetCounter(Bitu cntr, Bitu mode) {
  if (!spkr.chan) return;
  const float newindex = event_now();
  const Bitu period_count = cntr ? cntr : 0x10000;
  switch (mode) {
  case 0:  // interrupt on terminal count: the count sets a level
    if (spkr.mode != SPKR_PIT_ON) return;
    spkr.pit_last = float(Bits(cntr < 80 ? cntr : 80) - 40) * (SPKR_VOLUME / 40.0f);
    AddDelayEntry(newindex, spkr.pit_last);
    spkr.pit_index = 0;
    spkr.pit_mode = 0;
    break;
  case 1:  // one-shot
    if (spkr.mode != SPKR_PIT_ON) return;
    spkr.pit_last = SPKR_VOLUME;
    spkr.pit_mode = 1;
    AddDelayEntry(newindex, spkr.pit_last);
    break;
  case 2:
    spkr.pit_index = 0;
    spkr.pit_last = -SPKR_VOLUME;
    AddDelayEntry(newindex, spkr.pit_last);
    spkr.pit_half = PIT_TICK;
    spkr.pit_max = PIT_TICK * float(period_count);
    spkr.pit_mode = 2;
    break;
  case 3:
    if (cntr == 0 || cntr < spkr.min_tr) {  // too high to render: silence
      spkr.pit_mode = 0;
      spkr.pit_last = 0;
      return;
    }
    spkr.pit_new_max = PIT_TICK * float(cntr);
    spkr.pit_new_half = spkr.pit_new_max / 2;
    spkr.pit_mode = 3;
    break;
  case 4:
    spkr.pit_last = SPKR_VOLUME;
    AddDelayEntry(newindex, spkr.pit_last);
    spkr.pit_index = 0;
    spkr.pit_max = PIT_TICK * float(period_count);
    spkr.pit_mode = 4;
    break;
  default:
    break;
  }
}

void PCSPEAKER_SetType(Bitu mode) {
  if (!spkr.chan) return;
  const float newindex = event_now();
  switch (mode) {
  case 0:
    spkr.mode = SPKR_OFF;
    AddDelayEntry(newindex, -SPKR_VOLUME);
    break;
  case 1:
    spkr.mode = SPKR_PIT_OFF;
    AddDelayEntry(newindex, -SPKR_VOLUME);
    break;
  case 2:
    spkr.mode = SPKR_ON;
    AddDelayEntry(newindex, SPKR_VOLUME);
    break;
  case 3:
    if (spkr.mode != SPKR_PIT_ON) AddDelayEntry(newindex, spkr.pit_last);
    spkr.mode = SPKR_PIT_ON;
    break;
  default:
    break;
  }
}

void PCSPEAKER_CallBack(Bitu len) {
  if (!spkr.chan) return;
  ForwardPIT(1.0f);
  spkr.last_index = 0;
  auto* stream = reinterpret_cast<int16_t*>(MixTemp);
  constexpr Bitu stream_size = sizeof(MixTemp) / sizeof(int16_t);
  Bitu filled = 0;
  Bitu pos = 0;
  const float sample_add = 1.0001f / float(len);
  float sample_base = 0;
  for (Bitu n = 0; n < len; n++) {
    float index = sample_base;
    sample_base += sample_add;
    const float end = sample_base;
    double value = 0;
    while (index < end) {
      if (pos < spkr.used && spkr.entries[pos].index <= index) {
        spkr.volwant = spkr.entries[pos].vol;
        pos++;
        continue;
      }
      float vol_end = end;
      if (pos < spkr.used && spkr.entries[pos].index < end) vol_end = spkr.entries[pos].index;
      float vol_len = vol_end - index;
      const float vol_diff = spkr.volwant - spkr.volcur;
      if (vol_diff == 0) {
        value += double(spkr.volcur * vol_len);
      } else {
        const float vol_time = std::fabs(vol_diff) / SPKR_SPEED;
        if (vol_time <= vol_len) {
          value += double(vol_time * spkr.volcur);
          value += double(vol_time * vol_diff / 2);
          spkr.volcur = spkr.volwant;
          vol_len = vol_time;
        } else {
          const float speed_add = SPKR_SPEED * vol_len;
          value += double(spkr.volcur * vol_len);
          value += double(vol_diff > 0 ? speed_add * vol_len / 2 : -speed_add * vol_len / 2);
          spkr.volcur += vol_diff > 0 ? speed_add : -speed_add;
        }
      }
      index += vol_len;
    }
    stream[filled++] = int16_t(value / double(sample_add));
    if (filled == stream_size) {
      spkr.chan->AddSamples_m16(filled, stream);
      filled = 0;
    }
  }
  spkr.used = 0;  // every change of the millisecond is rendered
  if (filled) spkr.chan->AddSamples_m16(filled, stream);

  // Idle: after 10 s without events (1 s while off) the level decays to 0
  // and the channel switches off.
  if (PIC_Ticks > spkr.last_ticks + 10000 || (PIC_Ticks > spkr.last_ticks + 1000 && spkr.mode == SPKR_OFF)) {
    if (spkr.volwant == 0) {
      spkr.last_ticks = 0;
      spkr.chan->Enable(false);
    } else if (std::fabs(spkr.volwant) <= 1.0f) {
      spkr.volwant = 0;
    } else {
      spkr.volwant += spkr.volwant > 0 ? -1.0f : 1.0f;
    }
  }
}

namespace {

class PCSPEAKER final : public Module_base {
public:
  explicit PCSPEAKER(Section* configuration) : Module_base(configuration) {
    spkr.chan = nullptr;
    auto* section = static_cast<Section_prop*>(configuration);
    if (!section->Get_bool("pcspeaker")) return;
    spkr = Speaker{};
    spkr.mode = SPKR_OFF;
    spkr.last_ticks = 0;
    spkr.last_index = 0;
    const int rate = section->Get_int("pcrate");
    spkr.rate = rate > 0 ? Bitu(rate) : 44100;
    spkr.pit_mode = 3;
    spkr.pit_max = spkr.pit_new_max = PIT_TICK * 1320.0f;
    spkr.pit_half = spkr.pit_new_half = spkr.pit_max / 2;
    spkr.pit_index = 0;
    spkr.min_tr = spkr.rate < 2 ? 0 : (1193181 + spkr.rate / 2) / (spkr.rate / 2);
    spkr.used = 0;
    spkr.chan = channel_.Install(&PCSPEAKER_CallBack, spkr.rate, "SPKR");
  }
  ~PCSPEAKER() override { spkr.chan = nullptr; }

private:
  MixerObject channel_;
};

std::unique_ptr<PCSPEAKER> speaker_module;

}  // namespace

void PCSPEAKER_RegisterSettings(Section_prop* secprop) {
  using Changeable = Property::Changeable;
  secprop->Add_bool("pcspeaker", Changeable::Idle, true)->Set_help("Enable PC-Speaker emulation.");
  Prop_int* pcrate = secprop->Add_int("pcrate", Changeable::Idle, 44100);
  pcrate->Set_values(MIXER_RATES);
  pcrate->Set_help("Sample rate of the PC-Speaker sound generation.");
}

void PCSPEAKER_ShutDown(Section*) { speaker_module.reset(); }

void PCSPEAKER_Init(Section* section) {
  speaker_module.reset();
  speaker_module = std::make_unique<PCSPEAKER>(section);
  section->AddDestroyFunction(&PCSPEAKER_ShutDown, true);
}
