// Two cascaded 8259A programmable interrupt controllers.
//
//   master  ports 20h (command) / 21h (data), lines 0-7,  vector base 08h
//   slave   ports A0h (command) / A1h (data), lines 8-15, vector base 70h,
//           wired to master line 2
//
// Supported: edge triggering, 8086 mode, interval 8, fixed priority, normal
// or automatic EOI, special mask mode, ISR/IRR reads. Other programming
// (level triggering, poll, rotation, 8080 mode) ends the emulation. No
// interrupt acknowledge cycle: PIC_runIRQs starts the interrupt on the CPU
// between slices. Lines outside 0-15 are ignored.
//
// Line 2 as the devices see it: on the AT-class machines (EGA, VGA) the
// bus line 2 is wired to slave line 9, the master's line 2 being the
// cascade; a device set to IRQ 2 raises 9 (the BIOS hands IRQ 9 on to
// INT 0Ah). On the XT-class machines line 2 is a line of its own, which
// the master starts as INT 0Ah when the slave asks for nothing. A cascade
// request without a slave request behind it is dropped, never the end of
// the emulation: a device set to IRQ 2 reached that.
#include "machine/pic.h"

#include <iterator>
#include <memory>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "runtime/host.h"
#include "runtime/setup.h"
#include "runtime/vorlen.h"

namespace {

struct PIC_Controller {
  Bitu icw_words;  // 2, or 3 when ICW1 asked for ICW4
  Bitu icw_index;  // next data-port word: 0 OCW1, 1 ICW2, 2 ICW3, 3 ICW4
  bool special;    // special mask mode
  bool auto_eoi;
  bool rotate_on_auto_eoi;
  bool single;          // no cascade, no ICW3
  bool request_issr;    // command port reads ISR (else IRR)
  uint8_t vector_base;  // ICW2 & F8h
  uint8_t irr;          // requested, not yet started
  uint8_t imr;          // masked
  uint8_t imrr;         // ~imr
  uint8_t isr;          // in service
  uint8_t isrr;         // ~isr
  uint8_t active_irq;   // lowest line in service, 8 when none

