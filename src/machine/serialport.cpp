// A 16550A-style UART at eight consecutive ports (base 3F8h, 2F8h, 3E8h or
// 2E8h):
//
//   +0  RHR / THR        (DLL while LCR bit 7 is set)
//   +1  IER              (DLM while LCR bit 7 is set)
//   +2  ISR / FCR        +3  LCR        +4  MCR
//   +5  LSR              +6  MSR        +7  SPR (scratch)
//
// Every character occupies the line for one byte time, divisor / 115200 s
// per bit for 7 to 11 bits; a byte written to an idle transmitter frees the
// THR after a tenth of that. The receive timeout fires after four byte
// times. The back end (the far side of the line) derives from CSerial.
// Departures: automatic flow control (MCR bit 5) is not supported; error
// counts go to a diagnostic once a second.
#include "machine/serialport.h"

#include <charconv>
#include <string>

#include "cpu/regs.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/cmdline.h"
#include "runtime/host.h"

// Turns port accesses into register calls on one of four CSerial objects and paces characters with
// timer events. A byte written to the THR waits in txfifo until ByteTransmitting or
// ByteTransmitted takes it out; a received byte enters through receiveByteEx and leaves through
// Read_RHR. Both directions record conditions in waiting_interrupts, which ComputeInterrupts masks
// with IER to set ISR and the IRQ line. Getchar and Putchar poll through the same register
// methods, so they clear status bits just as a program's port reads do.
CSerial* serialports[SERIAL_PORTS] = {};
const uint16_t serial_baseaddr[SERIAL_PORTS] = {0x3f8, 0x2f8, 0x3e8, 0x2e8};
const uint8_t serial_defaultirq[SERIAL_PORTS] = {4, 3, 4, 3};
SERIAL_IdleFunction serial_idle = CALLBACK_Idle;

namespace {

constexpr Bitu SERIAL_EVENT_KINDS = 8;
constexpr float BIT_TIME_PER_DIVISOR = 0.008680556f;  // ms, 1000 / 115200

// Undoes the packing of setEvent: value 29 is port index 1, kind 7, the receive timeout of COM2.
// An event for an absent port is dropped.
void Serial_EventHandler(Bitu val) {
  Bitu serclassid = val & 0x3;
  if (serialports[serclassid]) serialports[serclassid]->handleEvent(uint16_t(val >> 2));
}

// Masking the low three bits gives the base: 2FDh becomes 2F8h, index 1. The result is also null
// when the address is known but its port is absent.
CSerial* port_of(Bitu port) {
  Bitu base = port & 0xff8;
  for (Bitu i = 0; i < SERIAL_PORTS; i++)
    if (serial_baseaddr[i] == base) return serialports[i];
  return nullptr;
}

Bitu SERIAL_Read(Bitu port, Bitu) {
  CSerial* serial = port_of(port);
  if (!serial) return 0xff;
  switch (port & 0x7) {
  case 0: return serial->Read_RHR();
  case 1: return serial->Read_IER();
  case 2: return serial->Read_ISR();
  case 3: return serial->Read_LCR();
  case 4: return serial->Read_MCR();
  case 5: return serial->Read_LSR();
  case 6: return serial->Read_MSR();
  default: return serial->Read_SPR();
  }
}

void SERIAL_Write(Bitu port, Bitu val, Bitu) {
  CSerial* serial = port_of(port);
  if (!serial) return;
  uint8_t data = uint8_t(val);
  switch (port & 0x7) {
  case 0: serial->Write_THR(data); break;
  case 1: serial->Write_IER(data); break;
  case 2: serial->Write_FCR(data); break;
  case 3: serial->Write_LCR(data); break;
  case 4: serial->Write_MCR(data); break;
  case 5: break;  // LSR is read-only
  case 6: serial->Write_MSR(data); break;
  default: serial->Write_SPR(data); break;
  }
}

}  // namespace

CSerial::CSerial(Bitu id, CommandLine* cmd) : idnumber(id), irq(serial_defaultirq[id]) {
  Bitu val;
  // A missing, unreadable or out-of-range number keeps the port's default IRQ.
  if (getBituSubstring("irq:", &val, cmd) && val >= 2 && val <= 15) irq = val;
  // The device builds its name from idnumber, which the initializer list has already set.
  mydosdevice = new device_COM(this);  // the device table owns it
  DOS_AddDevice(mydosdevice);
  Bitu base = serial_baseaddr[id];
  for (Bitu i = 0; i < 8; i++) {
    ReadHandler[i].Install(base + i, SERIAL_Read, IO_MB);
    WriteHandler[i].Install(base + i, SERIAL_Write, IO_MB);
  }
}

