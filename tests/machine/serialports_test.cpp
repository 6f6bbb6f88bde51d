// The serial port module built from a "serial" section: which ports exist,
// where, on which IRQ, the BIOS data area, the COM devices and their
// transfer timeouts, on fake time.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/pic.h"
#include "machine/serialport.h"
#include "runtime/callback.h"
#include "runtime/setup.h"
#include "support/test_board.h"

namespace {


DOS_Device* find_device(const char* name) {
  for (DOS_Device* dev : Devices)
    if (dev && dev->IsName(name)) return dev;
  return nullptr;
}

FakeTime* idle_time = nullptr;
void idle_step() { idle_time->AdvanceMs(0.5); }

class SerialPorts : public ::testing::Test {
protected:
  void SetUp() override {
    reg_flags &= ~FLAG_IF;  // requests stay in IRR, where the probes look
    if (!MemBase) MEM_Init(nullptr);
    idle_time = &time;
    serial_idle = idle_step;
  }
  void TearDown() override {
    if (section) SERIAL_Destroy(section);
    delete section;
    serial_idle = CALLBACK_Idle;
    for (Bitu irq : {3, 4, 5}) PIC_DeActivateIRQ(irq);
  }
  // serialN = type and parameters, as the configuration would hold them.
  void configure(std::array<std::pair<const char*, const char*>, 4> const& ports) {
    delete section;
    section = new Section_prop("serial");
    for (Bitu i = 0; i < 4; i++) {
      Prop_multival* prop = section->Add_multiremain("serial" + std::to_string(i + 1), Property::Changeable::Idle, " ");
      prop->GetSection()->Add_string("type", Property::Changeable::Idle, ports[i].first);
      prop->GetSection()->Add_string("parameters", Property::Changeable::Idle, ports[i].second);
    }
    SERIAL_Init(section);
  }