  bool is_master() const;
  // Requests that could be started now, below the priority limit.
  bool deliverable(uint8_t bit, Bitu line) const {
    return (bit & imrr) && (bit & isrr) && (special || line < active_irq);
  }
  void set_imr(uint8_t val);
  void check_for_irq();
  void activate();
  void deactivate();
  void raise_irq(Bitu line);
  void lower_irq(Bitu line);
  void start_irq(Bitu line);
  // The lines' service ends (an EOI): the active level follows.
  void end_service(uint8_t lines);
  // Lowest line that can be started, or 8.
  Bitu next_line() const {
    const uint8_t candidates = irr & imrr & isrr;
    const Bitu limit = special ? 8 : active_irq;
    for (Bitu line = 0; line < limit; line++)
      if (candidates & (1u << line)) return line;
    return 8;
  }
};

PIC_Controller pics[2];
PIC_Controller& master = pics[0];
PIC_Controller& slave = pics[1];

bool PIC_Controller::is_master() const { return this == &master; }

void PIC_Controller::set_imr(uint8_t val) {
  if (machine == MCH_PCJR && is_master()) val &= 0xbf;  // line 6 always open
  const uint8_t changed = imr ^ val;
  imr = val;
  imrr = uint8_t(~val);
  if (changed & irr & isrr) check_for_irq();
}

void PIC_Controller::check_for_irq() {
  if (next_line() < 8)
    activate();
  else
    deactivate();
}

void PIC_Controller::activate() {
  if (is_master()) {
    PIC_IRQCheck = 1;
    CPU_CycleLeft += CPU_Cycles;
    CPU_Cycles = 0;
  } else {
    master.raise_irq(2);
  }
}

void PIC_Controller::deactivate() {
  if (is_master())
    PIC_IRQCheck = 0;
  else
    master.lower_irq(2);
}

void PIC_Controller::raise_irq(Bitu line) {
  const uint8_t bit = uint8_t(1u << line);
  if (irr & bit) return;
  irr |= bit;
  if (deliverable(bit, line)) activate();
}

void PIC_Controller::lower_irq(Bitu line) {
  const uint8_t bit = uint8_t(1u << line);
  if (!(irr & bit)) return;
  irr &= uint8_t(~bit);
  if (deliverable(bit, line)) check_for_irq();
}

void PIC_Controller::end_service(uint8_t lines) {
  isr &= uint8_t(~lines);
  isrr = uint8_t(~isr);
  active_irq = 8;
  for (uint8_t line = 0; line < 8; line++) {
    if (isr & (1u << line)) {
      active_irq = line;
      break;
    }
  }
  if (irr & imrr & isrr) check_for_irq();
}

void PIC_Controller::start_irq(Bitu line) {
  irr &= uint8_t(~(1u << line));
  if (!auto_eoi) {
    active_irq = uint8_t(line);
    isr |= uint8_t(1u << line);
    isrr = uint8_t(~isr);
  } else if (rotate_on_auto_eoi) {
    E_Exit("rotate on auto EOI not handled");
  }
}

PIC_Controller& controller_of(Bitu port) { return port >= 0xa0 ? slave : master; }

bool cascade_owns_line_2() { return IS_EGAVGA_ARCH(); }

// The controller line a device's bus line reaches.
Bitu bus_line(Bitu irq) { return irq == 2 && cascade_owns_line_2() ? 9 : irq; }

void write_command(Bitu port, Bitu val, Bitu /*iolen*/) {
  PIC_Controller& pic = controller_of(port);
  if (val & 0x10) {  // ICW1
    if (val & 0x04) E_Exit("PIC: 4 byte interval not handled");
    if (val & 0x08) E_Exit("PIC: level triggered mode not handled");
    if (val & 0xe0) E_Exit("PIC: 8080/8085 mode not handled");
    pic.single = (val & 0x02) != 0;
    pic.icw_index = 1;
    pic.icw_words = 2 + (val & 0x01);
    pic.set_imr(0);
  } else if (val & 0x08) {  // OCW3
    if (val & 0x04) E_Exit("PIC: poll command not handled");
    if (val & 0x02) pic.request_issr = (val & 0x01) != 0;
    if (val & 0x40) {
      pic.special = (val & 0x20) != 0;
      pic.check_for_irq();
    }
  } else if (val & 0x20) {  // OCW2 with end of interrupt
    if (val & 0x80) E_Exit("rotate mode not supported");
    if (val & 0x40) {  // specific EOI
      pic.end_service(uint8_t(1u << (val & 7)));
    } else {
      if (pic.active_irq == 8) return;  // nothing in service
      pic.end_service(uint8_t(1u << pic.active_irq));
    }
  } else if (!(val & 0x40)) {  // OCW2 80h/00h; 40h and C0h-C7h (priority) do nothing
    pic.rotate_on_auto_eoi = (val & 0x80) != 0;
  }
}

void write_data(Bitu port, Bitu val, Bitu /*iolen*/) {
  PIC_Controller& pic = controller_of(port);
  switch (pic.icw_index) {
  case 0:  // OCW1
    pic.set_imr(uint8_t(val));
    break;
  case 1:  // ICW2
    pic.vector_base = uint8_t(val & 0xf8);
    if (pic.single)
      pic.icw_index = pic.icw_words == 3 ? 3 : 0;
    else
      pic.icw_index = 2;
    break;
  case 2:  // ICW3: cascade wiring is fixed
    pic.icw_index = pic.icw_words == 3 ? 3 : 0;
    break;
  case 3:  // ICW4
    pic.auto_eoi = (val & 0x02) != 0;
    if (!(val & 0x01)) E_Exit("PIC:ICW4: %02x, 8085 mode not handled", unsigned(val));
    if (val & 0x10) GFX_ShowMsg("PIC:ICW4: %02x, special fully-nested mode not handled", unsigned(val));
    pic.icw_index = 0;
    break;
  }
}

Bitu read_command(Bitu port, Bitu /*iolen*/) {
  const PIC_Controller& pic = controller_of(port);
  return pic.request_issr ? pic.isr : pic.irr;
}

Bitu read_data(Bitu port, Bitu /*iolen*/) { return controller_of(port).imr; }

constexpr IO_PortRange pic_ports[] = {
    {0x20, 1, IO_MB, read_command, write_command, "PIC master ICW1, OCW2, OCW3 / IRR, ISR"},
    {0x21, 1, IO_MB, read_data, write_data, "PIC master ICW2-4, OCW1 / IMR"},
    {0xa0, 1, IO_MB, read_command, write_command, "PIC slave ICW1, OCW2, OCW3 / IRR, ISR"},
    {0xa1, 1, IO_MB, read_data, write_data, "PIC slave ICW2-4, OCW1 / IMR"},
};

class PIC_8259A final : public Module_base {
public:
  explicit PIC_8259A(Section* configuration) : Module_base(configuration) {
    PIC_ResetEventQueue();
    PIC_IRQCheck = 0;
    for (PIC_Controller& pic : pics) {
      pic = PIC_Controller{};
      pic.isrr = 0xff;
      pic.active_irq = 8;
    }
    master.vector_base = 0x08;
    master.imr = machine == MCH_PCJR ? 0xb8 : 0xf8;
    master.imrr = uint8_t(~master.imr);
    slave.vector_base = 0x70;
    slave.imr = 0xfe;
    slave.imrr = uint8_t(~slave.imr);
    ports.Install(pic_ports);
  }

private:
  IO_PortSet ports;
};

std::unique_ptr<PIC_8259A> pic_module;

}  // namespace

