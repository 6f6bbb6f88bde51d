// The 8254 on fake time: periods, count sequences in modes 0/2/3, latches,
// read-back, gate 2, BCD and the speaker's counter reports.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "machine/inout.h"
#include "machine/pic.h"
#include "machine/pit8254.h"
#include "support/test_board.h"

namespace {

// 1000 cycles per ms: port accesses cost no emulated time and one cycle
// is one microsecond.
class Pit : public ::testing::Test {
protected:
  void SetUp() override { TIMER_Init(&board.section); }

  uint16_t read_count(Bitu port) {
    const uint8_t lsb = IO_ReadB(port);
    return uint16_t(lsb | IO_ReadB(port) << 8);
  }
  void write_count(Bitu port, uint16_t count) {
    IO_WriteB(port, uint8_t(count));
    IO_WriteB(port, uint8_t(count >> 8));
  }
  // IRQ 0 comes up within a microsecond of `at`; it is then served and ended.
  void expect_irq0_at(double at) {
    board.time.AdvanceTo(at - 0.0015);
    ASSERT_FALSE(PicProbe_Raised(0)) << "early, before " << at;
    board.time.AdvanceTo(at + 0.0015);
    ASSERT_TRUE(PicProbe_Raised(0)) << "missing at " << at;
    PicProbe_Acknowledge(0);
  }
  void expect_no_irq0_until(double until) {
    board.time.AdvanceTo(until);
    EXPECT_FALSE(PicProbe_Raised(0));
  }

  TestBoard board{1000};
};

TEST_F(Pit, StartsAsTheEighteenHertzTick) {
  for (int n = 1; n <= 3; n++) expect_irq0_at(54.9254 * n);
  // Mode 3 counts down from 65536 by two, twice per period.
  board.time.AdvanceTo(3 * 54.9254 + 1.0);
  const uint16_t count = read_count(0x40);
  EXPECT_EQ(count % 2, 0);
  EXPECT_NEAR(count, 65536 - 2 * 1193, 2);
}

TEST_F(Pit, ProgrammedRateStartsOnePeriodAfterTheHighByte) {
  board.time.AdvanceTo(0.3);
  IO_WriteB(0x43, 0x36);
  IO_WriteB(0x40, 0x9c);
  board.time.AdvanceTo(0.5);
  EXPECT_FALSE(PicProbe_Raised(0)) << "no events between control word and count";
  IO_WriteB(0x40, 0x2e);  // 2E9Ch = 11932: 10.00015 ms
  for (int n = 1; n <= 3; n++) expect_irq0_at(0.5 + 10.00015 * n);
}

TEST_F(Pit, Mode2ReloadWaitsForTheEndOfTheRunningCycle) {
  IO_WriteB(0x43, 0x34);
  write_count(0x40, 11932);  // 10 ms, at once (new mode)
  board.time.AdvanceTo(3.0);
  write_count(0x40, 4000);  // 3.35238 ms, after the running cycle
  expect_irq0_at(10.00015);
  board.time.AdvanceTo(10.00015 + 1.0);
  EXPECT_NEAR(read_count(0x40), 4000 - 1193.182, 2) << "the new cycle started at the old end";
  expect_irq0_at(10.00015 + 3.352381);
  expect_irq0_at(10.00015 + 2 * 3.352381);
}

TEST_F(Pit, Mode0InterruptsOnceAndThenWraps) {
  board.time.AdvanceTo(1.0);
  IO_WriteB(0x43, 0x30);
  write_count(0x40, 1000);
  expect_irq0_at(1.0 + 0.838095);
  // 20 ms after the terminal count the counter has wrapped below 65535.
  board.time.AdvanceTo(1.0 + 0.838095 + 20.0);
  EXPECT_NEAR(read_count(0x40), 65535 - 20 * 1193.182, 2);
  expect_no_irq0_until(200.0);
}

TEST_F(Pit, CountSequencesOfModes0And2) {
  struct Case {
    uint8_t control;
    uint16_t count;
    double at;  // ms after the count was written
    double expected;
  };
  const Case cases[] = {
      {0x30, 5000, 1.0, 5000 - 1193.182},
      {0x30, 5000, 4.0, 5000 - 4 * 1193.182},
      {0x34, 5000, 1.0, 5000 - 1193.182},
      {0x34, 5000, 5.0, 5000 * 2 - 5 * 1193.182},  // second cycle
      {0x36, 5000, 1.0, 5000 - 2 * 1193.182},      // mode 3: by two
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << std::hex << int(c.control) << std::dec << " at " << c.at);
    const double start = board.time.Now();
    IO_WriteB(0x43, c.control);
    write_count(0x40, c.count);
    board.time.AdvanceTo(start + c.at);
    EXPECT_NEAR(read_count(0x40), c.expected, 2);
  }
}

TEST_F(Pit, LatchCommandHoldsTheCountUntilBothBytesAreRead) {
  IO_WriteB(0x43, 0x34);
  write_count(0x40, 10000);
  board.time.AdvanceTo(1.0);
  IO_WriteB(0x43, 0x00);
  board.time.AdvanceTo(6.0);
  EXPECT_NEAR(read_count(0x40), 10000 - 1193.182, 1);
  EXPECT_NEAR(read_count(0x40), 10000 - 6 * 1193.182, 1) << "the next pair latches afresh";
}

