// The BIOS module and the small ROM services as handler fixtures: power-on
// contents of the data area and ROM, the equipment and memory words, the
// printer probe, the timer tick, the clock, serial and printer services,
// reboot and the default IRQ handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "runtime/callback.h"
#include "support/bios_machine.h"

namespace {

TEST(BiosModule, PowerOnDataAreaRomAndVectors) {
  BiosMachine m;
  reg_ax = 0;
  m.CallInt(0x11);
  EXPECT_EQ(0x1026, reg_ax) << "game port, 80x25 colour, bit 2, coprocessor; no printer, serial or floppy";
  m.CallInt(0x12);
  EXPECT_EQ(640, reg_ax);
  // 12:00:00.000 in ticks, and the DOS date.
  EXPECT_EQ(uint32_t(43200000.0 * 0.018206512451171875), mem_readd(0x46c));
  EXPECT_EQ(2023, dos.date.year);
  EXPECT_EQ(6, dos.date.month);
  EXPECT_EQ(15, dos.date.day);
  EXPECT_EQ(0xfc, phys_readb(0xffffe));
  EXPECT_EQ(0x55, phys_readb(0xfffff));
  EXPECT_EQ(std::string("Vorlen FakeBIOS v1.0"), std::string(reinterpret_cast<char*>(MemBase + 0xfe061), 20));
  EXPECT_EQ(std::string("IBM COMPATIBLE 486 BIOS"), std::string(reinterpret_cast<char*>(MemBase + 0xfe00e), 23));
  EXPECT_EQ(std::string("01/01/92"), std::string(reinterpret_cast<char*>(MemBase + 0xffff5), 8));
  EXPECT_EQ(RealMake(0xf000, 0xfea5), RealGetVec(0x08));
  EXPECT_EQ(RealMake(0xf000, 0xe987), RealGetVec(0x09));
  EXPECT_EQ(RealMake(0xf000, 0xff55), RealGetVec(0x0a));
  EXPECT_EQ(RealMake(0xf000, 0xff54), RealGetVec(0x05));
  // F000:FF54 is physical FFF54h, where INT 05h was just seen to point; CFh there is an IRET, so
  // that interrupt returns at once.
  EXPECT_EQ(0xcf, phys_readb(0xfff54));
  EXPECT_EQ(RealGetVec(0x18), RealGetVec(0x19));
  // The reset vector reaches the reboot stub through F000:E05B.
  EXPECT_EQ(0xea, phys_readb(0xffff0));
  // EAh is a far jump, followed by the offset and then the segment, low bytes first, so the jump's
  // parts sit one and three bytes in.
  EXPECT_EQ(0xe05b, phys_readw(0xffff1));
  EXPECT_EQ(0xf000, phys_readw(0xffff3));
  EXPECT_EQ(0xea, phys_readb(0xfe05b));
  // A far jump's operand is laid out like an interrupt vector, so one dword compare covers offset
  // and segment.
  EXPECT_EQ(RealGetVec(0x18), phys_readd(0xfe05c));
  // 0Fh is DOS's since its memory set-up.
  for (uint8_t vec : {0x0b, 0x0c, 0x0d, 0x72, 0x73}) EXPECT_EQ(RealGetVec(0x0b), RealGetVec(vec));
  // Time-outs of one second; the word 0020h 18 bytes into the INT 12h stub.
  EXPECT_EQ(1, mem_readb(0x478));
  EXPECT_EQ(1, mem_readb(0x47f));
  EXPECT_EQ(0x20, phys_readw(Real2Phys(RealGetVec(0x12)) + 0x12));
  EXPECT_EQ(2, mem_readb(0x475));
}

// The PC/AT-style rows share model FCh and leave the word at 415h zero; Tandy reports 624 KB at
// 413h but 640 KB at 415h, and only the PCjr has another reset offset. In the video bits 30h is
// monochrome and 20h is 80x25 colour.
TEST(BiosModule, MachineTypesChangeModelMemoryAndResetVector) {
  struct Case {
    MachineType machine;
    uint8_t model;
    uint16_t memory, true_memory, reset_offset, video_bits;
  } const cases[] = {
      {MCH_TANDY, 0xff, 624, 640, 0xe05b, 0x20},
      {MCH_PCJR, 0xfd, 640, 640, 0x0043, 0x20},
      {MCH_HERC, 0xfc, 640, 0, 0xe05b, 0x30},
      {MCH_CGA, 0xfc, 640, 0, 0xe05b, 0x20},
  };
  for (const Case& c : cases) {
    // Built inside the loop, so each machine is torn down before the next one starts.
    BiosMachine m({c.machine, "false", false, false});
    EXPECT_EQ(c.model, phys_readb(0xffffe)) << c.machine;
    EXPECT_EQ(c.memory, mem_readw(0x413)) << c.machine;
    EXPECT_EQ(c.true_memory, mem_readw(0x415)) << c.machine;
    EXPECT_EQ(c.reset_offset, phys_readw(0xffff1)) << c.machine;
    EXPECT_EQ(c.video_bits, mem_readw(0x410) & 0x30) << c.machine;
    // Comparing two truth values checks both ways: bit 8 must be set on the PCjr and clear on the
    // other three.
    EXPECT_EQ(c.machine == MCH_PCJR, (mem_readw(0x410) & 0x100) != 0) << c.machine;
  }
}

// The probe takes FFh for an empty port, so any other value, here 0, makes a printer appear.
Bitu answer_zero(Bitu, Bitu) { return 0; }

// The place of 3BCh depends on 378h: without 378h it comes before 278h, but with all three present
// it comes last. The order within a case's port list has no effect on the result.
TEST(BiosModule, PrinterPortsAreFoundInTheirOrder) {
  BiosMachine m;
  EXPECT_EQ(0, mem_readw(0x408)) << "every port reads FFh: no printer";
  // Bits 14 and 15 of the equipment word hold the number of printers.
  EXPECT_EQ(0, mem_readw(0x410) >> 14);
  struct Case {
    std::vector<Bitu> ports;
    uint16_t lpt1, lpt2, lpt3;
  } const cases[] = {
      {{0x278}, 0x278, 0, 0},
      {{0x3bc, 0x278}, 0x3bc, 0x278, 0},
      {{0x378, 0x3bc}, 0x378, 0x3bc, 0},
      {{0x378, 0x278, 0x3bc}, 0x378, 0x278, 0x3bc},
  };
  for (const Case& c : cases) {
    // The probe runs in BIOS_Init, so the module is taken down, the ports of the case before are
    // freed and the new ones registered before it starts again. A leftover handler would show up
    // as an extra printer.
    BIOS_Destroy(&m.joystick);
    for (Bitu port : {0x378, 0x278, 0x3bc}) IO_FreeReadHandler(port, IO_MB);
    for (Bitu port : c.ports) IO_RegisterReadHandler(port, answer_zero, IO_MB);
    BIOS_Init(&m.joystick);
    EXPECT_EQ(c.lpt1, mem_readw(0x408));
    EXPECT_EQ(c.lpt2, mem_readw(0x40a));
    EXPECT_EQ(c.lpt3, mem_readw(0x40c));
    EXPECT_EQ(c.ports.size(), Bitu(mem_readw(0x410) >> 14));
  }
  // The last case leaves all three ports answering.
  for (Bitu port : {0x378, 0x278, 0x3bc}) IO_FreeReadHandler(port, IO_MB);
}

TEST(BiosModule, ExtendedSizeIsHiddenWhileAMemoryManagerCounts) {
  BiosMachine m({MCH_VGA, "false", false, false});
  reg_ah = 0x88;
  m.CallInt(0x15);
  EXPECT_EQ(15 * 1024, reg_ax) << "CMOS 30h/31h: 16 MB less the first";
  BIOS_ZeroExtendedSize(false);  // never below 0
  // A release without a hide before it must not be counted: at -1 the next hide would only reach
  // 0, and the size would still be reported.
  EXPECT_EQ(15 * 1024, BIOS_ReportedExtendedSize());
  BIOS_ZeroExtendedSize(true);
  reg_ah = 0x88;
  m.CallInt(0x15);
  EXPECT_EQ(0, reg_ax);
  BIOS_ZeroExtendedSize(false);
  EXPECT_EQ(15 * 1024, BIOS_ReportedExtendedSize());
  BiosMachine managed;  // XMS and EMS installed
  reg_ah = 0x88;
  managed.CallInt(0x15);
  EXPECT_EQ(0, reg_ax);
}

TEST(BiosModule, TimerTickWrapsAtMidnightAndCountsTheMotor) {
  BiosMachine m;
  // 1800AFh is the last tick of the day, so one more wraps the count to 0 and sets the midnight
  // count at 470h.
  mem_writed(0x46c, 0x1800af);
  INT8_Handler();
  EXPECT_EQ(0u, mem_readd(0x46c));
  EXPECT_EQ(1, mem_readb(0x470));
  reg_ah = 0x00;
  m.CallInt(0x1a);
  EXPECT_EQ(1, reg_al);
  EXPECT_EQ(0, reg_cx);
  EXPECT_EQ(0, reg_dx);
  m.CallInt(0x1a);
  EXPECT_EQ(0, reg_al) << "the midnight count is cleared by reading it";
  // Motor count: VGA leaves 0; other machines set FFh, then count down
  // and stop the motors at 1.
  mem_writeb(0x440, 0);
  INT8_Handler();
  EXPECT_EQ(0, mem_readb(0x440));
  // The tick handler looks at this global on each call, so changing it is enough to get the other
  // path; it is put back to VGA below.
  machine = MCH_CGA;
  INT8_Handler();
  EXPECT_EQ(0xff, mem_readb(0x440));
  INT8_Handler();
  EXPECT_EQ(0xfe, mem_readb(0x440));
  mem_writeb(0x440, 1);
  // The low bits are the running motors and bit 7 is not one of them: 83h must become 80h, not 0.
  mem_writeb(0x43f, 0x83);
  INT8_Handler();
  EXPECT_EQ(0x80, mem_readb(0x43f));
  machine = MCH_VGA;
  reg_ah = 0x01;
  // CX is the high word of the count and DX the low one.
  reg_cx = 0x0012;
  reg_dx = 0x3456;
  m.CallInt(0x1a);
  EXPECT_EQ(0x00123456u, mem_readd(0x46c));
}

TEST(BiosModule, ClockServicesReadTheCmos) {
  BiosMachine m;
  reg_ah = 0x02;
  // The flags go in with carry set, so a clear carry afterwards is the service's doing; the PCI
  // call below goes in with it clear for the same reason.
  uint16_t flags = m.CallInt(0x1a, 0x0203);
  // The CMOS values come back as BCD: 1200h is 12:00, and below 2023h and 0615h are the year and
  // 15 June.
  EXPECT_EQ(0x1200, reg_cx);
  EXPECT_EQ(0x0000, reg_dx);
  EXPECT_FALSE(flags & FLAG_CF);
  reg_ah = 0x04;
  m.CallInt(0x1a, 0x0203);
  EXPECT_EQ(0x2023, reg_cx);
  EXPECT_EQ(0x0615, reg_dx);
  reg_ah = 0xb1;
  flags = m.CallInt(0x1a, 0x0202);
  EXPECT_TRUE(flags & FLAG_CF) << "no PCI BIOS";
  for (uint8_t ah : {0x03, 0x05, 0x81, 0x85}) {  // no Tandy DAC: nothing
    reg_eax = uint32_t(ah) << 8 | 0x5a;
    reg_ecx = reg_edx = 0x1111;
    EXPECT_EQ(0x0202, m.CallInt(0x1a, 0x0202));
    EXPECT_EQ(uint32_t(ah) << 8 | 0x5a, reg_eax);
    EXPECT_EQ(0x1111u, reg_ecx);
  }
}

TEST(BiosModule, PrinterServiceTimesOut) {
  BiosMachine m;
  struct Case {
    uint8_t ah_in, ah_out;
  } const cases[] = {{0x00, 0x01}, {0x02, 0x00}, {0x01, 0x01}, {0x07, 0x07}};
  for (const Case& c : cases) {
    reg_ah = c.ah_in;
    m.CallInt(0x17);
    EXPECT_EQ(c.ah_out, reg_ah) << int(c.ah_in);
  }
}

// Keeps the writes in order, since the UART gives one port two meanings depending on what was
// written before.
std::vector<std::pair<Bitu, Bitu>> uart_writes;
uint8_t uart_status[8];
void uart_write(Bitu port, Bitu val, Bitu) { uart_writes.emplace_back(port, val); }
// Indexed by register number: 3FDh reads entry 5, the line status, and 3FEh entry 6, the modem
// status.
Bitu uart_read(Bitu port, Bitu) { return uart_status[port & 7]; }

TEST(BiosModule, SerialServiceProgramsTheUart) {
  BiosMachine m;
  // Port 0 without a base: nothing changes.
  reg_eax = 0x00e3;
  reg_edx = 0;
  reg_ebx = 0x77;
  EXPECT_EQ(0x0202, m.CallInt(0x14, 0x0202));
  EXPECT_EQ(0x00e3u, reg_eax);

  // The service finds its port through this base address word, so the same call now reaches the
  // handlers registered below.
  mem_writew(0x400, 0x3f8);
  uart_writes.clear();
  for (Bitu port = 0x3f8; port < 0x3ff; port++) {
    IO_RegisterWriteHandler(port, uart_write, IO_MB);
    IO_RegisterReadHandler(port, uart_read, IO_MB);
  }
  uart_status[5] = 0x60;
  uart_status[6] = 0xb0;
  reg_ax = 0x00e3;  // 9600 baud, 8 data bits
  const uint16_t flags = m.CallInt(0x14, 0x0203);
  // 80h opens the divisor latch, 12 is 115200 / 9600, and 03h sets 8 data bits and closes the
  // latch again. Only then does 3F9h mean interrupt enable, so the last write turns the interrupts
  // off instead of changing the divisor.
  const std::vector<std::pair<Bitu, Bitu>> want = {{0x3fb, 0x80}, {0x3f8, 12}, {0x3f9, 0}, {0x3fb, 0x03}, {0x3f9, 0}};
  EXPECT_EQ(want, uart_writes);
  // AH is the line status and AL the modem status, as the fake UART reports them.
  EXPECT_EQ(0x60b0, reg_ax);
  EXPECT_FALSE(flags & FLAG_CF);
  // Sending: DTR and RTS, the byte once the line is free.
  uart_writes.clear();
  reg_ax = 0x0141;
  m.CallInt(0x14);
  const std::vector<std::pair<Bitu, Bitu>> send = {{0x3fc, 0x03}, {0x3f8, 0x41}};
  EXPECT_EQ(send, uart_writes);
  EXPECT_EQ(0x60, reg_ah);
  // Unhandled function: nothing.
  reg_ax = 0x0400;
  m.CallInt(0x14);
  EXPECT_EQ(0x0400, reg_ax);
}

std::string teletype;
Bitu fake_int10() {
  if (reg_ah == 0x0e) teletype += char(reg_al);
  // A mode set leaves a mark in the same string, so the compare also proves that it comes before
  // the text.
  if (reg_ah == 0x00) teletype += "[mode]";
  return 0;
}

TEST(BiosModule, RebootPrintsItsTextAndReturns) {
  BiosMachine m;
  const Bitu cb = CALLBACK_Allocate();
  CALLBACK_Setup(cb, fake_int10, CallbackKind::InterruptReturn, "fake video");
  RealSetVec(0x10, CALLBACK_RealPointer(cb));
  teletype.clear();
  m.CallInt(0x19);
  EXPECT_EQ("[mode]\n\n   Reboot not supported", teletype);
}

TEST(BiosModule, AnUnclaimedIrqIsMaskedAfterItsFirstOccurrence) {
  BiosMachine m;
  // Leaves only IRQ 5 unmasked (DFh).
  IO_WriteB(0x21, 0xff & ~0x20);
  reg_flags |= FLAG_IF;
  // Delivering the interrupt pushes flags, CS and IP, so the stack has to point at free memory
  // first.
  SegSet16(ss, 0x7000);
  reg_esp = 0xff00;
  PIC_ActivateIRQ(5);
  PIC_runIRQs();
  ASSERT_EQ(RealGetVec(0x0d), RealMake(SegValue(cs), reg_ip)) << "IRQ 5 delivered";
  // Called directly, with IRQ 5 still in service from the delivery above; it stores the IRQ's bit,
  // 1 << 5 = 20h, at 46Bh and sets the same bit in the mask.
  Default_IRQ_Handler();
  EXPECT_EQ(0x20, mem_readb(0x46b));
  EXPECT_TRUE(IO_ReadB(0x21) & 0x20);
  // Nothing in service: FFh.
  Default_IRQ_Handler();
  // This also shows that the first call ended IRQ 5; otherwise 20h would be stored again.
  EXPECT_EQ(0xff, mem_readb(0x46b));
}

}  // namespace
