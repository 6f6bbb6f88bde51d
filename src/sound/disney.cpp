// The Disney Sound Source, Covox and stereo-on-1 DACs (see disney.h).
//
// Detection, by state:
//   idle       the first counted write starts the analysis (or six Disney
//              strobes go straight to running at 7000 Hz)
//   analysing  gaps between writes are summed per channel; a gap outside
//              0.01-2 ms fails the channel, both failed go back to idle;
//              more than 30 bytes on a channel moves on to finish
//   finish     the next write decides mono or stereo and the rate; a rate
//              of 500-100000 Hz plays, any other goes back to idle
//   running    plays until 100 ms pass without a write
#include "sound/disney.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/host.h"
#include "runtime/setup.h"
#include "sound/mixer.h"

namespace {

constexpr Bitu DISNEY_BUFFER = 128;  // bytes per DAC channel
constexpr Bitu DISNEY_RATE = 7000;   // the Disney FIFO's clock
constexpr Bitu DISNEY_DETECT = 6;    // writes or strobes before anything plays
constexpr Bitu FIFO_FULL = 16;
constexpr Bitu IDLE_MS = 100;

enum DisneyState { DS_IDLE = 0, DS_RUNNING = 1, DS_FINISH = 2, DS_ANALYZING = 3 };

struct DisneyDac {
  uint8_t buffer[DISNEY_BUFFER];
  Bitu used;
  double speedcheck_sum;   // ms between writes, added up
  double speedcheck_last;  // ms of the last write
  bool speedcheck_failed;
  bool speedcheck_init;
};

struct Disney {
  uint8_t data_latch;
  uint8_t control_latch;
  DisneyDac da[2];
  Bitu last_used;  // PIC_Ticks of the last write
  MixerChannel* chan;
  bool stereo;
  DisneyDac* leader;
  DisneyState state;
  Bitu interface_det;      // data writes toward the Covox DAC
  Bitu interface_det_ext;  // strobes toward the Disney FIFO
};
Disney disney;

uint8_t stereo_buffer[DISNEY_BUFFER * 2];

void reset_detection() {
  disney.last_used = 0;
  disney.stereo = false;
  disney.state = DS_IDLE;
  disney.leader = nullptr;
  disney.interface_det = 0;
  disney.interface_det_ext = 0;
}

void DISNEY_disable(Bitu) {
  if (disney.chan) {
    disney.chan->AddSilence();
    disney.chan->Enable(false);
  }
  reset_detection();
}

void append(DisneyDac& dac) {
  if (dac.used < DISNEY_BUFFER) dac.buffer[dac.used++] = disney.data_latch;
}

// The measured rate of a channel in Hz: 0 without two bytes, or when its
// gaps add up to no time.
Bitu measured_rate(const DisneyDac& dac) {
  if (dac.used < 2 || !(dac.speedcheck_sum > 0.0)) return 0;
  const double rate = 1.0 / ((dac.speedcheck_sum / 1000.0) / double(dac.used - 1));
  return rate < 1e9 ? Bitu(rate) : 0;
}

void DISNEY_analyze(Bitu channel) {
  DisneyDac& cur = disney.da[channel];
  switch (disney.state) {
  case DS_IDLE:
    for (DisneyDac& dac : disney.da) {
      dac.speedcheck_failed = false;
      dac.speedcheck_init = false;
      dac.used = 0;
      dac.speedcheck_sum = 0;
    }
    cur.speedcheck_last = PIC_FullIndex();
    cur.speedcheck_init = true;
    disney.state = DS_ANALYZING;
    break;
  case DS_ANALYZING: {
    const double now = PIC_FullIndex();
    if (!cur.speedcheck_init) {
      cur.speedcheck_init = true;
      cur.speedcheck_last = now;
      break;
    }
    const double gap = now - cur.speedcheck_last;
    cur.speedcheck_sum += gap;
    if (gap < 0.01 || gap > 2.0) cur.speedcheck_failed = true;
    if (disney.da[0].speedcheck_failed && disney.da[1].speedcheck_failed) {
      disney.state = DS_IDLE;
      break;
    }
    cur.speedcheck_last = now;
    if (disney.da[0].used > 30 || disney.da[1].used > 30) disney.state = DS_FINISH;
    break;
  }
  case DS_FINISH: {
    const Bitu used0 = disney.da[0].used, used1 = disney.da[1].used;
    disney.leader = used0 > used1 ? &disney.da[0] : &disney.da[1];
    disney.stereo = (used0 > used1 ? used0 - used1 : used1 - used0) <= 4;
    const Bitu rate = std::max(measured_rate(disney.da[0]), measured_rate(disney.da[1]));
    if (rate >= 500 && rate <= 100000) {
      disney.chan->SetFreq(rate);
      disney.chan->Enable(true);
      disney.state = DS_RUNNING;
    } else {
      disney.state = DS_IDLE;
    }
    break;
  }
  case DS_RUNNING:
    break;
  }
}

void disney_write(Bitu port, Bitu val, Bitu) {
  disney.last_used = PIC_Ticks;
  switch (port - 0x378) {
  case 0:
    disney.data_latch = uint8_t(val);
    if (disney.state != DS_RUNNING) {
      disney.interface_det++;
      if (disney.interface_det < DISNEY_DETECT) return;
      DISNEY_analyze(0);
    }
    if (disney.interface_det >= DISNEY_DETECT) append(disney.da[0]);
    break;
  case 1:
    break;
  case 2: {
    const uint8_t falling = uint8_t(disney.control_latch & ~val);
    if (falling & 0x02) {  // stereo-on-1, right latch
      if (disney.state != DS_RUNNING) {
        disney.interface_det = disney.interface_det_ext = 0;
        DISNEY_analyze(1);
      }
      append(disney.da[1]);
    }
    if (falling & 0x01) {  // stereo-on-1, left latch
      if (disney.state != DS_RUNNING) {
        disney.interface_det = disney.interface_det_ext = 0;
        DISNEY_analyze(0);
      }
      append(disney.da[0]);
    }
    if (falling & 0x08) {  // the Disney strobe
      if (disney.state != DS_RUNNING) {
        disney.interface_det_ext++;
        disney.interface_det = 0;
        if (disney.interface_det_ext < DISNEY_DETECT) {
          disney.control_latch = uint8_t(val);
          return;
        }
        if (disney.interface_det_ext == DISNEY_DETECT) {
          disney.leader = &disney.da[0];
          disney.chan->SetFreq(DISNEY_RATE);
          disney.chan->Enable(true);
          disney.state = DS_RUNNING;
        }
      }
      if (disney.interface_det_ext >= DISNEY_DETECT) append(disney.da[0]);
    }
    disney.control_latch = uint8_t(val);
    break;
  }
  }
}

Bitu disney_read(Bitu port, Bitu) {
  switch (port - 0x378) {
  case 0:
    return disney.data_latch;
  case 1: {
    uint8_t status = 0x07;
    if (disney.interface_det_ext >= DISNEY_DETECT && disney.leader && disney.leader->used >= FIFO_FULL)
      status = 0x43;  // FIFO full: acknowledge set, interrupt clear
    if (!(disney.data_latch & 0x80)) status |= 0x80;  // pin 9 looped back to pin 11
    return status;
  }
  case 2:
    return disney.control_latch;
  default:
    return 0xff;
  }
}

// Moves both channels' bytes down by n.
void consume(Bitu n) {
  for (DisneyDac& dac : disney.da) {
    std::memmove(dac.buffer, dac.buffer + n, DISNEY_BUFFER - n);
    dac.used = dac.used > n ? dac.used - n : 0;
  }
}

void play_mono(Bitu n) {
  DisneyDac& leader = *disney.leader;
  if (leader.used >= n) {
    disney.chan->AddSamples_m8(n, leader.buffer);
    consume(n);
    return;
  }
  // An underrun holds the last level: no click. A last byte of 0 (where
  // programs often end) gives way to the byte before it.
  if (leader.used && leader.buffer[leader.used - 1] == 0) leader.used--;
  const uint8_t filler = leader.used ? leader.buffer[leader.used - 1] : 128;
  std::fill(leader.buffer + leader.used, leader.buffer + n, filler);
  disney.chan->AddSamples_m8(n, leader.buffer);
  disney.da[0].used = disney.da[1].used = 0;
}

void play_stereo(Bitu n) {
  const Bitu held = std::min(disney.da[0].used, disney.da[1].used);
  if (held < n) {
    for (DisneyDac& dac : disney.da) {
      const uint8_t filler = held ? dac.buffer[held - 1] : 128;
      std::fill(dac.buffer + held, dac.buffer + n, filler);
    }
  }
  for (Bitu i = 0; i < n; i++) {
    stereo_buffer[i * 2] = disney.da[0].buffer[i];
    stereo_buffer[i * 2 + 1] = disney.da[1].buffer[i];
  }
  disney.chan->AddSamples_s8(n, stereo_buffer);
  if (held >= n) consume(n);
  else disney.da[0].used = disney.da[1].used = 0;
}

void DISNEY_CallBack(Bitu len) {
  if (!len) return;
  len = std::min(len, DISNEY_BUFFER);
  if (!disney.leader) disney.chan->AddSilence();
  else if (disney.stereo) play_stereo(len);
  else play_mono(len);
  // Switched off from an event: not from within its own handler.
  if (PIC_Ticks - disney.last_used > IDLE_MS) {
    PIC_RemoveEvents(DISNEY_disable);
    PIC_AddEvent(DISNEY_disable, 0.0001f, 0, "Disney idle");
  }
}

constexpr IO_PortRange DISNEY_PORTS[] = {
    {0x378, 3, IO_MB, disney_read, disney_write, "Disney Sound Source"},
};

class DISNEY final : public Module_base {
public:
  explicit DISNEY(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    if (!section->Get_bool("disney")) return;
    installed_ = true;
    disney = Disney{};
    ports_.Install(DISNEY_PORTS);
    disney.control_latch = 0;
    disney.chan = channel_.Install(&DISNEY_CallBack, 10000, "DISNEY");
    disney.chan->AddSilence();
    disney.chan->Enable(false);
    reset_detection();
  }
  ~DISNEY() override {
    if (!installed_) return;
    PIC_RemoveEvents(DISNEY_disable);
    disney.chan->AddSilence();
    disney.chan->Enable(false);
    reset_detection();
    disney.chan = nullptr;
  }

private:
  IO_PortSet ports_;
  MixerObject channel_;
  bool installed_ = false;
};

std::unique_ptr<DISNEY> disney_module;

}  // namespace

void DISNEY_RegisterSettings(Section_prop* secprop) {
  secprop->Add_bool("disney", Property::Changeable::Idle, true)
      ->Set_help("Enable Disney Sound Source emulation. (Covox Voice Master and Speech Thing compatible).");
}

void DISNEY_Init(Section* section) {
  if (!HOST_DisneyInit()) return;
  disney_module.reset();
  disney_module = std::make_unique<DISNEY>(section);
  section->AddDestroyFunction(&DISNEY_ShutDown, true);
}

// Registered only with a module built: takes it down even when the flag
// was cleared since, so switching the option off removes the device.
void DISNEY_ShutDown(Section*) { disney_module.reset(); }
