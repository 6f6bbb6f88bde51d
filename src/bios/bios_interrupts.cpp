// The small ROM services: the timer tick (IRQ 0) and its hook INT 1Ch, the
// clock (INT 1Ah), the RTC interrupt that drives the INT 15h waits
// (INT 70h), equipment and memory size (INT 11h/12h), serial and printer
// (INT 14h/17h), reboot (INT 18h/19h) and the IRQs nobody claimed.
#include <cstdio>

#include "bios/bios.h"
#include "cpu/regs.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "runtime/host.h"
#include "runtime/vorlen.h"

Bitu INT8_Handler() {
  uint32_t ticks = mem_readd(BIOS_TIMER) + 1;
  // The count runs from 0 to BIOS_TICKS_PER_DAY - 1. The tick that would reach the limit stores 0
  // instead and raises the day flag, which INT 1Ah AH=00h hands out and clears.
  if (ticks >= BIOS_TICKS_PER_DAY) {
    mem_writeb(BIOS_24_HOURS_FLAG, uint8_t(mem_readb(BIOS_24_HOURS_FLAG) + 1));
    ticks = 0;
  }
  mem_writed(BIOS_TIMER, ticks);
  const uint8_t motor = mem_readb(BIOS_DISK_MOTOR_TIMEOUT);
  if (motor) {
    mem_writeb(BIOS_DISK_MOTOR_TIMEOUT, uint8_t(motor - 1));
    // The tick that takes the count from 1 to 0 also clears the low four bits of the running byte;
    // its high bits are kept.
    if (motor == 1) mem_writeb(BIOS_DRIVE_RUNNING, mem_readb(BIOS_DRIVE_RUNNING) & 0xf0);
  } else if (!IS_EGAVGA_ARCH()) {
    mem_writeb(BIOS_DISK_MOTOR_TIMEOUT, 0xff);
  }
  return 0;
}

Bitu INT1C_Handler() { return 0; }

Bitu INT1A_Handler() {
  switch (reg_ah) {
    case 0x00:
      reg_dx = mem_readw(BIOS_TIMER);
      reg_cx = mem_readw(BIOS_TIMER + 2);
      reg_al = mem_readb(BIOS_24_HOURS_FLAG);
      // Reading the time consumes the day flag, so a caller that ignores AL loses the midnight it
      // reported.
      mem_writeb(BIOS_24_HOURS_FLAG, 0);
      break;
    case 0x01: mem_writed(BIOS_TIMER, uint32_t(reg_cx) << 16 | reg_dx); break;
    case 0x02:
      reg_ch = BIOS_ReadCMOS(0x04);
      reg_cl = BIOS_ReadCMOS(0x02);
      reg_dh = BIOS_ReadCMOS(0x00);
      reg_dl = 0;
      CALLBACK_SCF(false);
      break;
    case 0x04:
      reg_ch = BIOS_ReadCMOS(0x32);
      reg_cl = BIOS_ReadCMOS(0x09);
      reg_dh = BIOS_ReadCMOS(0x08);
      reg_dl = BIOS_ReadCMOS(0x07);
      CALLBACK_SCF(false);
      break;
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x85: INT1A_TandyDAC(); break;
    case 0xb1: CALLBACK_SCF(true); break;  // no PCI BIOS
    default: break;
  }
  return 0;
}

Bitu INT70_Handler() {
  BIOS_ReadCMOS(0x0c);  // acknowledges the interrupt
  if (mem_readb(BIOS_WAIT_FLAG_ACTIVE)) {
    const uint32_t count = mem_readd(BIOS_WAIT_FLAG_COUNT);
    // Each interrupt takes 997 off the count, and a count below 998 ends the wait. A count of 2000
    // goes to 1003, then to 6, and the third interrupt finishes. The subtraction leaves at least
    // 1, so it cannot wrap.
    if (count < 998) {
      mem_writed(BIOS_WAIT_FLAG_COUNT, 0);
      const LinearAddr flag = Real2Phys(mem_readd(BIOS_WAIT_FLAG_POINTER));
      // The caller's flag byte gets bit 7 and keeps its other bits. The pointer has to be read
      // before it is reset below.
      mem_writeb(flag, mem_readb(flag) | 0x80);
      mem_writeb(BIOS_WAIT_FLAG_ACTIVE, 0);
      mem_writed(BIOS_WAIT_FLAG_POINTER, RealMake(0, BIOS_WAIT_FLAG_TEMP));
      BIOS_WriteCMOS(0x0b, BIOS_ReadCMOS(0x0b) & 0xbf);
    } else {
      mem_writed(BIOS_WAIT_FLAG_COUNT, count - 997);
    }
  }
  // The clock interrupt comes in through the slave controller, so both controllers need an EOI,
  // whether or not a wait was active.
  IO_WriteB(0xa0, 0x20);
  IO_WriteB(0x20, 0x20);
  return 0;
}

Bitu INT11_Handler() {
  reg_ax = mem_readw(BIOS_CONFIGURATION);
  return 0;
}

Bitu INT12_Handler() {
  reg_ax = mem_readw(BIOS_MEMORY_SIZE);
  return 0;
}