CSerial::~CSerial() {
  DOS_DelDevice(mydosdevice);
  // Pending events carry only the port index, so one left behind could reach a destroyed object or
  // a later one in the same slot.
  for (uint16_t kind = 0; kind < SERIAL_EVENT_KINDS; kind++) removeEvent(kind);
}

// Parses leading decimal digits and ignores what follows them, so "5x" gives 5. Returns false when
// there is no digit or the number overflows.
bool CSerial::getBituSubstring(const char* name, Bitu* data, CommandLine* cmd) {
  std::string tmpstring;
  if (!cmd || !cmd->FindStringBegin(name, tmpstring, false)) return false;
  char const* first = tmpstring.data();
  auto [end, ec] = std::from_chars(first, first + tmpstring.size(), *data, 10);
  return ec == std::errc() && end != first;
}

void CSerial::setEvent(uint16_t type, float duration) {
  PIC_AddEvent(Serial_EventHandler, duration, (Bitu(type) << 2) | idnumber, "serial port");
}

void CSerial::removeEvent(uint16_t type) {
  PIC_RemoveSpecificEvents(Serial_EventHandler, (Bitu(type) << 2) | idnumber);
}

void CSerial::handleEvent(uint16_t type) {
  switch (type) {
  case SERIAL_TX_LOOPBACK_EVENT:
    // Deliver first: ByteTransmitted may load the next queued byte into loopback_data.
    receiveByteEx(loopback_data, 0);
    ByteTransmitted();
    break;
  case SERIAL_THR_LOOPBACK_EVENT:
    // Copy the byte before ByteTransmitting, which removes it from the FIFO.
    loopback_data = txfifo.probeByte();
    ByteTransmitting();
    setEvent(SERIAL_TX_LOOPBACK_EVENT, bytetime);
    break;
  case SERIAL_ERRMSG_EVENT:
    GFX_ShowMsg("Serial%d: Errors: Framing %d, Parity %d, Overrun RX:%d (IF0:%d), TX:%d, Break %d",
                int(idnumber + 1), int(framingErrors), int(parityErrors), int(overrunErrors),
                int(overrunIF0), int(txOverrunErrors), int(breakErrors));
    errormsg_pending = false;
    framingErrors = parityErrors = overrunErrors = txOverrunErrors = overrunIF0 = breakErrors = 0;
    break;
  case SERIAL_RX_TIMEOUT_EVENT:
    rise(SERIAL_TIMEOUT_PRIORITY);
    break;
  default:
    handleUpperEvent(type);
    break;
  }
}

// Interrupt identification by priority: line status, receive timeout,
// received data, THR empty, modem status.
void CSerial::ComputeInterrupts() {
  // A condition masked by IER stays in waiting_interrupts and shows up as soon as IER enables it.
  uint8_t active = waiting_interrupts & IER;
  if (active & SERIAL_LSR_PRIORITY) ISR = 0x06;
  else if (active & SERIAL_TIMEOUT_PRIORITY) ISR = 0x0c;
  else if (active & SERIAL_RX_PRIORITY) ISR = 0x04;
  else if (active & SERIAL_TX_PRIORITY) ISR = 0x02;
  else if (active & SERIAL_MSR_PRIORITY) ISR = 0x00;
  else ISR = 0x01;

  // OUT2 gates the line to the interrupt controller.
  if (active && !irq_active) {
    // irq_active follows the condition even with OUT2 off, so Write_MCR can raise the line later.
    // The line moves only between no cause and some cause; a change of cause leaves it raised.
    irq_active = true;
    if (op2) PIC_ActivateIRQ(irq);
  } else if (!active && irq_active) {
    irq_active = false;
    if (op2) PIC_DeActivateIRQ(irq);
  }
}

void CSerial::rise(uint8_t priority) {
  waiting_interrupts |= priority;
  ComputeInterrupts();
}

void CSerial::clear(uint8_t priority) {
  waiting_interrupts &= uint8_t(~priority);
  ComputeInterrupts();
}

