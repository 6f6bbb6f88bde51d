/*
 * Builds the port space and interrupt controllers for device tests and observes the controllers
 * through their command ports. The probes select a register, read it and select IRR again, with
 * CPU_Cycles put back. PicProbe_RunIRQs compares IRR before and after a delivery, and
 * PicProbe_Acknowledge uses it to bring a waiting line into service before ending it.
 */
#include "support/test_board.h"

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/pic.h"

TestBoard::TestBoard(int32_t cycles_per_ms) : time(cycles_per_ms) {
  IO_Init(&section);
  PIC_Init(&section);
  reg_flags |= FLAG_IF;
}

static uint8_t read_register(bool slave, uint8_t ocw3) {
  const Bitu port = slave ? 0xa0 : 0x20;
  const int32_t cycles = CPU_Cycles;  // probes cost no emulated time
  CPU_Cycles = 0;
  IO_WriteB(port, ocw3);
  const uint8_t value = IO_ReadB(port);
  IO_WriteB(port, 0x0a);
  CPU_Cycles = cycles;
  return value;
}

uint8_t PicProbe_IRR(bool slave) { return read_register(slave, 0x0a); }
uint8_t PicProbe_ISR(bool slave) { return read_register(slave, 0x0b); }

bool PicProbe_Requested(Bitu irq) { return (PicProbe_IRR(irq >= 8) >> (irq & 7)) & 1; }

bool PicProbe_Raised(Bitu irq) {
  const bool slave = irq >= 8;
  return ((PicProbe_IRR(slave) | PicProbe_ISR(slave)) >> (irq & 7)) & 1;
}

void PicProbe_Acknowledge(Bitu irq) {
  // An earlier delivery left IF clear; the handler that ends this line runs.
  reg_flags |= FLAG_IF;
  if (PicProbe_Requested(irq)) PicProbe_RunIRQs();
  const int32_t cycles = CPU_Cycles;
  CPU_Cycles = 0;
  if (irq >= 8) IO_WriteB(0xa0, 0x60 | (irq & 7));
  IO_WriteB(0x20, uint8_t(0x60 | (irq >= 8 ? 2 : irq)));
  CPU_Cycles = cycles;
}

int PicProbe_RunIRQs() {
  const uint8_t master_before = PicProbe_IRR(false);
  const uint8_t slave_before = PicProbe_IRR(true);
  // The delivery clears IF; the handler's IRET would give it back.
  const Bitu interrupt_flag = reg_flags & FLAG_IF;
  PIC_runIRQs();
  reg_flags |= interrupt_flag;
  // A line that starts leaves IRR, so a bit set before and clear now marks it.
  const uint8_t master_started = master_before & ~PicProbe_IRR(false);
  const uint8_t slave_started = slave_before & ~PicProbe_IRR(true);
  for (int line = 0; line < 8; line++) {
    if (!(master_started & (1 << line))) continue;
    if (line != 2) return line;
    for (int slave_line = 0; slave_line < 8; slave_line++)
      if (slave_started & (1 << slave_line)) return 8 + slave_line;
    return 2;
  }
  return -1;
}
