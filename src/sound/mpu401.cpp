// The MPU-401 (see mpu401.h).
//
// Requests the card queues in intelligent mode (bit i of req_mask asks for
// the byte F0h + i): 0-7 track data, 9 conductor data, 12 all tracks
// ended (FCh), 13 clock to host (FDh). One request is queued per end of
// interrupt; the guest's read of it tells the card which track the next
// data bytes are for.
//
// Track data, after a request: a delay in ticks (below F0h), then the
// event: a MIDI message (running status allowed), a system byte F0h-F7h,
// or a mark F8h-FFh (FCh ends the track). Conductor data: a delay, then a
// command, with one operand byte for E0h-EFh; the command runs when the
// next conductor request is read.
#include "sound/mpu401.h"

#include <memory>
#include <string>
#include <strings.h>

#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "sound/midi.h"

namespace {

constexpr Bitu MPU401_IRQ = 9;
constexpr Bitu MPU401_QUEUE = 32;
constexpr float MPU401_RESET_BUSY = 14.0f;  // ms
constexpr float MPU401_EOI_DELAY = 0.06f;   // ms before a delay-0 event plays
constexpr float MPU401_TIME_CONSTANT = 60000.0f;
constexpr uint8_t MSG_MPU_ACK = 0xfe;
constexpr uint8_t MSG_MPU_VERSION = 0x15;
constexpr uint8_t MSG_MPU_REVISION = 0x01;
constexpr uint8_t MSG_MPU_END = 0xfc;
constexpr uint16_t REQ_CONDUCTOR = 1u << 9;
constexpr uint16_t REQ_ALL_END = 1u << 12;
constexpr uint16_t REQ_CLOCK = 1u << 13;
constexpr Bitu EVENT_SIZE = 8;

enum MpuMode : int32_t { M_UART = 0, M_INTELLIGENT = 1 };

// What a track's buffered event is.
enum MpuDataType : int32_t { T_NONE = 0, T_MARK = 1, T_SYSTEM = 2, T_MIDI = 3, T_COMMAND = 4 };

// What the next data byte of a track or the conductor is.
enum MpuDataState : Bits { DATA_NONE = -1, DATA_DELAY = 0, DATA_EVENT = 1, DATA_OPERAND = 2 };

struct MpuTrack {
  Bits counter = 0;  // ticks until the event is due
  uint8_t value[EVENT_SIZE] = {};  // value[0] keeps the status for running status
  uint8_t sys_val = 0;
  uint8_t vlength = 0;
  uint8_t length = 0;  // message length of the current status
  MpuDataType type = T_NONE;
};

struct Mpu401 {
  bool intelligent = false;
  MpuMode mode = M_UART;
  Bitu irq = MPU401_IRQ;
  uint8_t queue[MPU401_QUEUE] = {};
  Bitu queue_pos = 0;
  Bitu queue_used = 0;
  MpuTrack playbuf[8];
  MpuTrack condbuf;
  struct {
    bool conductor = false, cond_req = false, cond_set = false, block_ack = false;
    bool playing = false, reset = false;
    bool wsd = false, wsm = false, wsd_start = false;
    bool irq_pending = false, send_now = false, eoi_scheduled = false;
    Bits data_onoff = DATA_NONE;
    Bitu command_byte = 0;
    Bitu cmd_pending = 0;  // command + 1 held during a reset
    uint8_t tmask = 0, cmask = 0, amask = 0;
    uint16_t midi_mask = 0, req_mask = 0;
    uint8_t channel = 0, old_chan = 0;
  } state;
  struct {
    uint8_t timebase = 0, tempo = 0, tempo_rel = 0, tempo_grad = 0;
    uint8_t cth_rate = 0, cth_counter = 0, cth_savecount = 0;
    bool clock_to_host = false;
  } clock;
  Bitu msg_length = 0;
  Bitu msg_count = 0;
};
Mpu401 mpu;

void MPU401_Event(Bitu);
void MPU401_ResetDone(Bitu);
void MPU401_EOIHandler(Bitu);
void MPU401_WriteCommand(Bitu port, Bitu val, Bitu iolen);
void MPU401_WriteData(Bitu port, Bitu val, Bitu iolen);

float tick_period() { return MPU401_TIME_CONSTANT / (float(mpu.clock.timebase) * float(mpu.clock.tempo)); }

void schedule_tick() { PIC_AddEvent(MPU401_Event, tick_period(), 0, "MPU-401 clock"); }

void QueueByte(uint8_t data) {
  if (mpu.state.block_ack) {
    mpu.state.block_ack = false;
    return;
  }
  if (mpu.queue_used == 0 && mpu.intelligent) {
    mpu.state.irq_pending = true;
    PIC_ActivateIRQ(mpu.irq);
  }
  if (mpu.queue_used >= MPU401_QUEUE) return;
  if (mpu.queue_pos >= MPU401_QUEUE) mpu.queue_pos -= MPU401_QUEUE;
  mpu.queue[(mpu.queue_pos + mpu.queue_used) % MPU401_QUEUE] = data;
  mpu.queue_used++;
}

void ClrQueue() {
  mpu.queue_used = 0;
  mpu.queue_pos = 0;
}

// Control change 123 (all notes off) on channels 0-14.
void all_notes_off() {
  for (uint8_t status = 0xb0; status < 0xbf; status++) {
    MIDI_RawOutByte(status);
    MIDI_RawOutByte(0x7b);
    MIDI_RawOutByte(0x00);
  }
}

void MPU401_Reset() {
  PIC_DeActivateIRQ(mpu.irq);
  mpu.mode = mpu.intelligent ? M_INTELLIGENT : M_UART;
  PIC_RemoveEvents(MPU401_EOIHandler);
  PIC_RemoveEvents(MPU401_Event);
  auto& s = mpu.state;
  s.eoi_scheduled = s.wsd = s.wsm = s.playing = s.irq_pending = false;
  s.conductor = s.cond_req = s.cond_set = s.block_ack = false;
  s.tmask = 0;
  s.cmask = 0xff;
  s.amask = 0;
  s.midi_mask = 0xffff;
  s.req_mask = 0;
  s.data_onoff = DATA_NONE;
  s.command_byte = 0;
  mpu.clock.timebase = 120;
  mpu.clock.tempo = 100;
  mpu.clock.tempo_rel = 40;
  mpu.clock.tempo_grad = 0;
  mpu.clock.cth_rate = 60;
  mpu.clock.cth_counter = 0;
  mpu.clock.cth_savecount = 0;
  mpu.clock.clock_to_host = false;
  mpu.condbuf.counter = 0;
  mpu.condbuf.type = T_NONE;
  for (MpuTrack& track : mpu.playbuf) {
    track.counter = 0;
    track.type = T_NONE;
  }
}

void MPU401_ResetDone(Bitu) {
  mpu.state.reset = false;
  if (!mpu.state.cmd_pending) return;
  const Bitu command = mpu.state.cmd_pending - 1;
  mpu.state.cmd_pending = 0;
  MPU401_WriteCommand(0x331, command, 1);
}

// A track's event is due: send it, then ask for the next one (or tell
// that every track has ended).
void UpdateTrack(uint8_t n) {
  MpuTrack& t = mpu.playbuf[n];
  const auto bit = uint8_t(1u << n);
  if (t.type == T_MARK && t.sys_val == MSG_MPU_END) {
    MIDI_RawOutByte(MSG_MPU_END);
    mpu.state.amask &= uint8_t(~bit);
    mpu.state.req_mask &= uint16_t(~bit);
  } else if (t.type == T_MIDI) {
    for (Bitu i = 0; i < t.vlength; i++) MIDI_RawOutByte(t.value[i]);
  }
  if (mpu.state.amask & bit) {
    t.vlength = 0;
    t.type = T_NONE;
    t.counter = 0xf0;
    mpu.state.req_mask |= bit;
  } else if (mpu.state.amask == 0 && !mpu.state.conductor) {
    mpu.state.req_mask |= REQ_ALL_END;
  }
}

void UpdateConductor() {
  if (mpu.condbuf.value[0] == MSG_MPU_END) {
    mpu.condbuf.value[0] = 0;
    mpu.state.conductor = false;
    mpu.state.req_mask &= uint16_t(~REQ_CONDUCTOR);
    if (mpu.state.amask == 0) mpu.state.req_mask |= REQ_ALL_END;
    return;
  }
  mpu.condbuf.vlength = 0;
  mpu.condbuf.counter = 0xf0;
  mpu.state.req_mask |= REQ_CONDUCTOR;
}

void MPU401_EOIHandler(Bitu) {
  auto& s = mpu.state;
  s.eoi_scheduled = false;
  if (s.send_now) {
    s.send_now = false;
    if (s.cond_req) UpdateConductor();
    else UpdateTrack(s.channel);
  }
  s.irq_pending = false;
  if (!s.req_mask) return;
  for (uint8_t i = 0; i < 16; i++) {
    if (!(s.req_mask & (1u << i))) continue;
    QueueByte(uint8_t(0xf0 + i));
    s.req_mask &= uint16_t(~(1u << i));
    break;
  }
}

// An event with delay 0 plays shortly after its last byte; otherwise the
// next request is queued at once. One end of interrupt is pending at most.
void MPU401_EOIHandlerDispatch() {
  if (mpu.state.send_now) {
    if (!mpu.state.eoi_scheduled) PIC_AddEvent(MPU401_EOIHandler, MPU401_EOI_DELAY, 0, "MPU-401 end of interrupt");
    mpu.state.eoi_scheduled = true;
  } else if (!mpu.state.eoi_scheduled) {
    MPU401_EOIHandler(0);
  }
}

// One MIDI clock tick.
void MPU401_Event(Bitu) {
  if (mpu.mode == M_UART) return;
  auto& s = mpu.state;
  if (!s.irq_pending) {
    if (s.playing) {
      for (uint8_t n = 0; n < 8; n++) {
        if (!(s.amask & (1u << n))) continue;
        if (--mpu.playbuf[n].counter <= 0) UpdateTrack(n);
      }
      if (s.conductor && --mpu.condbuf.counter <= 0) UpdateConductor();
    }
    bool clock_message = false;
    if (mpu.clock.clock_to_host && ++mpu.clock.cth_counter >= mpu.clock.cth_rate) {
      mpu.clock.cth_counter = 0;
      s.req_mask |= REQ_CLOCK;
      clock_message = true;
    }
    if (!s.irq_pending && (s.req_mask || clock_message)) MPU401_EOIHandler(0);
  }
  schedule_tick();
}

Bitu MPU401_ReadStatus(Bitu, Bitu) {
  Bitu ret = 0x3f;
  if (mpu.state.cmd_pending) ret |= 0x40;
  if (!mpu.queue_used) ret |= 0x80;
  return ret;
}

void MPU401_WriteCommand(Bitu, Bitu val, Bitu) {
  auto& s = mpu.state;
  if (mpu.mode == M_UART && val != 0xff) return;
  if (s.reset) {
    if (s.cmd_pending || val != 0xff) {
      s.cmd_pending = val + 1;
      return;
    }
    PIC_RemoveEvents(MPU401_ResetDone);
    s.reset = false;
  }
  if (val <= 0x2f) {
    switch (val & 3) {  // MIDI realtime messages
    case 1:
      MIDI_RawOutByte(0xfc);
      mpu.clock.cth_savecount = mpu.clock.cth_counter;
      break;
    case 2:
      MIDI_RawOutByte(0xfa);
      mpu.clock.cth_counter = mpu.clock.cth_savecount = 0;
      break;
    case 3:
      MIDI_RawOutByte(0xfb);
      mpu.clock.cth_counter = mpu.clock.cth_savecount;
      break;
    }
    switch (val & 0xc) {  // playing
    case 0x4:  // stop
      if (!mpu.clock.clock_to_host) PIC_RemoveEvents(MPU401_Event);
      s.playing = false;
      all_notes_off();
      break;
    case 0x8:  // start
      if (!s.playing && !mpu.clock.clock_to_host) schedule_tick();
      s.playing = true;
      ClrQueue();
      break;
    }
  } else if (val >= 0xa0 && val <= 0xa7) {  // request play counter
    if (s.cmask & (1u << (val & 7))) QueueByte(uint8_t(mpu.playbuf[val & 7].counter));
  } else if (val >= 0xc2 && val <= 0xc8) {  // timebase
    constexpr uint8_t TIMEBASES[] = {48, 72, 96, 120, 144, 168, 192};
    mpu.clock.timebase = TIMEBASES[val - 0xc2];
  } else if (val >= 0xd0 && val <= 0xd7) {  // want to send data on a track
    s.old_chan = s.channel;
    s.channel = uint8_t(val & 7);
    s.wsd = true;
    s.wsm = false;
    s.wsd_start = true;
  } else {
    switch (val) {
    case 0xdf:  // want to send a system message
      s.wsd = false;
      s.wsm = true;
      s.wsd_start = true;
      break;
    case 0x8e: s.cond_set = false; break;
    case 0x8f: s.cond_set = true; break;
    case 0x94:  // clock to host off
      if (mpu.clock.clock_to_host && !s.playing) PIC_RemoveEvents(MPU401_Event);
      mpu.clock.clock_to_host = false;
      break;
    case 0x95:  // clock to host on
      if (!mpu.clock.clock_to_host && !s.playing) schedule_tick();
      mpu.clock.clock_to_host = true;
      break;
    case 0xab:  // request and clear the recording counter
      QueueByte(MSG_MPU_ACK);
      QueueByte(0);
      return;
    case 0xac:
      QueueByte(MSG_MPU_ACK);
      QueueByte(MSG_MPU_VERSION);
      return;
    case 0xad:
      QueueByte(MSG_MPU_ACK);
      QueueByte(MSG_MPU_REVISION);
      return;
    case 0xaf:
      QueueByte(MSG_MPU_ACK);
      QueueByte(mpu.clock.tempo);
      return;
    case 0xb1: mpu.clock.tempo_rel = 40; break;  // reset relative tempo
    case 0xb8:  // clear play counters
    case 0xb9:  // clear play map
      all_notes_off();
      for (MpuTrack& track : mpu.playbuf) {
        track.counter = 0;
        track.type = T_NONE;
      }
      mpu.condbuf.counter = 0;
      mpu.condbuf.type = T_NONE;
      s.conductor = s.cond_set;
      if (!s.cond_set) s.cond_req = false;
      s.amask = s.tmask;
      s.req_mask = 0;
      s.irq_pending = true;
      break;
    case 0xe0: case 0xe1: case 0xe2: case 0xe4: case 0xe6: case 0xe7:
    case 0xec: case 0xed: case 0xee: case 0xef:
      s.command_byte = val;
      break;
    case 0x3f:  // UART mode
      mpu.mode = M_UART;
      break;
    case 0xff: {  // reset
      PIC_AddEvent(MPU401_ResetDone, MPU401_RESET_BUSY, 0, "MPU-401 reset done");
      s.reset = true;
      const MpuMode was = mpu.mode;
      MPU401_Reset();
      if (was == M_INTELLIGENT) QueueByte(MSG_MPU_ACK);
      return;
    }
    default: break;
    }
  }
  QueueByte(MSG_MPU_ACK);
}

// The operand of a command in command_byte.
void apply_operand(uint8_t v) {
  switch (mpu.state.command_byte) {
  case 0xe0: mpu.clock.tempo = v < 4 ? 4 : v > 250 ? 250 : v; break;
  case 0xe7: mpu.clock.cth_rate = uint8_t(v >> 2); break;
  case 0xec: mpu.state.tmask = v; break;
  case 0xed: mpu.state.cmask = v; break;
  case 0xee: mpu.state.midi_mask = uint16_t((mpu.state.midi_mask & 0xff00) | v); break;
  case 0xef: mpu.state.midi_mask = uint16_t((mpu.state.midi_mask & 0x00ff) | (v << 8)); break;
  default: break;  // E1h, E2h, E4h, E6h: taken and ignored
  }
  mpu.state.command_byte = 0;
}

// A message for the current track's channel after D0h-D7h.
void send_data_message(uint8_t v) {
  auto& s = mpu.state;
  MpuTrack& t = mpu.playbuf[s.channel];
  if (s.wsd_start) {
    s.wsd_start = false;
    mpu.msg_count = 0;
    if (v >= 0xf0) {
      s.wsd = false;
      s.channel = s.old_chan;
      return;
    }
    if (v >= 0x80) {
      t.value[0] = v;
      mpu.msg_length = (v & 0xe0) == 0xc0 ? 2 : 3;
    } else {
      MIDI_RawOutByte(t.value[0]);  // running status
      mpu.msg_count++;
    }
  }
  if (mpu.msg_count < mpu.msg_length) {
    MIDI_RawOutByte(v);
    mpu.msg_count++;
  }
  if (mpu.msg_count >= mpu.msg_length) {
    s.wsd = false;
    s.channel = s.old_chan;
  }
}

// A system message after DFh.
void send_system_message(uint8_t v) {
  auto& s = mpu.state;
  if (v == 0xf7) {
    MIDI_RawOutByte(v);
    s.wsm = false;
    return;
  }
  if (s.wsd_start) {
    s.wsd_start = false;
    mpu.msg_count = 0;
    mpu.msg_length = v == 0xf2 ? 3 : v == 0xf3 ? 2 : v == 0xf6 ? 1 : 0;
  }
  if (!mpu.msg_length || mpu.msg_count < mpu.msg_length) {
    MIDI_RawOutByte(v);
    mpu.msg_count++;
  }
  if (mpu.msg_count == mpu.msg_length) s.wsm = false;
}

// The event is complete: no more bytes until the next request.
void event_complete() {
  mpu.state.data_onoff = DATA_NONE;
  MPU401_EOIHandlerDispatch();
}

// A delay byte (below F0h) of a track or the conductor; F0h and above
// answer the request with no event.
bool take_delay(MpuTrack& t, uint8_t v) {
  if (v >= 0xf0) {
    event_complete();
    return false;
  }
  t.counter = v;
  t.vlength = 0;
  mpu.state.send_now = v == 0;
  mpu.state.data_onoff = DATA_EVENT;
  return true;
}

void conductor_data(uint8_t v) {
  MpuTrack& c = mpu.condbuf;
  switch (mpu.state.data_onoff) {
  case DATA_DELAY: take_delay(c, v); break;
  case DATA_EVENT:
    c.value[c.vlength++] = v;
    c.type = v == 0xf8 || v == 0xf9 ? T_NONE : T_COMMAND;
    if (v >= 0xe0 && v <= 0xef) mpu.state.data_onoff = DATA_OPERAND;
    else event_complete();
    break;
  case DATA_OPERAND:
    c.value[c.vlength++] = v;
    event_complete();
    break;
  default: break;
  }
}

void track_data(uint8_t v) {
  MpuTrack& t = mpu.playbuf[mpu.state.channel];
  switch (mpu.state.data_onoff) {
  case DATA_DELAY: take_delay(t, v); break;
  case DATA_EVENT:
    if (t.vlength == 0) {
      if (v < 0x80) {  // running status: the old status byte in value[0]
        t.type = T_MIDI;
        t.value[1] = v;
        t.vlength = 2;
      } else if (v < 0xf0) {
        t.type = T_MIDI;
        t.length = (v & 0xe0) == 0xc0 ? 2 : 3;
        t.value[t.vlength++] = v;
      } else {
        t.type = v < 0xf8 ? T_SYSTEM : T_MARK;
        t.sys_val = v;
        event_complete();
        break;
      }
    } else {
      t.value[t.vlength++] = v;
    }
    if (t.vlength >= t.length) event_complete();
    break;
  default: break;
  }
}

void MPU401_WriteData(Bitu, Bitu val, Bitu) {
  const auto v = uint8_t(val);
  if (mpu.mode == M_UART) {
    MIDI_RawOutByte(v);
    return;
  }
  if (mpu.state.command_byte) apply_operand(v);
  else if (mpu.state.wsd) send_data_message(v);
  else if (mpu.state.wsm) send_system_message(v);
  else if (mpu.state.cond_req) conductor_data(v);
  else track_data(v);
}

Bitu MPU401_ReadData(Bitu, Bitu) {
  uint8_t ret = MSG_MPU_ACK;
  if (mpu.queue_used) {
    if (mpu.queue_pos >= MPU401_QUEUE) mpu.queue_pos -= MPU401_QUEUE;
    ret = mpu.queue[mpu.queue_pos];
    mpu.queue_pos++;
    mpu.queue_used--;
  }
  if (!mpu.intelligent) return ret;
  if (!mpu.queue_used) PIC_DeActivateIRQ(mpu.irq);

  auto& s = mpu.state;
  if (ret >= 0xf0 && ret <= 0xf7) {  // a track's data request
    s.channel = ret & 7;
    s.data_onoff = DATA_DELAY;
    s.cond_req = false;
  }
  if (ret == 0xf9) {  // the conductor's request: its command is due
    s.data_onoff = DATA_DELAY;
    s.cond_req = true;
    if (mpu.condbuf.type != T_NONE) {
      s.block_ack = true;
      MPU401_WriteCommand(0x331, mpu.condbuf.value[0], 1);
      if (s.command_byte) MPU401_WriteData(0x330, mpu.condbuf.value[1], 1);
    }
    mpu.condbuf.type = T_NONE;
  }
  if (ret >= 0xfc && ret <= 0xfe) {
    s.data_onoff = DATA_NONE;
    MPU401_EOIHandlerDispatch();
  }
  return ret;
}

constexpr IO_PortRange MPU401_PORTS[] = {
    {0x330, 1, IO_MB, MPU401_ReadData, MPU401_WriteData, "MPU-401 data"},
    {0x331, 1, IO_MB, MPU401_ReadStatus, MPU401_WriteCommand, "MPU-401 status/command"},
};

class MPU401 final : public Module_base {
public:
  explicit MPU401(Section* configuration) : Module_base(configuration) {
    auto* section = static_cast<Section_prop*>(configuration);
    const std::string type = section->Get_string("mpu401");
    if (!strcasecmp(type.c_str(), "none") || !strcasecmp(type.c_str(), "off") || !strcasecmp(type.c_str(), "false") ||
        !MIDI_Available())
      return;
    installed_ = true;
    ports_.Install(MPU401_PORTS);
    mpu = Mpu401{};
    ClrQueue();
    mpu.irq = MPU401_IRQ;
    mpu.mode = M_UART;
    mpu.intelligent = strcasecmp(type.c_str(), "uart") != 0;
    if (!mpu.intelligent) return;
    PIC_SetIRQMask(mpu.irq, false);
    PIC_DeActivateIRQ(mpu.irq);
    MPU401_Reset();
  }
  ~MPU401() override {
    if (!installed_) return;
    PIC_RemoveEvents(MPU401_Event);
    PIC_RemoveEvents(MPU401_EOIHandler);
    PIC_RemoveEvents(MPU401_ResetDone);
    if (mpu.intelligent) {
      PIC_DeActivateIRQ(mpu.irq);
      PIC_SetIRQMask(mpu.irq, true);
    }
  }

private:
  IO_PortSet ports_;
  bool installed_ = false;
};

std::unique_ptr<MPU401> mpu_module;

void MPU401_Destroy(Section*) { mpu_module.reset(); }

}  // namespace

void MPU401_Init(Section* section) {
  mpu_module.reset();
  mpu_module = std::make_unique<MPU401>(section);
  section->AddDestroyFunction(&MPU401_Destroy, true);
}