void CSerial::arm_error_report() {
  // One report is scheduled at a time; errors before it fires add to the same counts.
  if (errormsg_pending) return;
  errormsg_pending = true;
  setEvent(SERIAL_ERRMSG_EVENT, 1000);
}

void CSerial::changeLineProperties() {
  // A divisor of 0 is timed as 1, which keeps bytetime above zero. Divisor 12 gives about 0.104 ms
  // per bit.
  float bittime = float(baud_divider ? baud_divider : 1) * BIT_TIME_PER_DIVISOR;
  // The 7 is a start bit, five data bits and a stop bit. LCR 03h adds three data bits: 10 bits,
  // about 1.04 ms at divisor 12.
  Bitu bits = 7 + (LCR & 0x3) + ((LCR & 0x4) ? 1 : 0) + ((LCR & 0x8) ? 1 : 0);
  bytetime = bittime * float(bits);
  updatePortConfig(baud_divider, LCR);
}

void CSerial::receiveByteEx(uint8_t data, uint8_t error) {
  // When the ring is full the new byte replaces the newest one, and the loss is marked as an
  // overrun.
  if (!rxfifo.addb(data)) error |= LSR_OVERRUN_ERROR_MASK;
  removeEvent(SERIAL_RX_TIMEOUT_EVENT);
  // Below the trigger level, the timeout is what announces the bytes. Each arrival restarts it, so
  // it fires only after the line has gone quiet.
  if (rxfifo.getUsage() == rx_interrupt_threshold) rise(SERIAL_RX_PRIORITY);
  else setEvent(SERIAL_RX_TIMEOUT_EVENT, bytetime * 4.0f);

  bool fifo_mode = FCR & 0x1;
  if (!error) {
    // Good bytes get a zero entry, so that errorfifo stays in step with rxfifo.
    if (fifo_mode) errorfifo.addb(0);
    return;
  }
  if (error & LSR_RX_BREAK_MASK) error |= LSR_FRAMING_ERROR_MASK;
  bool report_now = true;
  if (fifo_mode) {
    if (errorfifo.isFull()) {
      uint8_t& entry = errorfifo.newest();
      // errors_in_fifo counts entries with an error, not single errors, so an entry that is
      // already marked isn't counted again.
      if (!entry) errors_in_fifo++;
      entry |= error;
    } else {
      errorfifo.addb(error);
      errors_in_fifo++;
    }
    // Reported when the byte reaches the head of the FIFO.
    report_now = errorfifo.probeByte() != 0;
  }
  if (report_now) {
    rise(SERIAL_LSR_PRIORITY);
    LSR |= error;
  }
  if (error & LSR_PARITY_ERROR_MASK) parityErrors++;
  if (error & LSR_FRAMING_ERROR_MASK) framingErrors++;
  if (error & LSR_RX_BREAK_MASK) breakErrors++;
  if (error & LSR_OVERRUN_ERROR_MASK) {
    overrunErrors++;
    // Overruns that happen while the CPU has interrupts disabled are also counted apart.
    if (!GETFLAG_IF()) overrunIF0++;
  }
  arm_error_report();
}

void CSerial::ByteTransmitting() {
  // A byte that met an idle transmitter was left in the FIFO to keep the THR looking full; it is
  // taken out here, when the shift register accepts it.
  if (first_byte) {
    first_byte = false;
    txfifo.getb();
  }
  if (txfifo.isEmpty()) rise(SERIAL_TX_PRIORITY);
}

// Ends one character and starts the next queued one, if any. With nothing queued, the transmitter
// goes idle and the next Write_THR takes its first-byte path.
void CSerial::ByteTransmitted() {
  if (txfifo.isEmpty()) {
    LSR |= 0x40;  // transmitter empty
    return;
  }
  uint8_t data = txfifo.getb();
  if (loopback) {
    loopback_data = data;
    setEvent(SERIAL_TX_LOOPBACK_EVENT, bytetime);
  } else {
    transmitByte(data, false);
  }
  if (txfifo.isEmpty()) rise(SERIAL_TX_PRIORITY);
}