namespace {

// Polls a UART register until all bits of mask are set, idling between
// polls; false after the time-out. *status is the last value read.
bool uart_wait(Bitu port, uint8_t mask, double start, double timeout_ms, uint8_t* status) {
  // The register is read before the clock is checked, so a ready port succeeds even with a
  // time-out of 0. Callers pass one start to both of their waits, which therefore share a single
  // time-out.
  for (;;) {
    *status = IO_ReadB(port);
    if ((*status & mask) == mask) return true;
    if (PIC_FullIndex() - start > timeout_ms) return false;
    CALLBACK_Idle();
  }
}

}  // namespace

Bitu INT14_Handler() {
  if (reg_ah > 0x3 || reg_dx > 0x3) {
    GFX_ShowMsg("BIOS INT14: Unhandled call AH=%2X DX=%4x", reg_ah, reg_dx);
    return 0;
  }
  const uint16_t port = mem_readw(LinearAddr(BIOS_BASE_ADDRESS_COM1 + reg_dx * 2));
  // A zero entry in the port table means no such port; the registers go back unchanged.
  if (!port) return 0;
  const double timeout = double(mem_readb(LinearAddr(BIOS_COM1_TIMEOUT + reg_dx))) * 1000.0;
  const double start = PIC_FullIndex();
  uint8_t status = 0;
  switch (reg_ah) {
    case 0x00: {
      static const unsigned baudrates[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
      // The top three bits of AL pick the rate: 7 gives 9600 and a divisor of 12, 0 gives 110 and
      // 1047 (0417h), sent as 17h and then 04h.
      const unsigned divisor = 115200 / baudrates[reg_al >> 5];
      // Bit 7 of the line control register puts the divisor at port and port + 1. Writing the line
      // format below clears it again, so the last write turns the UART's interrupts off.
      IO_WriteB(port + 3u, 0x80);
      IO_WriteB(port, uint8_t(divisor & 0xff));
      IO_WriteB(port + 1u, uint8_t(divisor >> 8));
      IO_WriteB(port + 3u, reg_al & 0x1f);
      IO_WriteB(port + 1u, 0);
      reg_ah = IO_ReadB(port + 5u);
      reg_al = IO_ReadB(port + 6u);
      break;
    }
    case 0x01:
      IO_WriteB(port + 4u, 0x03);  // DTR, RTS
      if (!uart_wait(port + 6u, 0x30, start, timeout, &status) || !uart_wait(port + 5u, 0x20, start, timeout, &status)) {
        // status is from whichever wait failed: modem status for the first, line status for the
        // second. Bit 7 marks the time-out, since carry is cleared either way.
        reg_ah = status | 0x80;
        break;
      }
      IO_WriteB(port, reg_al);
      reg_ah = status;
      break;
    case 0x02:
      IO_WriteB(port + 4u, 0x01);  // DTR
      if (!uart_wait(port + 6u, 0x20, start, timeout, &status) || !uart_wait(port + 5u, 0x01, start, timeout, &status)) {
        reg_ah = status | 0x80;
        break;
      }
      reg_ah = status & 0x1e;
      reg_al = IO_ReadB(port);
      break;
    case 0x03:
      reg_ah = IO_ReadB(port + 5u);
      reg_al = IO_ReadB(port + 6u);
      break;
  }
  CALLBACK_SCF(false);
  return 0;
}

Bitu INT17_Handler() {
  switch (reg_ah) {
    case 0x00: reg_ah = 1; break;  // time-out
    case 0x02: reg_ah = 0; break;
    default: break;
  }
  return 0;
}

Bitu Reboot_Handler() {
  static const char text[] = "\n\n   Reboot not supported";
  reg_ax = 0;
  CALLBACK_RunRealInt(0x10);
  for (const char* c = text; *c; c++) {
    // All three registers are loaded again for each character, so nothing depends on what INT 10h
    // leaves in them.
    reg_al = uint8_t(*c);
    reg_ah = 0x0e;
    reg_bx = 0;
    CALLBACK_RunRealInt(0x10);
  }
  GFX_ShowMsg("%s", text);
  return 0;
}

Bitu Default_IRQ_Handler() {
  // Command 0Bh makes the next read of the port return the in-service register. Zero there means
  // no hardware interrupt is being served, so nothing is masked and no EOI is sent.
  IO_WriteB(0x20, 0x0b);
  const uint8_t master_isr = IO_ReadB(0x20);
  if (master_isr) {
    IO_WriteB(0xa0, 0x0b);
    const uint8_t slave_isr = IO_ReadB(0xa0);
    if (slave_isr) {
      IO_WriteB(0xa1, IO_ReadB(0xa1) | slave_isr);
      IO_WriteB(0xa0, 0x20);
    } else {
      // Bit 2 is the cascade line. It stays unmasked, or every IRQ of the slave controller would
      // be cut off too.
      IO_WriteB(0x21, IO_ReadB(0x21) | (master_isr & ~4));
    }
    IO_WriteB(0x20, 0x20);
  }
  mem_writeb(BIOS_LAST_UNEXPECTED_IRQ, master_isr ? master_isr : 0xff);
  return 0;
}
