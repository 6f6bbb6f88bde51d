// The serial ports COM1-COM4: a 16550A UART model (CSerial) that back ends
// derive from, the port tables and the module built from the "serial"
// section. Grouped by the file that defines them.
#pragma once

#include "dos/dos_devices.h"
#include "machine/inout.h"
#include "machine/serial_fifo.h"
#include "runtime/types.h"

class CommandLine;
class Section;
class CSerial;

// ------------------------------------------------------------ serialport.cpp
constexpr Bitu SERIAL_PORTS = 4;
extern CSerial* serialports[SERIAL_PORTS];  // null for an absent port
extern const uint16_t serial_baseaddr[SERIAL_PORTS];
extern const uint8_t serial_defaultirq[SERIAL_PORTS];

// The polled transfers idle the CPU through this between two checks
// (CALLBACK_Idle; a test puts a fake-time step here).
using SERIAL_IdleFunction = void (*)();
extern SERIAL_IdleFunction serial_idle;

// Event kinds; an event's value is the port index + 4 * kind. Kinds 3-6
// belong to the back end.
enum : uint16_t {
  SERIAL_TX_LOOPBACK_EVENT = 0,   // loopback byte reaches the receiver
  SERIAL_THR_LOOPBACK_EVENT = 1,  // loopback byte enters the shift register
  SERIAL_ERRMSG_EVENT = 2,        // error counts are reported
  SERIAL_TX_EVENT = 3,
  SERIAL_THR_EVENT = 6,
  SERIAL_RX_TIMEOUT_EVENT = 7,
};

// Interrupt conditions, in the pending mask.
enum : uint8_t {
  SERIAL_RX_PRIORITY = 0x01,
  SERIAL_TX_PRIORITY = 0x02,
  SERIAL_LSR_PRIORITY = 0x04,
  SERIAL_MSR_PRIORITY = 0x08,
  SERIAL_TIMEOUT_PRIORITY = 0x10,
};

// LSR error bits.
enum : uint8_t {
  LSR_OVERRUN_ERROR_MASK = 0x02,
  LSR_PARITY_ERROR_MASK = 0x04,
  LSR_FRAMING_ERROR_MASK = 0x08,
  LSR_RX_BREAK_MASK = 0x10,
  LSR_ERROR_MASK = 0x1e,
};

class CSerial {
public:
  CSerial(Bitu id, CommandLine* cmd);
  virtual ~CSerial();
  CSerial(CSerial const&) = delete;
  CSerial& operator=(CSerial const&) = delete;

  // Back end: what lies on the far side of the line.
  virtual void handleUpperEvent(uint16_t type) = 0;
  virtual void updateMSR() = 0;
  virtual void setRTSDTR(bool rts, bool dtr) = 0;
  virtual void setRTS(bool val) = 0;
  virtual void setDTR(bool val) = 0;
  virtual void transmitByte(uint8_t val, bool first) = 0;
  virtual void setBreak(bool value) = 0;
  virtual void updatePortConfig(uint16_t divider, uint8_t lcr) = 0;

  // Power-on register state; the back end's constructor calls it.
  void Init_Registers();

  // Registers by port offset.
  uint8_t Read_RHR();
  uint8_t Read_IER();
  uint8_t Read_ISR();
  uint8_t Read_LCR();
  uint8_t Read_MCR();
  uint8_t Read_LSR();
  uint8_t Read_MSR();
  uint8_t Read_SPR();
  void Write_THR(uint8_t data);
  void Write_IER(uint8_t data);
  void Write_FCR(uint8_t data);
  void Write_LCR(uint8_t data);
  void Write_MCR(uint8_t data);
  void Write_MSR(uint8_t data);
  void Write_SPR(uint8_t data);

  // Back-end interface.
  void receiveByte(uint8_t data) { receiveByteEx(data, 0); }
  void receiveByteEx(uint8_t data, uint8_t error);
  bool CanReceiveByte() const { return !rxfifo.isFull(); }
  void ByteTransmitting();
  void ByteTransmitted();
  void setRI(bool value);
  void setDSR(bool value);
  void setCD(bool value);
  void setCTS(bool value);
  bool getRTS() const { return rts && !loopback; }
  bool getDTR() const { return dtr && !loopback; }
  bool getRI() const { return ri; }
  bool getCD() const { return cd; }
  bool getDSR() const { return dsr; }
  bool getCTS() const { return cts; }
  void setEvent(uint16_t type, float duration);
  void removeEvent(uint16_t type);
  void handleEvent(uint16_t type);
  void changeLineProperties();
  static bool getBituSubstring(const char* name, Bitu* data, CommandLine* cmd);

  // Polled transfer for DOS; false on timeout (ms of emulated time).
  bool Getchar(uint8_t* data, uint8_t* lsr, bool wait_dsr, Bitu timeout);
  bool Putchar(uint8_t data, bool wait_dsr, bool wait_cts, Bitu timeout);

  float bytetime = 0.0f;  // ms per character on the line
  const Bitu idnumber;    // 0-3 for COM1-COM4
  Bitu irq;

private:
  void ComputeInterrupts();
  void rise(uint8_t priority);
  void clear(uint8_t priority);
  void arm_error_report();

  IO_ReadHandleObject ReadHandler[8];
  IO_WriteHandleObject WriteHandler[8];
  DOS_Device* mydosdevice = nullptr;  // owned by the DOS device table

  uint8_t waiting_interrupts = 0;  // pending conditions
  uint16_t baud_divider = 0;
  uint8_t IER = 0;
  bool irq_active = false;
  uint8_t ISR = 0x01;
  uint8_t LCR = 0;
  bool dtr = false, rts = false, op1 = false, op2 = false, loopback = false;
  uint8_t LSR = 0x60;
  bool errormsg_pending = false;
  Bitu framingErrors = 0, parityErrors = 0, overrunErrors = 0, txOverrunErrors = 0,
       overrunIF0 = 0, breakErrors = 0;
  bool d_cts = false, d_dsr = false, d_ri = false, d_cd = false;
  bool cts = false, dsr = false, ri = false, cd = false;
  uint8_t SPR = 0xff;
  uint8_t loopback_data = 0;
  SerialFifo rxfifo, txfifo, errorfifo;
  Bitu errors_in_fifo = 0;
  Bitu rx_interrupt_threshold = 1;
  uint8_t FCR = 0;
  bool first_byte = false;  // the byte in the transmit FIFO met an idle transmitter
};

// ----------------------------------------------------- serial_comdevice.cpp
// "COM1".."COM4": a DOS character device on top of a UART. A write waits
// a second per byte for the line to be ready; once a write has timed out,
// later writes try without waiting until a byte goes out again.
class device_COM final : public DOS_Device {
public:
  explicit device_COM(CSerial* sc);
  bool Read(uint8_t* data, uint16_t* size) override;
  bool Write(uint8_t* data, uint16_t* size) override;
  bool Seek(uint32_t* pos, uint32_t type) override;
  bool Close() override;
  uint16_t GetInformation() override;

private:
  CSerial* sclass;
  bool timed_out = false;  // the last write found the line not ready
};

// ------------------------------------------------------------ serialports.cpp
void SERIAL_Init(Section* section);
void SERIAL_Destroy(Section* section);