uint8_t CSerial::Read_RHR() {
  if (LCR & 0x80) return uint8_t(baud_divider & 0xff);
  uint8_t data = rxfifo.getb();
  if (FCR & 0x1) {
    // An empty error FIFO would hand out a stale entry and miscount.
    uint8_t error = errorfifo.isEmpty() ? 0 : errorfifo.getb();
    if (error) errors_in_fifo--;
    if (!rxfifo.isEmpty()) {
      error = errorfifo.probeByte();
      if (error) {
        LSR |= error;
        rise(SERIAL_LSR_PRIORITY);
      }
    }
  }
  clear(SERIAL_TIMEOUT_PRIORITY);
  // With a trigger of 8 and 8 bytes waiting, one read leaves 7 and drops the condition. The
  // timeout armed below announces the rest if no further read or byte comes.
  if (rxfifo.getUsage() < rx_interrupt_threshold) clear(SERIAL_RX_PRIORITY);
  removeEvent(SERIAL_RX_TIMEOUT_EVENT);
  if (!rxfifo.isEmpty()) setEvent(SERIAL_RX_TIMEOUT_EVENT, bytetime * 4.0f);
  return data;
}

void CSerial::Write_THR(uint8_t data) {
  if (LCR & 0x80) {
    baud_divider = uint16_t((baud_divider & 0xff00) | data);
    changeLineProperties();
    return;
  }
  clear(SERIAL_TX_PRIORITY);
  if (LSR & 0x40) {
    // An idle transmitter takes the byte into the shift register soon.
    first_byte = true;
    txfifo.addb(data);
    // Transmitter empty goes off at once, so a second write before the THR event is queued instead
    // of starting another transmission.
    LSR &= uint8_t(~0x40);
    if (loopback) setEvent(SERIAL_THR_LOOPBACK_EVENT, bytetime / 10.0f);
    else transmitByte(data, true);
    return;
  }
  // The transmitter is busy, so the byte waits its turn. In a full FIFO it replaces the newest
  // byte and counts as a transmit overrun.
  if (!txfifo.addb(data)) {
    txOverrunErrors++;
    arm_error_report();
  }
}

uint8_t CSerial::Read_IER() {
  if (LCR & 0x80) return uint8_t(baud_divider >> 8);
  // Hides the timeout enable that Write_IER keeps in bit 4.
  return IER & 0x0f;
}

void CSerial::Write_IER(uint8_t data) {
  if (LCR & 0x80) {
    baud_divider = uint16_t((baud_divider & 0x00ff) | (data << 8));
    changeLineProperties();
    return;
  }
  // Enabling the THR interrupt with an empty FIFO raises it immediately, so a driver can start
  // sending from its interrupt handler.
  if ((data & 0x2) && txfifo.isEmpty()) waiting_interrupts |= SERIAL_TX_PRIORITY;
  IER = data & 0x0f;
  // The receive timeout only exists in FIFO mode.
  if ((FCR & 0x1) && (data & 0x1)) IER |= SERIAL_TIMEOUT_PRIORITY;
  ComputeInterrupts();
}

uint8_t CSerial::Read_ISR() {
  // Lets the back end refresh the modem lines first, so that a change can show in this very read.
  if (IER & 0x8) updateMSR();
  // Copied before the acknowledgement, because clear recomputes ISR.
  uint8_t retval = ISR;
  // Reading the THR-empty identification acknowledges it.
  if (ISR == 0x02) clear(SERIAL_TX_PRIORITY);
  if (FCR & 0x1) retval |= 0xc0;
  return retval;
}

void CSerial::Write_FCR(uint8_t data) {
  // Only a change of mode resizes the rings, and that empties them; rewriting FCR in the same mode
  // keeps queued bytes unless a clear bit is set.
  if ((data & 0x1) && !(FCR & 0x1)) {
    rxfifo.setSize(SerialFifo::CAPACITY);
    txfifo.setSize(SerialFifo::CAPACITY);
    errorfifo.setSize(SerialFifo::CAPACITY);
    errors_in_fifo = 0;
  } else if (!(data & 0x1) && (FCR & 0x1)) {
    rxfifo.setSize(1);
    txfifo.setSize(1);
    errorfifo.setSize(1);
    rx_interrupt_threshold = 1;
    errors_in_fifo = 0;
  }
  FCR = data & 0xcf;
  if (FCR & 0x2) {
    rxfifo.clear();
    errorfifo.clear();
    errors_in_fifo = 0;
  }
  if (FCR & 0x4) txfifo.clear();
  if (FCR & 0x1) {
    static constexpr Bitu trigger[4] = {1, 4, 8, 14};
    // Bits 6 and 7 select the level: 81h gives index 2, a trigger of 8 bytes.
    rx_interrupt_threshold = trigger[data >> 6];
  }
}

