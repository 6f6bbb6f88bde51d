// The OPL FM module: the AdLib ports, the chips' timers, the register cache
// and the emulator back ends behind Adlib::Handler. The Sound Blaster module
// builds it with the OPL mode it chose.
//
// Ports (byte wide; base is "sbbase"):
//   388h/389h    address / data (status on read), chip 0; both chips in
//                dual OPL2 mode
//   38Ah/38Bh    second bank (OPL3), chip 1 (dual OPL2), the control chip
//                (OPL3 Gold)
//   base+0..3    the same as 388h-38Bh, except in OPL2 mode
//   base+8/9     as 388h/389h (base+9 is not read)
//
// The timers never tick: each keeps its start and next overflow time, and
// a status read or a timer write brings it up to the emulated time.
//
// The raw OPL capture (the "caprawopl" hot key, adlib_capture.h) sees
// every write that reaches the register cache.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/inout.h"
#include "runtime/setup.h"
#include "runtime/types.h"
#include "sound/adlib_capture.h"
#include "sound/mixer.h"
#include "sound/sblaster.h"

class Section;

namespace Adlib {

// One OPL emulator back end.
class Handler {
public:
  // The register number (0-1FFh) an address write selects.
  virtual uint32_t WriteAddr(uint32_t port, uint8_t val) = 0;
  virtual void WriteReg(uint32_t addr, uint8_t val) = 0;
  // Produces `samples` output samples into the channel (or fewer: the mixer
  // asks again for the rest).
  virtual void Generate(MixerChannel* chan, Bitu samples) = 0;
  // Prepares the emulator for the output rate; called once, before any write.
  virtual void Init(Bitu rate) = 0;
  virtual ~Handler() = default;
};

// The hardware arrangement behind the ports.
enum class Mode : uint8_t { OPL2 = 0, DUAL_OPL2 = 1, OPL3 = 2, OPL3_GOLD = 3 };

// One of a chip's two timers; times in emulated milliseconds.
struct Timer {
  double start = 0;    // last counter start or overflow
  double trigger = 0;  // next overflow
  double clock_interval;
  double counter_interval;  // (256 - counter) * clock_interval
  uint8_t counter = 0;
  bool enabled = false;
  bool overflow = false;
  bool masked = false;

  explicit Timer(double clock) : clock_interval(clock), counter_interval(256 * clock) {}
  // Overflows up to `now`: the flag (unless masked) and the next trigger.
  void Update(double now);
  void SetCounter(uint8_t val, double now);
  // Starts on the next clock boundary when not running.
  void Start(double now);
  void Stop() { enabled = false; }
  void SetMask(bool set);
};

// The timer pair of one chip: registers 02h-04h and the status byte.
class Chip {
public:
  Timer timer[2] = {Timer(0.08), Timer(0.32)};
  // False when the register is no timer register (the back end takes it).
  bool Write(uint32_t reg, uint8_t val, double now);
  // Status: 80h when a timer overflowed, 40h timer 1, 20h timer 2.
  uint8_t Read(double now);
};

class Module final : public Module_base {
public:
  explicit Module(Section* configuration, OPL_Mode oplmode);
  ~Module() override;

  void Init(Mode m);
  void PortWrite(Bitu port, Bitu val, Bitu iolen);
  Bitu PortRead(Bitu port, Bitu iolen);
  // Every register write that reaches the back end lands in the cache.
  void CacheWrite(uint32_t reg, uint8_t val);
  // Dual OPL2: a write to one chip, mapped onto one OPL3 bank.
  void DualWrite(uint8_t index, uint8_t reg, uint8_t val);
  // The OPL3 Gold control chip.
  void CtrlWrite(uint8_t val);
  Bitu CtrlRead();
  // The mixer's request: samples from the back end, then the idle check.
  void Generate(Bitu samples);

  Mode mode() const { return mode_; }
  uint8_t CachedRegister(uint32_t reg) const { return cache_[reg & 0x1ff]; }
  MixerChannel* channel() const { return chan_; }
  // The raw OPL capture hot key: arms a capture, or ends the one there is.
  void ToggleCapture();
  bool capturing() const { return capture_ != nullptr; }
  Chip chip[2];

private:
  IO_PortSet adlib_ports_;  // 388h-38Bh
  IO_PortSet card_ports_;   // at the card's base
  MixerObject mixer_object_;
  MixerChannel* chan_ = nullptr;
  Mode mode_ = Mode::OPL2;
  // The selected register: one number, or one per chip in dual OPL2 mode.
  uint32_t reg_normal_ = 0;
  uint8_t reg_dual_[2] = {0, 0};
  struct {
    bool active = false;
    uint8_t index = 0;
    uint8_t lvol = 0xff;
    uint8_t rvol = 0xff;
    bool mixer = false;
  } ctrl_;
  uint32_t last_used_ = 0;  // PIC_Ticks of the last port write
  std::unique_ptr<Handler> handler_;
  uint8_t cache_[512] = {};
  std::unique_ptr<Capture> capture_;  // none until the hot key
};

// The one module, or null.
Module* CurrentModule();

}  // namespace Adlib

// Creates the module on the "sblaster" section for the given mode, and
// deletes it.
void OPL_Init(Section* sec, OPL_Mode mode);
void OPL_ShutDown(Section* sec);
// The port handlers and the mixer handler.
void OPL_Write(Bitu port, Bitu val, Bitu iolen);
Bitu OPL_Read(Bitu port, Bitu iolen);
void OPL_CallBack(Bitu len);
// The raw OPL capture hot key ("caprawopl"); acts on presses.
void OPL_SaveRawEvent(bool pressed);