TEST_F(Pit, ReadBackReturnsStatusThenCount) {
  board.time.AdvanceTo(1.0);
  IO_WriteB(0x43, 0xc2);
  board.time.AdvanceTo(3.0);
  EXPECT_EQ(IO_ReadB(0x40), 0xb6) << "output high, LSB/MSB, mode 3, binary";
  EXPECT_NEAR(read_count(0x40), 65536 - 2 * 1193.182, 2) << "count latched at 1 ms";

  // One status at a time: a second status latch waits for the first read.
  IO_WriteB(0x43, 0xe2);  // status of counter 0 only
  IO_WriteB(0x43, 0xe4);  // status of counter 1: ignored while locked
  EXPECT_LE(IO_ReadB(0x41), 18) << "a count, not a status byte";
  EXPECT_EQ(IO_ReadB(0x40), 0xb6);
  IO_WriteB(0x43, 0xe4);
  EXPECT_EQ(IO_ReadB(0x41), 0x94) << "counter 1: output high, LSB only, mode 2";
}

TEST_F(Pit, NewModeStatusAndOutput) {
  IO_WriteB(0x43, 0x30);  // mode 0 without a count: output low
  IO_WriteB(0x43, 0xe2);
  EXPECT_EQ(IO_ReadB(0x40), 0x70);
  write_count(0x40, 1000);
  IO_WriteB(0x43, 0xe2);
  EXPECT_EQ(IO_ReadB(0x40), 0x30);
  // A new mode while the output is low raises IRQ 0 at once.
  IO_WriteB(0x43, 0x34);
  EXPECT_TRUE(PicProbe_Raised(0));
}

// What counter 2 reported: (count, mode) per call.
std::vector<std::pair<Bitu, Bitu>> counter2_reports;
void record_counter2(Bitu cntr, Bitu mode) { counter2_reports.push_back({cntr, mode}); }

TEST_F(Pit, Counter2ReportsToTheSpeakerAndFollowsItsGate) {
  counter2_reports.clear();
  TIMER_SetCounter2Listener(record_counter2);
  IO_WriteB(0x43, 0xb6);
  write_count(0x42, 1193);
  IO_WriteB(0x43, 0xb4);  // mode 2
  write_count(0x42, 0);   // the count 0 reloads 65536
  TIMER_SetCounter2Listener(nullptr);
  EXPECT_EQ(counter2_reports, (std::vector<std::pair<Bitu, Bitu>>{{0, 3}, {1193, 3}, {0, 3}, {0x10000, 2}}));
  IO_WriteB(0x43, 0xb6);
  write_count(0x42, 1193);

  // Gate off (the start state): the count stands still.
  board.time.AdvanceTo(0.3);
  const uint16_t held = read_count(0x42);
  board.time.AdvanceTo(0.7);
  EXPECT_EQ(read_count(0x42), held);

  TIMER_SetGate2(true);
  const double start = board.time.Now();
  board.time.AdvanceTo(start + 0.25);
  EXPECT_TRUE(TIMER_GetOutput2());
  EXPECT_NE(read_count(0x42), held);
  board.time.AdvanceTo(start + 0.75);
  EXPECT_FALSE(TIMER_GetOutput2()) << "second half of the square wave";
  TIMER_SetGate2(false);
  const uint16_t stopped = read_count(0x42);
  board.time.AdvanceTo(start + 0.9);
  EXPECT_EQ(read_count(0x42), stopped);
}

TEST_F(Pit, PortFortyOneTakesNoWrites) {
  IO_WriteB(0x41, 0x00);
  IO_WriteB(0x41, 0x80);
  for (int i = 0; i < 5; i++) {
    board.time.AdvanceMs(0.004);
    EXPECT_LE(IO_ReadB(0x41), 18) << "still counting down from 18, LSB only";
  }
}

TEST_F(Pit, BcdCounting) {
  IO_WriteB(0x43, 0x35);  // counter 0, mode 2, BCD
  write_count(0x40, 0x1000);  // 1000 decimal
  board.time.AdvanceTo(0.5);
  const uint16_t bcd = read_count(0x40);
  EXPECT_NEAR(1000 * ((bcd >> 12) & 15) + 100 * ((bcd >> 8) & 15) + 10 * ((bcd >> 4) & 15) + (bcd & 15),
              1000 - 0.5 * 1193.182, 1);
  expect_irq0_at(0.838095);

  IO_WriteB(0x43, 0x35);
  const double start = board.time.Now();
  write_count(0x40, 0x0000);  // 0 is 9999 in BCD, not 10000
  for (int n = 1; n <= 100; n++) expect_irq0_at(start + n * 9999 / 1193.182);
}

TEST_F(Pit, BcdReadsOfCountsAboveNineThousandNineHundredNinetyNine) {
  // Mode 5 reads FFFFh; a new-mode count wraps through 16 bits. Both show
  // the count modulo 10000, always as valid BCD digits.
  IO_WriteB(0x43, 0x3b);
  write_count(0x40, 0x0100);
  EXPECT_EQ(read_count(0x40), 0x5535);

  IO_WriteB(0x43, 0x31);  // mode 0, BCD, no count yet
  for (int i = 0; i < 20; i++) {
    board.time.AdvanceMs(0.37);
    const uint16_t shown = read_count(0x40);
    for (int nibble = 0; nibble < 4; nibble++) EXPECT_LE((shown >> (4 * nibble)) & 15, 9) << std::hex << shown;
  }
}

TEST_F(Pit, DestroyStopsTheTick) {
  TIMER_Destroy(&board.section);
  expect_no_irq0_until(120.0);
  EXPECT_EQ(IO_ReadB(0x40), 0xff);
}

}  // namespace