Bitu PIC_IRQCheck = 0;

void PIC_ActivateIRQ(Bitu irq) {
  if (irq > 15) return;
  irq = bus_line(irq);
  const int32_t old_cycles = CPU_Cycles;
  pics[irq >> 3].raise_irq(irq & 7);
  // The slice was ended here. Raised inside a slice (a port write, say),
  // the line is taken two instructions later; between slices at once.
  if (old_cycles != CPU_Cycles) {
    CPU_Cycles = 2;
    CPU_CycleLeft -= 2;
  }
}

void PIC_DeActivateIRQ(Bitu irq) {
  if (irq > 15) return;
  irq = bus_line(irq);
  pics[irq >> 3].lower_irq(irq & 7);
  if (irq == 2) slave.check_for_irq();  // the cascade may still ask on line 2
}

void PIC_SetIRQMask(Bitu irq, bool masked) {
  if (irq > 15) return;
  irq = bus_line(irq);
  PIC_Controller& pic = pics[irq >> 3];
  const uint8_t bit = uint8_t(1u << (irq & 7));
  pic.set_imr(masked ? uint8_t(pic.imr | bit) : uint8_t(pic.imr & ~bit));
}

uint16_t PIC_InService() { return uint16_t(master.isr | slave.isr << 8); }

void PIC_EndService(uint16_t lines) {
  if (lines & 0xff00) slave.end_service(uint8_t(lines >> 8));
  if (lines & 0x00ff) master.end_service(uint8_t(lines));
}

void PIC_runIRQs() {
  if (!GETFLAG_IF() || !PIC_IRQCheck) return;
  if (cpudecoder == &CPU_Core_Normal_Trap_Run) return;

  Bitu line = master.next_line();
  Bitu slave_line = line == 2 ? slave.next_line() : 8;
  if (line == 2 && slave_line == 8 && cascade_owns_line_2()) {
    master.irr &= uint8_t(~0x04);  // a cascade request the slave no longer backs
    line = master.next_line();
  }
  if (slave_line < 8) {
    slave.start_irq(slave_line);
    master.start_irq(2);
    CPU_HW_Interrupt(slave.vector_base + slave_line);
  } else if (line < 8) {
    master.start_irq(line);
    CPU_HW_Interrupt(master.vector_base + line);
  }
  PIC_IRQCheck = 0;
}

void PIC_Init(Section* section) {
  pic_module.reset();
  pic_module = std::make_unique<PIC_8259A>(section);
  section->AddDestroyFunction(&PIC_Destroy);
}

void PIC_Destroy(Section* /*section*/) { pic_module.reset(); }
