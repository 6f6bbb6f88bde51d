// UART model through its ports on fake time, on the dummy back end:
// power-on registers, transmit timing, loopback, FIFO interrupts, modem
// lines, OUT2 and the "irq:" parameter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "machine/serialdummy.h"
#include "runtime/cmdline.h"
#include "support/test_board.h"

namespace {

constexpr Bitu COM1 = 0x3f8;
enum : Bitu { RHR = 0, THR = 0, IER = 1, ISR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SPR = 7 };
constexpr double BYTE_TIME = 1.0416667;  // 9600 baud 8N1


class Uart : public ::testing::Test {
protected:
  void SetUp() override {
    reg_flags &= ~FLAG_IF;  // requests stay in IRR, where the probes look
    open("");
  }
  void TearDown() override {
    port.reset();
    serialports[0] = nullptr;
    PIC_DeActivateIRQ(4);
  }
  void open(const char* params) {
    port.reset();
    CommandLine cmd("", params);
    port = std::make_unique<CSerialDummy>(0, &cmd);
    serialports[0] = port.get();
  }
  uint8_t in(Bitu reg) { return IO_ReadB(COM1 + reg); }
  void out(Bitu reg, uint8_t val) { IO_WriteB(COM1 + reg, val); }
  // Runs until LSR shows one of the bits; the time it took, or -1. The
  // LSR value that showed them is kept, since reading clears its errors.
  double wait_lsr(uint8_t bits, double limit = 50) {
    double start = time.Now();
    while (!((last_lsr = in(LSR)) & bits)) {
      if (time.Now() - start > limit) return -1;
      time.AdvanceMs(0.01);
    }
    return time.Now() - start;
  }
  // Writes a byte once the holding register is free, as a polling guest does.
  void send(uint8_t val) {
    ASSERT_GE(wait_lsr(0x20), 0);
    out(THR, val);
  }

  uint8_t last_lsr = 0;
  TestBoard board;
  FakeTime& time = board.time;
  std::unique_ptr<CSerialDummy> port;
};

TEST_F(Uart, PowerOnRegisters) {
  EXPECT_EQ(0x0f, in(MSR));  // the dummy dropped all four lines
  EXPECT_EQ(0x00, in(MSR));
  EXPECT_EQ(0x00, in(IER));
  EXPECT_EQ(0x01, in(ISR));
  EXPECT_EQ(0x03, in(LCR));
  EXPECT_EQ(0x00, in(MCR));
  EXPECT_EQ(0x60, in(LSR));
  EXPECT_EQ(0xff, in(SPR));
  out(LCR, 0x83);
  EXPECT_EQ(0x0c, in(0));
  EXPECT_EQ(0x00, in(1));
  EXPECT_NEAR(BYTE_TIME, port->bytetime, 1e-5);
  out(LCR, 0x03);
}

TEST_F(Uart, LineFormatSetsTheByteTime) {
  const struct {
    uint8_t lcr;
    uint16_t divisor;
    double ms;
  } cases[] = {{0x03, 12, BYTE_TIME}, {0x00, 12, 0.7291667}, {0x0f, 12, 1.25}, {0x03, 0, BYTE_TIME / 12},
               {0x03, 1, BYTE_TIME / 12}, {0x1b, 96, 8 * 11 * 0.1041667}};
  for (auto const& c : cases) {
    out(LCR, 0x80);
    out(0, uint8_t(c.divisor));
    out(1, uint8_t(c.divisor >> 8));
    out(LCR, c.lcr);
    EXPECT_NEAR(c.ms, port->bytetime, 1e-4) << int(c.lcr) << " / " << c.divisor;
  }
}

TEST_F(Uart, TransmitHoldingEmptyTiming) {
  out(MCR, 0x08);  // OUT2
  out(IER, 0x02);  // the idle transmitter interrupts at once
  EXPECT_TRUE(PicProbe_Requested(4));
  EXPECT_EQ(0x02, in(ISR));
  EXPECT_EQ(0x01, in(ISR));  // reading 02h acknowledged it
  EXPECT_FALSE(PicProbe_Requested(4));

  double written = time.Now();
  out(THR, 0x55);
  EXPECT_EQ(0x00, in(LSR) & 0x60);
  double freed = wait_lsr(0x20);
  EXPECT_NEAR(BYTE_TIME / 10, freed, 0.02);
  EXPECT_TRUE(PicProbe_Requested(4));
  EXPECT_EQ(0x02, in(ISR));
  EXPECT_EQ(0x20, in(LSR) & 0x60);
  EXPECT_NEAR(BYTE_TIME / 10 + BYTE_TIME, freed + wait_lsr(0x40), 0.03);
  EXPECT_NEAR(written + 1.146, time.Now(), 0.03);
  EXPECT_EQ(0x01, in(ISR));
  EXPECT_EQ(0x00, in(LSR) & 0x01);  // nothing comes back on a dummy line
}

TEST_F(Uart, LoopbackWithoutFifo) {
  out(MCR, 0x10);
  out(THR, 0x41);
  EXPECT_NEAR(BYTE_TIME * 1.1, wait_lsr(0x01), 0.03);
  EXPECT_EQ(0x41, in(RHR));
  EXPECT_EQ(0x00, in(LSR) & 0x01);

  // Unread, each byte replaces the one before: the last stays, with overrun.
  for (uint8_t v : {0x31, 0x32, 0x33}) send(v);
  ASSERT_GE(wait_lsr(0x40), 0);
  EXPECT_EQ(0x03, last_lsr & 0x03);
  EXPECT_EQ(0x33, in(RHR));
  EXPECT_EQ(0x00, in(LSR) & 0x03);

  // Written without waiting: the one-entry buffer sends only the last.
  for (uint8_t v : {0x61, 0x62, 0x63}) out(THR, v);
  ASSERT_GE(wait_lsr(0x40), 0);
  EXPECT_EQ(0x01, in(LSR) & 0x03);
  EXPECT_EQ(0x63, in(RHR));
}

TEST_F(Uart, LoopbackBytesArriveOneByteTimeApart) {
  out(MCR, 0x10);
  std::vector<double> arrival;
  std::vector<uint8_t> got;
  uint8_t next = 0x70;
  double start = time.Now();
  while (got.size() < 3 && time.Now() - start < 20) {
    uint8_t lsr = in(LSR);
    if ((lsr & 0x20) && next < 0x73) out(THR, next++);
    if (lsr & 0x01) {
      arrival.push_back(time.Now() - start);
      got.push_back(in(RHR));
    }
    time.AdvanceMs(0.01);
  }
  ASSERT_EQ((std::vector<uint8_t>{0x70, 0x71, 0x72}), got);
  EXPECT_NEAR(BYTE_TIME * 1.1, arrival[0], 0.05);
  EXPECT_NEAR(BYTE_TIME, arrival[1] - arrival[0], 0.05);
  EXPECT_NEAR(BYTE_TIME, arrival[2] - arrival[1], 0.05);
}

TEST_F(Uart, FifoTriggerAndReceiveTimeout) {
  const struct {
    int bytes;
    uint8_t isr;
  } cases[] = {{5, 0xcc}, {8, 0xc4}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.bytes);
    open("");
    out(FCR, 0x81);  // FIFO on, trigger 8; before IER, so the timeout counts
    out(IER, 0x01);
    out(MCR, 0x18);  // loopback, OUT2
    for (int i = 0; i < c.bytes; i++) out(THR, uint8_t(i));
    EXPECT_EQ(0xc1, in(ISR));
    double start = time.Now();
    while (in(ISR) == 0xc1 && time.Now() - start < 100) time.AdvanceMs(0.01);
    EXPECT_EQ(c.isr, in(ISR));
    EXPECT_TRUE(PicProbe_Requested(4));
    // Byte i arrives 1.1 + i byte times after the first write; the timeout
    // comes 4 byte times after the last, the trigger with the 8th.
    double want = c.bytes == 5 ? 0.1 + 5 + 4 : 0.1 + 8;
    EXPECT_NEAR(BYTE_TIME * want, time.Now() - start, 0.1);
    for (int i = 0; i < c.bytes; i++) EXPECT_EQ(i, in(RHR));
    EXPECT_EQ(0xc1, in(ISR));
    EXPECT_FALSE(PicProbe_Requested(4));
  }
}

