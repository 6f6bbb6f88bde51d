// The 8254 programmable interval timer, input clock 1193182 Hz.
//
//   40h  counter 0 (read/write)  IRQ 0, the system tick
//   41h  counter 1 (read only)   free running; writes are not claimed
//   42h  counter 2 (read/write)  PC speaker, gated through port 61h
//   43h  control word (write)    counter select, latch, read-back
//
// The counters never tick: each keeps the emulated time its cycle started
// and its period, and a read computes the count from the full index. Only
// counter 0 schedules events, one per period. Counter 2 reports new counts
// and modes to the PC speaker. Departure: a BCD read of a count above 9999
// shows the count modulo 10000 (FFFFh reads as 5535h).
#include "machine/pit8254.h"

#include <cmath>
#include <iterator>
#include <memory>

#include "machine/inout.h"
#include "machine/pic.h"
#include "runtime/setup.h"
#include "sound/pcspeaker.h"

namespace {

constexpr double PIT_TICK_RATE_KHZ = 1193.182;            // ticks per ms
constexpr double PERIOD_OF_1_TICK = 0.000838095110385507;  // ms
constexpr double MAX_PERIOD_BIN = 54.92540115422459;       // 65536 ticks, ms
constexpr double MAX_PERIOD_BCD = 8.38095110385507;        // 10000 ticks, ms

struct PIT_Block {
  Bitu cntr;             // reload value: 1-65536 (binary) or 1-9999 (BCD)
  float delay;           // ms per cycle
  double start;          // full index at which the cycle or count started
  uint16_t read_latch;   // what the next count read returns
  uint16_t write_latch;  // count bytes collected from the guest
  uint8_t mode;          // 0-5
  uint8_t read_state;    // 1 LSB, 2 MSB, 3 LSB then MSB, 0 the MSB of that pair
  uint8_t write_state;   // same coding
  bool bcd;
  bool go_read_latch;      // latch the count on the next read
  bool new_mode;           // control word written, no count yet
  bool counterstatus_set;  // next read returns the status byte
  bool counting;           // mode 1: the gate triggered the count
  bool update_count;       // counter 0, mode 2: new count at the end of the cycle
};

PIT_Block pit[3];
bool gate2;
TIMER_Counter2Listener counter2_listener = PCSPEAKER_SetCounter;
uint8_t latched_timerstatus;
bool latched_timerstatus_locked;  // one status latch at a time

float period_of(Bitu cntr) { return 1000.0f / (1193182.0f / float(cntr)); }

// Truncation toward zero into 16 bits, defined for any elapsed time.
uint16_t trunc16(double value) {
  if (!(value > -9.0e18 && value < 9.0e18)) return 0;
  return uint16_t(int64_t(value));
}

uint16_t bin_to_bcd(uint16_t val) {
  val %= 10000;
  return uint16_t(val % 10 | (val / 10 % 10) << 4 | (val / 100 % 10) << 8 | (val / 1000) << 12);
}

uint16_t bcd_to_bin(uint16_t val) {
  return uint16_t((val & 0xf) + ((val >> 4) & 0xf) * 10 + ((val >> 8) & 0xf) * 100 + ((val >> 12) & 0xf) * 1000);
}

bool counter_output(Bitu counter) {
  const PIT_Block& p = pit[counter];
  const double index = PIC_FullIndex() - p.start;
  switch (p.mode) {
  case 0:
    if (p.new_mode) return false;
    return index > p.delay;
  case 2:
    if (p.new_mode) return true;
    return std::fmod(index, double(p.delay)) > 0;
  case 3:
    if (p.new_mode) return true;
    return 2 * std::fmod(index, double(p.delay)) < p.delay;
  default:
    return true;
  }
}

void status_latch(Bitu counter) {
  if (latched_timerstatus_locked) return;
  PIT_Block& p = pit[counter];
  uint8_t status = uint8_t((p.bcd ? 1 : 0) | p.mode << 1);
  if (p.read_state == 0 || p.read_state == 3)
    status |= 0x30;
  else if (p.read_state == 1)
    status |= 0x10;
  else
    status |= 0x20;
  if (p.new_mode) status |= 0x40;
  if (counter_output(counter)) status |= 0x80;
  latched_timerstatus = status;
  latched_timerstatus_locked = true;
  p.counterstatus_set = true;
}

void counter_latch(Bitu counter) {
  PIT_Block& p = pit[counter];
  p.go_read_latch = false;
  // Counter 2 stands still while its gate is off (mode 1 counts once triggered).
  if (counter == 2 && !gate2 && p.mode != 1) return;

  const double index = PIC_FullIndex() - p.start;
  if (p.new_mode) {
    p.read_latch = uint16_t(p.read_latch - trunc16(index / PERIOD_OF_1_TICK));
    return;
  }
  switch (p.mode) {
  case 0:
  case 4:
    if (index <= p.delay) {
      p.read_latch = trunc16(double(p.cntr) - index * PIT_TICK_RATE_KHZ);
    } else {  // past the terminal count the counter wraps and goes on
      const double after = index - p.delay;
      if (p.bcd)
        p.read_latch = trunc16(9999 - std::fmod(after, MAX_PERIOD_BCD) * PIT_TICK_RATE_KHZ);
      else
        p.read_latch = trunc16(65535 - std::fmod(after, MAX_PERIOD_BIN) * PIT_TICK_RATE_KHZ);
    }
    break;
  case 1:
    if (!p.counting) break;
    if (index > p.delay)
      p.read_latch = 0xffff;
    else
      p.read_latch = trunc16(double(p.cntr) - index * PIT_TICK_RATE_KHZ);
    break;
  case 2: {
    const double in_cycle = std::fmod(index, double(p.delay));
    p.read_latch = trunc16(double(p.cntr) - (in_cycle / p.delay) * double(p.cntr));
    break;
  }
  case 3: {  // counts down by two, twice per period
    double in_half = 2 * std::fmod(index, double(p.delay));
    if (in_half > p.delay) in_half -= p.delay;
    p.read_latch = uint16_t(trunc16(double(p.cntr) - (in_half / p.delay) * double(p.cntr)) & 0xfffe);
    break;
  }
  default:
    p.read_latch = 0xffff;
    break;
  }
}

void PIT0_Event(Bitu /*val*/) {
  PIC_ActivateIRQ(0);
  PIT_Block& p = pit[0];
  if (p.mode == 0) return;  // one interrupt per count
  p.start += p.delay;
  if (p.update_count) {
    p.delay = period_of(p.cntr);
    p.update_count = false;
  }
  PIC_AddEvent(PIT0_Event, p.delay, 0, "PIT counter 0");
}

void write_latch(Bitu port, Bitu val, Bitu /*iolen*/) {
  const Bitu counter = port - 0x40;
  PIT_Block& p = pit[counter];
  if (p.bcd) p.write_latch = bin_to_bcd(p.write_latch);
  switch (p.write_state) {
  case 0:
    p.write_latch = uint16_t(p.write_latch | (val & 0xff) << 8);
    p.write_state = 3;
    break;
  case 3:
    p.write_latch = uint16_t(val & 0xff);
    p.write_state = 0;
    break;
  case 1:
    p.write_latch = uint16_t(val & 0xff);
    break;
  case 2:
    p.write_latch = uint16_t((val & 0xff) << 8);
    break;
  }
  if (p.bcd) p.write_latch = bcd_to_bin(p.write_latch);
  if (p.write_state == 0) return;  // waiting for the high byte

  if (p.write_latch == 0)
    p.cntr = p.bcd ? 9999 : 0x10000;
  else
    p.cntr = p.write_latch;

  // A mode 2 reload waits for the end of the running cycle.
  if (counter == 0 && p.mode == 2 && !p.new_mode) {
    p.update_count = true;
    return;
  }
  p.start = PIC_FullIndex();
  p.delay = period_of(p.cntr);
  if (counter == 0) {
    if (p.new_mode || p.mode == 0) {
      if (p.mode == 0) PIC_RemoveEvents(PIT0_Event);
      PIC_AddEvent(PIT0_Event, p.delay, 0, "PIT counter 0");
    }
  } else if (counter == 2) {
    counter2_listener(p.cntr, p.mode);
  }
  p.new_mode = false;
}

Bitu read_latch(Bitu port, Bitu /*iolen*/) {
  const Bitu counter = port - 0x40;
  PIT_Block& p = pit[counter];
  if (p.counterstatus_set) {
    p.counterstatus_set = false;
    latched_timerstatus_locked = false;
    return latched_timerstatus;
  }
  if (p.go_read_latch) counter_latch(counter);
  const uint16_t shown = p.bcd ? bin_to_bcd(p.read_latch) : p.read_latch;
  Bitu ret = 0;
  switch (p.read_state) {
  case 0:
    ret = shown >> 8;
    p.read_state = 3;
    p.go_read_latch = true;
    break;
  case 3:
    ret = shown & 0xff;
    p.read_state = 0;
    break;
  case 1:
    ret = shown & 0xff;
    p.go_read_latch = true;
    break;
  case 2:
    ret = shown >> 8;
    p.go_read_latch = true;
    break;
  }
  return ret;
}

void write_p43(Bitu /*port*/, Bitu val, Bitu /*iolen*/) {
  const Bitu latch = (val >> 6) & 3;
  if (latch == 3) {  // read-back
    if (!(val & 0x20)) {
      if (val & 2) counter_latch(0);
      if (val & 4) counter_latch(1);
      if (val & 8) counter_latch(2);
    }
    if (!(val & 0x10)) {  // status of the first selected counter only
      if (val & 2)
        status_latch(0);
      else if (val & 4)
        status_latch(1);
      else if (val & 8)
        status_latch(2);
    }
    return;
  }
  PIT_Block& p = pit[latch];
  if (!(val & 0x30)) {  // counter latch command
    counter_latch(latch);
    return;
  }
  const bool old_output = counter_output(0);
  counter_latch(latch);
  p.bcd = (val & 1) != 0;
  if (p.bcd && p.cntr > 9999) p.cntr = 9999;
  if (p.counterstatus_set) {
    p.counterstatus_set = false;
    latched_timerstatus_locked = false;
  }
  p.start = PIC_FullIndex();
  p.go_read_latch = true;
  p.update_count = false;
  p.counting = false;
  p.read_state = p.write_state = uint8_t((val >> 4) & 3);
  uint8_t mode = uint8_t((val >> 1) & 7);
  if (mode > 5) mode -= 4;  // 6 and 7 are modes 2 and 3
  p.mode = mode;

  if (latch == 0) {
    PIC_RemoveEvents(PIT0_Event);
    if (mode != 0 && !old_output)
      PIC_ActivateIRQ(0);
    else
      PIC_DeActivateIRQ(0);
  } else if (latch == 2) {
    counter2_listener(0, 3);
  }
  p.new_mode = true;
}

// Counter 1 (the refresh timer) cannot be written; the mode register not read.
constexpr IO_PortRange pit_ports[] = {
    {0x40, 1, IO_MB, read_latch, write_latch, "PIT counter 0"},
    {0x41, 1, IO_MB, read_latch, nullptr, "PIT counter 1"},
    {0x42, 1, IO_MB, read_latch, write_latch, "PIT counter 2"},
    {0x43, 1, IO_MB, nullptr, write_p43, "PIT mode/command"},
};

class TIMER final : public Module_base {
public:
  explicit TIMER(Section* configuration) : Module_base(configuration) {
    ports.Install(pit_ports);

    pit[0] = PIT_Block{};
    pit[0].cntr = 0x10000;
    pit[0].mode = 3;
    pit[0].read_state = 3;
    pit[0].write_state = 3;

    pit[1] = PIT_Block{};
    pit[1].cntr = 18;
    pit[1].mode = 2;
    pit[1].read_state = 1;
    pit[1].write_state = 3;

    pit[2] = PIT_Block{};
    pit[2].cntr = 1320;
    pit[2].read_latch = 1320;
    pit[2].mode = 3;
    pit[2].read_state = 3;
    pit[2].write_state = 3;

    for (PIT_Block& p : pit) {
      p.delay = period_of(p.cntr);
      p.go_read_latch = true;
    }
    gate2 = false;
    latched_timerstatus_locked = false;
    PIC_AddEvent(PIT0_Event, pit[0].delay, 0, "PIT counter 0");
  }
  ~TIMER() override { PIC_RemoveEvents(PIT0_Event); }

private:
  IO_PortSet ports;
};

std::unique_ptr<TIMER> timer_module;

}  // namespace

void TIMER_SetCounter2Listener(TIMER_Counter2Listener listener) {
  counter2_listener = listener ? listener : PCSPEAKER_SetCounter;
}

void TIMER_SetGate2(bool in) {
  if (gate2 == in) return;
  PIT_Block& p = pit[2];
  switch (p.mode) {
  case 0:
    if (in) {
      p.start = PIC_FullIndex();
    } else {  // the count stops where it is
      counter_latch(2);
      p.cntr = p.read_latch;
    }
    break;
  case 1:
    if (in) {
      p.counting = true;
      p.start = PIC_FullIndex();
    }
    break;
  case 2:
  case 3:
    if (in)
      p.start = PIC_FullIndex();
    else
      counter_latch(2);
    break;
  default:
    break;
  }
  gate2 = in;  // after the latch, which must see the old gate
}

bool TIMER_GetOutput2() { return counter_output(2); }

void TIMER_Init(Section* section) {
  timer_module.reset();
  timer_module = std::make_unique<TIMER>(section);
  section->AddDestroyFunction(&TIMER_Destroy);
}

void TIMER_Destroy(Section* /*section*/) { timer_module.reset(); }