uint8_t CSerial::Read_LCR() { return LCR; }

void CSerial::Write_LCR(uint8_t data) {
  uint8_t lcr_old = LCR;
  LCR = data;
  // Bit 7 only switches what the first two ports mean, so going from 83h to 03h leaves the timing
  // alone.
  if ((data ^ lcr_old) & 0x3f) changeLineProperties();
  if (((data ^ lcr_old) & 0x40) && !loopback) setBreak((data & 0x40) != 0);
}

uint8_t CSerial::Read_MCR() {
  return uint8_t((dtr ? 0x01 : 0) | (rts ? 0x02 : 0) | (op1 ? 0x04 : 0) | (op2 ? 0x08 : 0) |
                 (loopback ? 0x10 : 0));
}

void CSerial::Write_MCR(uint8_t data) {
  bool new_dtr = data & 0x01, new_rts = data & 0x02, new_op1 = data & 0x04;
  bool new_op2 = data & 0x08, new_loopback = data & 0x10;
  if (data & 0x20) GFX_ShowMsg("Warning: tried to activate hardware handshake.");

  if (loopback != new_loopback) {
    // Entering loopback drops both lines for the far side; leaving it applies the newly written
    // values. Changes made within loopback don't reach the back end.
    if (new_loopback) setRTSDTR(false, false);
    else setRTSDTR(new_rts, new_dtr);
  } else if (!loopback) {
    if (rts != new_rts && dtr != new_dtr) setRTSDTR(new_rts, new_dtr);
    else if (rts != new_rts) setRTS(new_rts);
    else if (dtr != new_dtr) setDTR(new_dtr);
  }

  // In loopback the outputs drive the modem status inputs.
  if (new_loopback) {
    bool changed = false;
    auto flag = [&changed](bool& delta, bool trigger) {
      // A change bit already set raises nothing new until Read_MSR clears it.
      if (trigger && !delta) {
        delta = true;
        changed = true;
      }
    };
    flag(d_dsr, dtr != new_dtr);
    flag(d_cts, rts != new_rts);
    flag(d_ri, op1 && !new_op1);
    flag(d_cd, op2 != new_op2);
    if (changed) rise(SERIAL_MSR_PRIORITY);
  }

  // Must follow the rise above, which still works with the old op2: a condition recorded while
  // OUT2 was off reaches the controller here.
  if (op2 != new_op2 && irq_active) {
    if (new_op2) PIC_ActivateIRQ(irq);
    else PIC_DeActivateIRQ(irq);
  }

  // Stored last, since the comparisons above need the previous values.
  dtr = new_dtr;
  rts = new_rts;
  op1 = new_op1;
  op2 = new_op2;
  loopback = new_loopback;
}

// Reading has side effects: the error bits and the line status interrupt are cleared, so a caller
// must keep the result. THR empty and data ready come from the FIFOs, not from LSR.
uint8_t CSerial::Read_LSR() {
  uint8_t retval = LSR & 0x5e;  // errors and transmitter empty
  if (txfifo.isEmpty()) retval |= 0x20;
  if (!rxfifo.isEmpty()) retval |= 0x01;
  if (errors_in_fifo) retval |= 0x80;
  LSR &= uint8_t(~LSR_ERROR_MASK);
  clear(SERIAL_LSR_PRIORITY);
  return retval;
}

uint8_t CSerial::Read_MSR() {
  uint8_t retval = 0;
  // Loopback feeds RTS to CTS, DTR to DSR, OUT1 to RI and OUT2 to CD.
  if (loopback) {
    if (rts) retval |= 0x10;
    if (dtr) retval |= 0x20;
    if (op1) retval |= 0x40;
    if (op2) retval |= 0x80;
  } else {
    updateMSR();
    if (cts) retval |= 0x10;
    if (dsr) retval |= 0x20;
    if (ri) retval |= 0x40;
    if (cd) retval |= 0x80;
  }
  if (d_cts) retval |= 0x01;
  if (d_dsr) retval |= 0x02;
  if (d_ri) retval |= 0x04;
  if (d_cd) retval |= 0x08;
  d_cts = d_dsr = d_ri = d_cd = false;
  clear(SERIAL_MSR_PRIORITY);
  return retval;
}