// Past an overrun in FIFO mode, a read of the empty FIFO must not count
// down errors that are not there.
TEST_F(Uart, EmptyFifoReadLeavesTheErrorCountAlone) {
  out(FCR, 0x01);
  out(MCR, 0x10);
  for (int i = 0; i < 17; i++) send(uint8_t(i));  // the 17th overruns
  ASSERT_GE(wait_lsr(0x40), 0);
  EXPECT_EQ(0x80, in(LSR) & 0x80);
  for (int i = 0; i < 16; i++) in(RHR);
  EXPECT_EQ(0x00, in(LSR) & 0x81);
  for (int i = 0; i < 15; i++) send(uint8_t(0x20 + i));
  ASSERT_GE(wait_lsr(0x40), 0);
  for (int i = 0; i < 15; i++) EXPECT_EQ(0x20 + i, in(RHR));
  in(RHR);  // one read too many, where the error entry of old was
  EXPECT_EQ(0x00, in(LSR) & 0x80);
}

TEST_F(Uart, LoopbackModemLines) {
  in(MSR);
  out(MCR, 0x1f);
  EXPECT_EQ(0xfb, in(MSR));  // lines on; DCTS, DDSR, DDCD changed
  EXPECT_EQ(0xf0, in(MSR));
  out(MCR, 0x1b);  // OUT1 off: trailing edge of RI
  EXPECT_EQ(0xb4, in(MSR));
  out(MCR, 0x00);  // leaving loopback: the dummy's lines are low again
  EXPECT_EQ(0x00, in(MSR));
}

TEST_F(Uart, Out2GatesTheInterruptLine) {
  out(IER, 0x02);
  EXPECT_EQ(0x02, in(ISR) & 0x0f);  // pending, but OUT2 is off
  out(IER, 0x02);
  EXPECT_FALSE(PicProbe_Requested(4));
  out(MCR, 0x08);
  EXPECT_TRUE(PicProbe_Requested(4));
  out(MCR, 0x00);
  EXPECT_FALSE(PicProbe_Requested(4));
  out(MCR, 0x08);  // asserted again without another event
  EXPECT_TRUE(PicProbe_Requested(4));
}

TEST_F(Uart, IrqParameter) {
  const struct {
    const char* params;
    Bitu irq;
  } cases[] = {{"irq:5", 5}, {"irq:1", 4}, {"irq:16", 4}, {"irq:15", 15}, {"irq:x", 4},
               {"speed:3 irq:2", 2}, {"IRQ:5", 4}, {"", 4}};
  for (auto const& c : cases) {
    open(c.params);
    EXPECT_EQ(c.irq, port->irq) << c.params;
  }
}

}  // namespace
