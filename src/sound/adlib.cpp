// The OPL module: address and data decoding for OPL2, dual OPL2 (two OPL2
// chips mapped onto the two banks of one OPL3 back end, chip 0 on the left,
// chip 1 on the right), OPL3 and OPL3 Gold (with its control chip), the
// timers, the register cache, the raw OPL capture and the idle switch-off
// of the "FM" channel.
#include "sound/adlib.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <string>

#include "cpu/cycles.h"
#include "machine/pic.h"
#include "runtime/host.h"
#include "sound/adlib_backends.h"

namespace Adlib {

namespace {

std::unique_ptr<Module> module;

constexpr uint32_t IDLE_MS = 30000;  // quiet time before the channel switches off

// The ports, byte wide. At 388h whatever the mode:
constexpr IO_PortRange ADLIB_PORTS[] = {
    {0x388, 4, IO_MB, OPL_Read, OPL_Write, "FM address, data and status (AdLib)"},
};
// At the card's base; in OPL2 mode only the AdLib mirror at base+8/9.
constexpr IO_PortRange CARD_PORTS[] = {
    {0x0, 4, IO_MB, OPL_Read, OPL_Write, "FM address, data and status"},
    {0x8, 1, IO_MB, OPL_Read, OPL_Write, "FM address and status (AdLib mirror)"},
    {0x9, 1, IO_MB, nullptr, OPL_Write, "FM data (AdLib mirror)"},
};

}  // namespace

Module* CurrentModule() { return module.get(); }

// ------------------------------------------------------------------ timers

void Timer::Update(double now) {
  if (!enabled || now < trigger) return;
  const double remainder = std::fmod(now - trigger, counter_interval);
  start = now - remainder;
  trigger = start + counter_interval;
  if (!masked) overflow = true;
}

void Timer::SetCounter(uint8_t val, double now) {
  Update(now);
  counter = val;
  counter_interval = (256 - val) * clock_interval;
}

void Timer::Start(double now) {
  if (enabled) return;
  enabled = true;
  overflow = false;
  start = now - std::fmod(now, clock_interval);
  trigger = start + counter_interval;
}

void Timer::SetMask(bool set) {
  masked = set;
  if (masked) overflow = false;
}

bool Chip::Write(uint32_t reg, uint8_t val, double now) {
  switch (reg) {
  case 0x02:
    timer[0].SetCounter(val, now);
    return true;
  case 0x03:
    timer[1].SetCounter(val, now);
    return true;
  case 0x04:
    if (val & 0x80) {
      // IRQ reset: the flags only.
      timer[0].overflow = false;
      timer[1].overflow = false;
      return true;
    }
    if (val & 0x01)
      timer[0].Start(now);
    else
      timer[0].Stop();
    if (val & 0x02)
      timer[1].Start(now);
    else
      timer[1].Stop();
    timer[0].SetMask(val & 0x40);
    timer[1].SetMask(val & 0x20);
    return true;
  default: return false;
  }
}

uint8_t Chip::Read(double now) {
  timer[0].Update(now);
  timer[1].Update(now);
  uint8_t ret = 0;
  if (timer[0].overflow) ret |= 0x40 | 0x80;
  if (timer[1].overflow) ret |= 0x20 | 0x80;
  return ret;
}

// ------------------------------------------------------------------ module

Module::Module(Section* configuration, OPL_Mode oplmode) : Module_base(configuration) {
  auto* section = static_cast<Section_prop*>(configuration);
  const Bitu base = Bitu(section->Get_hex("sbbase"));
  Bitu rate = Bitu(std::max(section->Get_int("oplrate"), 8000));
  const std::string oplemu = section->Get_string("oplemu");
  ctrl_.mixer = section->Get_bool("sbmixer");

  chan_ = mixer_object_.Install(OPL_CallBack, rate, "FM");
  chan_->SetScale(1.5f);

  Mode m = Mode::OPL2;
  switch (oplmode) {
  case OPL_dualopl2: m = Mode::DUAL_OPL2; break;
  case OPL_opl3: m = Mode::OPL3; break;
  case OPL_opl3gold: m = Mode::OPL3_GOLD; break;
  default: m = Mode::OPL2; break;
  }
  handler_ = MakeHandler(oplemu, m);
  handler_->Init(rate);
  Init(m);

  adlib_ports_.Install(ADLIB_PORTS);
  card_ports_.Install(mode_ == Mode::OPL2 ? std::span(CARD_PORTS).subspan(1) : std::span(CARD_PORTS), base);

  // Once per run: the mapper keeps every registration, and a module built
  // again (a changed setting) must not add the key a second time.
  static bool hot_key_added = false;
  if (!hot_key_added) {
    MAPPER_AddHandler(OPL_SaveRawEvent, MK_f7, 3, "caprawopl", "Cap OPL");
    hot_key_added = true;
  }
}

Module::~Module() = default;

void Module::Init(Mode m) {
  mode_ = m;
  std::fill(std::begin(cache_), std::end(cache_), 0);
  if (mode_ == Mode::DUAL_OPL2) {
    // Both banks of the back end play: one OPL2 chip each.
    handler_->WriteReg(0x105, 1);
    CacheWrite(0x105, 1);
  }
}

void Module::CacheWrite(uint32_t reg, uint8_t val) {
  if (capture_) capture_->DoWrite(reg, val);
  cache_[reg & 0x1ff] = val;
}

void Module::ToggleCapture() {
  if (capture_) {
    capture_.reset();
    GFX_ShowMsg("Stopped Raw OPL capturing.");
    return;
  }
  GFX_ShowMsg("Preparing to capture Raw OPL, will start with first note played.");
  capture_ = std::make_unique<Capture>(cache_);
}

void Module::DualWrite(uint8_t index, uint8_t reg, uint8_t val) {
  // The OPL3 mode bit is not the chips' to change.
  if (reg == 0x05) return;
  // OPL2 chips have four waveforms.
  if (reg >= 0xe0) val &= 3;
  if (chip[index].Write(reg, val, PIC_FullIndex())) return;
  const uint32_t full = reg + (index ? 0x100u : 0u);
  // Chip 0 to outputs A and C (left), chip 1 to B and D (right).
  if (reg >= 0xc0 && reg <= 0xc8) val = uint8_t((val & 0x0f) | (index ? 0xa0 : 0x50));
  handler_->WriteReg(full, val);
  CacheWrite(full, val);
}

void Module::CtrlWrite(uint8_t val) {
  switch (ctrl_.index) {
  case 0x09: ctrl_.lvol = val; break;
  case 0x0a: ctrl_.rvol = val; break;
  default: return;
  }
  if (ctrl_.mixer) chan_->SetVolume(float(ctrl_.lvol & 0x1f) / 31.0f, float(ctrl_.rvol & 0x1f) / 31.0f);
}

Bitu Module::CtrlRead() {
  switch (ctrl_.index) {
  case 0x00: return 0x70;  // board options: 16-bit ISA, surround module absent
  case 0x09: return ctrl_.lvol;
  case 0x0a: return ctrl_.rvol;
  case 0x15: return 0x71;  // the control chip's I/O address
  default: return 0xff;
  }
}

void Module::PortWrite(Bitu port, Bitu val, Bitu) {
  last_used_ = uint32_t(PIC_Ticks);
  if (!chan_->enabled) chan_->Enable(true);
  const auto v = uint8_t(val);
  if (port & 1) {
    switch (mode_) {
    case Mode::OPL3_GOLD:
      if (port == 0x38b && ctrl_.active) {
        CtrlWrite(v);
        break;
      }
      [[fallthrough]];
    case Mode::OPL2:
    case Mode::OPL3:
      if (!chip[0].Write(reg_normal_, v, PIC_FullIndex())) {
        handler_->WriteReg(reg_normal_, v);
        CacheWrite(reg_normal_, v);
      }
      break;
    case Mode::DUAL_OPL2:
      // 389h and base+9 write both chips.
      if (port & 8) {
        DualWrite(0, reg_dual_[0], v);
        DualWrite(1, reg_dual_[1], v);
      } else {
        const unsigned index = (port >> 1) & 1;
        DualWrite(uint8_t(index), reg_dual_[index], v);
      }
      break;
    }
    return;
  }
  switch (mode_) {
  case Mode::OPL2: reg_normal_ = handler_->WriteAddr(uint32_t(port), v) & 0xff; break;
  case Mode::OPL3_GOLD:
    if (port == 0x38a) {
      if (v == 0xfe) {
        ctrl_.active = false;
        break;
      }
      if (v == 0xff) {
        ctrl_.active = true;
        break;
      }
      if (ctrl_.active) {
        ctrl_.index = v;
        break;
      }
    }
    [[fallthrough]];
  case Mode::OPL3: reg_normal_ = handler_->WriteAddr(uint32_t(port), v) & 0x1ff; break;
  case Mode::DUAL_OPL2:
    // 388h and base+8 select on both chips; the back end is not told.
    if (port & 8) {
      reg_dual_[0] = v;
      reg_dual_[1] = v;
    } else {
      reg_dual_[(port >> 1) & 1] = v;
    }
    break;
  }
}

Bitu Module::PortRead(Bitu port, Bitu) {
  // A status read takes time on the bus.
  int32_t delay = CPU_CycleMax / 2048;
  if (CPU_Cycles < delay) delay = CPU_Cycles;
  CPU_Cycles -= delay;
  CPU_IODelayRemoved += delay;

  const double now = PIC_FullIndex();
  switch (mode_) {
  case Mode::OPL2:
    if (port & 3) return 0xff;
    // Bits 1 and 2 are always set on the OPL2.
    return chip[0].Read(now) | 0x06;
  case Mode::OPL3_GOLD:
    if (ctrl_.active) {
      if (port == 0x38a) return 0x00;
      if (port == 0x38b) return CtrlRead();
    }
    [[fallthrough]];
  case Mode::OPL3:
    if (port & 3) return 0xff;
    return chip[0].Read(now);
  case Mode::DUAL_OPL2:
    if (port & 1) return 0xff;
    return chip[(port >> 1) & 1].Read(now) | 0x06;
  }
  return 0xff;
}

void Module::Generate(Bitu samples) {
  handler_->Generate(chan_, samples);
  if (capture_) capture_->Tick();
  if (uint32_t(PIC_Ticks) - last_used_ <= IDLE_MS) return;
  bool note_on = false;
  for (uint32_t i = 0xb0; i < 0xb9; i++) {
    if ((cache_[i] & 0x20) || (cache_[i + 0x100] & 0x20)) {
      note_on = true;
      break;
    }
  }
  if (note_on)
    last_used_ = uint32_t(PIC_Ticks);
  else
    chan_->Enable(false);
}

}  // namespace Adlib

void OPL_Write(Bitu port, Bitu val, Bitu iolen) { Adlib::module->PortWrite(port, val, iolen); }
Bitu OPL_Read(Bitu port, Bitu iolen) { return Adlib::module->PortRead(port, iolen); }
void OPL_CallBack(Bitu len) { Adlib::module->Generate(len); }
void OPL_SaveRawEvent(bool pressed) {
  if (pressed && Adlib::module) Adlib::module->ToggleCapture();
}

void OPL_Init(Section* sec, OPL_Mode mode) {
  Adlib::module.reset();
  Adlib::module = std::make_unique<Adlib::Module>(sec, mode);
}

void OPL_ShutDown(Section*) { Adlib::module.reset(); }
