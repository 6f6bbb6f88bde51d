// The MC146818-style real-time clock and its 64 bytes of CMOS RAM.
//
//   70h  write: register select (bit 7, the NMI mask, is ignored)
//   71h  read/write: the selected register
//
// Registers: 00h-09h time, alarm and date, 0Ah-0Dh status A-D, 10h floppy
// types, 12h and 19h-2Ch hard-disk types and geometry, 15h-18h and
// 30h-31h memory sizes, 32h century. Time and date are not kept: each read
// takes the host's local time (through a replaceable source), always in
// 24-hour form. The periodic interrupt (IRQ 8) runs on emulated time and is
// raised again only after register 0Ch was read. There is no alarm
// interrupt, no update cycle and no checksum.
#include "machine/cmos.h"

#include <cmath>
#include <memory>

#include "bios/bios_disk.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/setup.h"

namespace {

struct {
  uint8_t regs[0x40];
  bool bcd;
  uint8_t reg;  // selected through port 70h
  struct {
    bool enabled;
    uint8_t div;  // rate; 0-2 run as 7-9
    float delay;  // ms between periodic interrupts
    bool acknowledged;
  } timer;
  struct {
    double timer;  // last periodic flag reported with the interrupt off
    double ended;  // last update-ended flag
  } last;
} cmos;

bool host_local_time(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  return localtime_r(&now, &out) != nullptr;
}

CMOS_TimeSource time_source = host_local_time;

void cmos_timerevent(Bitu /*val*/) {
  if (cmos.timer.acknowledged) {
    cmos.timer.acknowledged = false;
    PIC_ActivateIRQ(8);
  }
  if (cmos.timer.enabled) {
    PIC_AddEvent(cmos_timerevent, cmos.timer.delay, 0, "CMOS periodic interrupt");
    cmos.regs[0xc] = 0xc0;  // interrupt request, periodic flag
  }
}

void cmos_checktimer() {
  PIC_RemoveEvents(cmos_timerevent);
  if (cmos.timer.div <= 2) cmos.timer.div += 7;  // rates 0-2 would stop the clock
  cmos.timer.delay = 1000.0f / (32768.0f / float(1 << (cmos.timer.div - 1)));
  if (!cmos.timer.enabled) return;
  // Interrupts fall on whole multiples of the period.
  const double remainder = std::fmod(PIC_FullIndex(), double(cmos.timer.delay));
  PIC_AddEvent(cmos_timerevent, float(double(cmos.timer.delay) - remainder), 0, "CMOS periodic interrupt");
}

void cmos_selreg(Bitu /*port*/, Bitu val, Bitu /*iolen*/) { cmos.reg = uint8_t(val & 0x3f); }

void cmos_writereg(Bitu /*port*/, Bitu val, Bitu /*iolen*/) {
  switch (cmos.reg) {
  case 0x00: case 0x02: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09: case 0x32:
    return;  // time, date and century come from the host clock
  case 0x01: case 0x03: case 0x05:  // alarm: stored, never fires
    cmos.regs[cmos.reg] = uint8_t(val);
    return;
  case 0x0a:  // status A: bit 7 (update in progress) is read-only
    cmos.regs[0x0a] = uint8_t(val & 0x7f);
    cmos.timer.div = uint8_t(val & 0x0f);
    cmos_checktimer();
    return;
  case 0x0b:  // status B: bit 7 (halt updates) is dropped
    cmos.bcd = !(val & 0x04);
    cmos.regs[0x0b] = uint8_t(val & 0x7f);
    cmos.timer.enabled = (val & 0x40) != 0;
    cmos_checktimer();
    return;
  case 0x0d:  // status D: only the valid-RAM bit
    cmos.regs[0x0d] = uint8_t(val & 0x80);
    return;
  default:
    cmos.regs[cmos.reg] = uint8_t(val & 0x7f);
    return;
  }
}

uint8_t clock_value(int value) {
  const unsigned v = unsigned(value);
  return cmos.bcd ? uint8_t((v / 10) << 4 | v % 10) : uint8_t(v);
}

// Registers 1Bh-23h (drive 80h) and 24h-2Ch (drive 81h).
uint8_t hard_disk_register(const imageDisk* disk, Bitu offset) {
  if (!disk) return 0;
  uint32_t heads, cylinders, sectors, sector_size;
  disk->Get_Geometry(&heads, &cylinders, &sectors, &sector_size);
  switch (offset) {
  case 0: case 6: return uint8_t(cylinders);       // cylinders; landing zone
  case 1: case 7: return uint8_t(cylinders >> 8);
  case 2: return uint8_t(heads);
  case 3: case 4: return 0xff;                     // no write precompensation
  case 5: return heads > 8 ? 0xc8 : 0xc0;          // control byte
  case 8: return uint8_t(sectors);
  default: return 0;
  }
}

Bitu cmos_readreg(Bitu /*port*/, Bitu /*iolen*/) {
  std::tm now{};
  switch (cmos.reg) {
  case 0x00: case 0x02: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09: case 0x32:
    if (!time_source(now)) now = std::tm{};
    break;
  default:
    break;
  }
  switch (cmos.reg) {
  case 0x00: return clock_value(now.tm_sec);
  case 0x02: return clock_value(now.tm_min);
  case 0x04: return clock_value(now.tm_hour);  // 24-hour whatever 0Bh bit 1 says
  case 0x06: return clock_value(now.tm_wday + 1);
  case 0x07: return clock_value(now.tm_mday);
  case 0x08: return clock_value(now.tm_mon + 1);
  case 0x09: return clock_value((now.tm_year + 1900) % 100);
  case 0x32: return clock_value((now.tm_year + 1900) / 100);
  case 0x0a:  // update in progress at the start of each emulated millisecond
    if (PIC_TickIndex() < 0.002f) return cmos.regs[0x0a] | 0x80;
    return cmos.regs[0x0a] & 0x7f;
  case 0x0c: {
    cmos.timer.acknowledged = true;
    if (cmos.timer.enabled) {
      const uint8_t val = cmos.regs[0x0c];
      cmos.regs[0x0c] = 0;
      return val;
    }
    // With the interrupt off the flags come from emulated time.
    const double index = PIC_FullIndex();
    uint8_t val = 0;
    if (index >= cmos.last.timer + cmos.timer.delay) {
      cmos.last.timer = index;
      val |= 0x40;
    }
    if (index >= cmos.last.ended + 1000.0) {
      cmos.last.ended = index;
      val |= 0x10;
    }
    return val;
  }
  case 0x10: {
    uint8_t types = 0;
    if (imageDiskList[0]) types |= uint8_t(imageDiskList[0]->GetBiosType() << 4);
    if (imageDiskList[1]) types |= imageDiskList[1]->GetBiosType() & 0x0f;
    return types;
  }
  case 0x12:
    return (imageDiskList[2] ? 0xf0 : 0) | (imageDiskList[3] ? 0x0f : 0);
  case 0x19:
    return imageDiskList[2] ? 0x2f : 0;  // type 47: user defined
  case 0x1a:
    return imageDiskList[3] ? 0x2f : 0;
  case 0x1b: case 0x1c: case 0x1d: case 0x1e: case 0x1f: case 0x20: case 0x21: case 0x22: case 0x23:
    return hard_disk_register(imageDiskList[2], cmos.reg - 0x1b);
  case 0x24: case 0x25: case 0x26: case 0x27: case 0x28: case 0x29: case 0x2a: case 0x2b: case 0x2c:
    return hard_disk_register(imageDiskList[3], cmos.reg - 0x24);
  case 0x39: case 0x3a:
    return 0;
  default:
    return cmos.regs[cmos.reg];
  }
}

void write_register(uint8_t reg, uint8_t val) {
  cmos.reg = reg;
  cmos_writereg(0x71, val, 1);
}

// The index port is write-only.
constexpr IO_PortRange cmos_ports[] = {
    {0x70, 1, IO_MB, nullptr, cmos_selreg, "CMOS index"},
    {0x71, 1, IO_MB, cmos_readreg, cmos_writereg, "CMOS data"},
};

class CMOS final : public Module_base {
public:
  explicit CMOS(Section* configuration) : Module_base(configuration) {
    ports.Install(cmos_ports);
    cmos.timer.enabled = false;
    cmos.timer.acknowledged = true;
    // The flags of register 0Ch count from here (0 at power-on).
    cmos.last.timer = cmos.last.ended = PIC_FullIndex();
    write_register(0x0a, 0x26);  // 1024 Hz
    write_register(0x0b, 0x02);  // 24-hour, BCD, no interrupts
    write_register(0x0d, 0x80);  // RAM valid
    cmos.regs[0x15] = 0x80;      // 640 KB base memory
    cmos.regs[0x16] = 0x02;
    const Bitu total_kb = MEM_TotalPages() * 4;
    const Bitu extended_kb = total_kb > 1024 ? total_kb - 1024 : 0;
    cmos.regs[0x17] = cmos.regs[0x30] = uint8_t(extended_kb);
    cmos.regs[0x18] = cmos.regs[0x31] = uint8_t(extended_kb >> 8);
  }

private:
  IO_PortSet ports;
};

std::unique_ptr<CMOS> cmos_module;

}  // namespace

void CMOS_SetRegister(Bitu regNr, uint8_t val) { cmos.regs[regNr & 0x3f] = val; }

void CMOS_SetTimeSource(CMOS_TimeSource source) { time_source = source ? source : host_local_time; }

// The destroy function is registered as re-run on a change of the "vorlen"
// section, and CMOS_Init must be registered the same way, so a rebuild
// brings ports 70h/71h back; the registers outlive the module.
void CMOS_Init(Section* section) {
  cmos_module.reset();
  cmos_module = std::make_unique<CMOS>(section);
  section->AddDestroyFunction(&CMOS_Destroy, true);
}

void CMOS_Destroy(Section* /*section*/) { cmos_module.reset(); }