// Sets only the four change bits and raises no interrupt; the line levels in the upper half are
// ignored.
void CSerial::Write_MSR(uint8_t data) {
  d_cts = data & 0x1;
  d_dsr = data & 0x2;
  d_ri = data & 0x4;
  d_cd = data & 0x8;
}

uint8_t CSerial::Read_SPR() { return SPR; }

void CSerial::Write_SPR(uint8_t data) { SPR = data; }

void CSerial::setRI(bool value) {
  if (value == ri) return;
  ri = value;
  // The level is recorded even in loopback, so Read_MSR is right once loopback ends; only the
  // change bit and interrupt are skipped.
  if (loopback) return;
  if (!value) d_ri = true;  // trailing edge
  rise(SERIAL_MSR_PRIORITY);
}

void CSerial::setDSR(bool value) {
  if (value == dsr) return;
  dsr = value;
  if (loopback) return;
  d_dsr = true;
  rise(SERIAL_MSR_PRIORITY);
}

void CSerial::setCD(bool value) {
  if (value == cd) return;
  cd = value;
  if (loopback) return;
  d_cd = true;
  rise(SERIAL_MSR_PRIORITY);
}

void CSerial::setCTS(bool value) {
  if (value == cts) return;
  cts = value;
  if (loopback) return;
  d_cts = true;
  rise(SERIAL_MSR_PRIORITY);
}

// Calls virtual methods of the back end, so it can't run from the CSerial constructor.
void CSerial::Init_Registers() {
  waiting_interrupts = 0;
  IER = 0;
  irq_active = false;
  ISR = 0x01;
  LCR = 0;
  // All start on so that Write_MCR(0) sees loopback end and passes RTS and DTR off to the back
  // end.
  dtr = rts = op1 = op2 = loopback = true;
  first_byte = false;
  errors_in_fifo = 0;
  rxfifo.setSize(1);
  txfifo.setSize(1);
  errorfifo.setSize(1);
  rx_interrupt_threshold = 1;
  FCR = 0;
  LSR = 0x60;
  d_cts = d_dsr = d_ri = d_cd = true;
  cts = dsr = ri = cd = true;
  SPR = 0xff;
  baud_divider = 0;

  Write_MCR(0);
  // Bit 7 routes the next two writes to the divisor: 115200 / 12 = 9600.
  Write_LCR(0x80);
  Write_THR(0x0c);  // DLL: 9600 baud
  Write_IER(0);     // DLM
  Write_LCR(0x03);  // 8N1

  updateMSR();
  // Discards the change bits set above and their interrupt condition.
  Read_MSR();
  PIC_DeActivateIRQ(irq);
}

// One start time covers both waits, so they share the timeout. Each condition is tested before the
// clock, so a timeout of 0 still makes one attempt.
bool CSerial::Getchar(uint8_t* data, uint8_t* lsr, bool wait_dsr, Bitu timeout) {
  double const starttime = PIC_FullIndex();
  auto timed_out = [&] { return PIC_FullIndex() - starttime >= double(timeout); };
  while (wait_dsr && !(Read_MSR() & 0x20)) {
    if (timed_out()) return false;
    serial_idle();
  }
  for (;;) {
    *lsr = Read_LSR();
    if (*lsr & 0x01) break;
    if (timed_out()) return false;
    serial_idle();
  }
  *data = Read_RHR();
  return true;
}

bool CSerial::Putchar(uint8_t data, bool wait_dsr, bool wait_cts, Bitu timeout) {
  double const starttime = PIC_FullIndex();
  // The transmitter always drains, so this wait needs no limit.
  while (!(Read_LSR() & 0x20)) serial_idle();
  if (wait_dsr || wait_cts) {
    // 30h is CTS and DSR together; one of them alone keeps waiting. Time spent on the THR wait
    // above counts towards the timeout.
    while ((Read_MSR() & 0x30) != 0x30) {
      if (PIC_FullIndex() - starttime >= double(timeout)) return false;
      serial_idle();
    }
  }
  Write_THR(data);
  return true;
}