  TestBoard board;
  FakeTime& time = board.time;
  Section_prop* section = nullptr;
};

// Raises the THR-empty interrupt of the port at base; which IRQ came up.
Bitu irq_of(Bitu base) {
  IO_WriteB(base + 4, 0x08);
  IO_WriteB(base + 1, 0x02);
  Bitu found = 0;
  for (Bitu irq = 2; irq < 8; irq++)
    if (PicProbe_Requested(irq)) found = irq;
  IO_WriteB(base + 1, 0x00);
  IO_WriteB(base + 4, 0x00);
  return found;
}

TEST_F(SerialPorts, ConfigurationPicksPortsBasesAndIrqs) {
  configure({{{"dummy", ""}, {"disabled", ""}, {"dummy", "irq:5"}, {"Dummy", ""}}});
  EXPECT_EQ(0x60, IO_ReadB(0x3fd));
  EXPECT_EQ(4u, irq_of(0x3f8));
  EXPECT_EQ(0xff, IO_ReadB(0x2fd));
  EXPECT_EQ(0x60, IO_ReadB(0x3ed));
  EXPECT_EQ(5u, irq_of(0x3e8));
  EXPECT_EQ(0xff, IO_ReadB(0x2ed));  // the type is compared exactly

  EXPECT_EQ(0x3f8, phys_readw(0x400));
  EXPECT_EQ(0x000, phys_readw(0x402));
  EXPECT_EQ(0x3e8, phys_readw(0x404));
  EXPECT_EQ(0x000, phys_readw(0x406));
  EXPECT_EQ(2, (phys_readw(0x410) >> 9) & 7);

  EXPECT_NE(nullptr, find_device("COM1"));
  EXPECT_EQ(nullptr, find_device("COM2"));
  EXPECT_NE(nullptr, find_device("COM3"));
  EXPECT_EQ(nullptr, find_device("COM4"));

  SERIAL_Destroy(section);
  EXPECT_EQ(0xff, IO_ReadB(0x3fd));
  EXPECT_EQ(nullptr, find_device("COM1"));
}

TEST_F(SerialPorts, RebuildRestoresPowerOnRegisters) {
  configure({{{"dummy", ""}, {"dummy", ""}, {"disabled", ""}, {"disabled", ""}}});
  IO_WriteB(0x2ff, 0x55);
  IO_WriteB(0x2fb, 0x1f);
  configure({{{"dummy", ""}, {"dummy", ""}, {"disabled", ""}, {"disabled", ""}}});
  EXPECT_EQ(0xff, IO_ReadB(0x2ff));
  EXPECT_EQ(0x03, IO_ReadB(0x2fb));
  EXPECT_EQ(0x0f, IO_ReadB(0x2fe));
}

// Ten bytes polled out at 9600 8N1: the line is idle 10.5 ms after the first.
TEST_F(SerialPorts, PolledTransmitTakesTheLineTime) {
  configure({{{"dummy", ""}, {"disabled", ""}, {"disabled", ""}, {"disabled", ""}}});
  double start = time.Now();
  for (int i = 0; i < 10; i++) {
    while (!(IO_ReadB(0x3fd) & 0x20)) time.AdvanceMs(0.01);
    IO_WriteB(0x3f8, uint8_t('0' + i));
  }
  while (!(IO_ReadB(0x3fd) & 0x40)) time.AdvanceMs(0.01);
  EXPECT_NEAR(10.5, time.Now() - start, 0.1);
  EXPECT_EQ(0x00, IO_ReadB(0x3fd) & 0x01);
}

TEST_F(SerialPorts, ComDeviceTimesOutAfterOneSecond) {
  configure({{{"dummy", ""}, {"disabled", ""}, {"disabled", ""}, {"disabled", ""}}});
  DOS_Device* com1 = find_device("COM1");
  ASSERT_NE(nullptr, com1);
  EXPECT_EQ(0x80a0, com1->GetInformation());
  uint32_t pos = 1234;
  EXPECT_TRUE(com1->Seek(&pos, 1));
  EXPECT_EQ(0u, pos);

  uint8_t buf[4] = {1, 2, 3, 4};
  uint16_t count = 4;
  double start = time.Now();
  EXPECT_TRUE(com1->Read(buf, &count));  // no data reads as success
  EXPECT_EQ(0, count);
  EXPECT_NEAR(1000, time.Now() - start, 1);

  count = 4;
  start = time.Now();
  dos.errorcode = 0;
  EXPECT_FALSE(com1->Write(buf, &count));  // DSR and CTS never come
  EXPECT_EQ(0, count);
  EXPECT_NEAR(1000, time.Now() - start, 1);
  EXPECT_EQ(DOSERR_NOT_READY, dos.errorcode);
  EXPECT_EQ(0x01, IO_ReadB(0x3fc));  // DTR stays on, RTS dropped

  // Once timed out, the port does not wait again for a line still down:
  // each later write (a redirected DIR makes one per line) fails at once.
  for (int i = 0; i < 3; i++) {
    count = 4;
    start = time.Now();
    dos.errorcode = 0;
    EXPECT_FALSE(com1->Write(buf, &count));
    EXPECT_EQ(0, count);
    EXPECT_LT(time.Now() - start, 1.0);
    EXPECT_EQ(DOSERR_NOT_READY, dos.errorcode);
  }
}

TEST_F(SerialPorts, ComDeviceLeavesLoopbackForATransfer) {
  configure({{{"dummy", ""}, {"disabled", ""}, {"disabled", ""}, {"disabled", ""}}});
  DOS_Device* com1 = find_device("COM1");
  ASSERT_NE(nullptr, com1);
  // The line is raised as a write of 03h to the MCR would: out of
  // loopback, so the dummy's low DSR and CTS stop the write.
  IO_WriteB(0x3fc, 0x1b);
  uint8_t byte = 0x5a;
  uint16_t count = 1;
  EXPECT_FALSE(com1->Write(&byte, &count));
  EXPECT_EQ(0x01, IO_ReadB(0x3fc));
}

}  // namespace
