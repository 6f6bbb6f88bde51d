// The CMOS clock with an injected local time: clock registers in BCD and
// binary, write masks, the periodic interrupt on emulated time, status
// flags, memory and disk registers, and a run-time rebuild.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "bios/bios_disk.h"
#include "machine/cmos.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "support/guest_memory.h"
#include "support/test_board.h"

namespace {

// The time that fake_clock hands to the CMOS code. It outlives a single test, so SetUp fills it
// anew for each one.
std::tm fake_now{};
bool fake_clock(std::tm& out) {
  out = fake_now;
  return true;
}

// Takes calendar values and turns them into std::tm's offsets: 2024 becomes 124 and February
// becomes 1. The weekday is not worked out from the date, so the caller has to pass a matching
// one, with 0 for Sunday.
void set_time(int year, int month, int day, int wday, int hour, int min, int sec) {
  fake_now = std::tm{};
  fake_now.tm_year = year - 1900;
  fake_now.tm_mon = month - 1;
  fake_now.tm_mday = day;
  fake_now.tm_wday = wday;
  fake_now.tm_hour = hour;
  fake_now.tm_min = min;
  fake_now.tm_sec = sec;
}

class Cmos : public ::testing::Test {
protected:
  void SetUp() override {
    CMOS_SetTimeSource(fake_clock);
    set_time(2024, 2, 29, 4, 12, 34, 56);
    CMOS_Init(&board.section);
  }
  void TearDown() override {
    CMOS_SetTimeSource(nullptr);
    // The disks that a test attaches are its local objects and are already destroyed when this
    // runs. The pointers are only cleared here, never followed, so that the next test starts
    // without images.
    for (auto& disk : imageDiskList) disk = nullptr;
  }
  // Selects the register through port 70h, then reads it through 71h. Reading is not always
  // harmless: a read of 0Ch clears its flags.
  uint8_t rd(uint8_t reg) {
    IO_WriteB(0x70, reg);
    return IO_ReadB(0x71);
  }
  void wr(uint8_t reg, uint8_t val) {
    IO_WriteB(0x70, reg);
    IO_WriteB(0x71, val);
  }
  TestBoard board{1000};
};

TEST_F(Cmos, ClockRegistersInBcdAndBinary) {
  struct Case {
    uint8_t reg_b;
    uint8_t reg;
    uint8_t expected;
  };
  // Bit 2 of 0Bh picks the format: 56 seconds read as 56h in BCD and as 38h in binary. The weekday
  // register is one above tm_wday, so Thursday's 4 becomes 5.
  const Case cases[] = {
      {0x02, 0x00, 0x56}, {0x06, 0x00, 0x38},  // seconds
      {0x02, 0x02, 0x34}, {0x06, 0x02, 0x22},  // minutes
      {0x02, 0x06, 0x05}, {0x02, 0x07, 0x29}, {0x02, 0x08, 0x02},
      {0x02, 0x09, 0x24}, {0x06, 0x09, 0x18},  // year
      {0x02, 0x32, 0x20}, {0x06, 0x32, 0x14},  // century
  };
  for (auto const& c : cases) {
    wr(0x0b, c.reg_b);
    EXPECT_EQ(rd(c.reg), c.expected) << "register " << std::hex << int(c.reg) << " with 0Bh=" << int(c.reg_b);
  }
  // Hours are 24-hour whatever bit 1 of 0Bh says.
  set_time(2024, 2, 29, 4, 15, 0, 0);
  for (uint8_t reg_b : {0x02, 0x00}) {
    wr(0x0b, reg_b);
    EXPECT_EQ(rd(0x04), 0x15);
  }
  for (uint8_t reg_b : {0x06, 0x04}) {
    wr(0x0b, reg_b);
    EXPECT_EQ(rd(0x04), 0x0f);
  }
  // The clock is read afresh every time and never written.
  wr(0x00, 0x11);
  set_time(2024, 2, 29, 4, 15, 0, 7);
  EXPECT_EQ(rd(0x00), 0x07);
}

TEST_F(Cmos, WriteMasks) {
  struct Case {
    uint8_t reg, written, stored;
  };
  // The stored value is the written one under the register's mask: AAh & 7Fh = 2Ah for 3Fh, while
  // 0Dh keeps bit 7 alone.
  const Case cases[] = {
      {0x30, 0x80, 0x00}, {0x30, 0xff, 0x7f}, {0x01, 0x80, 0x80}, {0x05, 0xff, 0xff},
      {0x0d, 0xff, 0x80}, {0x0d, 0x7f, 0x00}, {0x0e, 0xff, 0x7f}, {0x3f, 0xaa, 0x2a},
  };
  for (auto const& c : cases) {
    wr(c.reg, c.written);
    EXPECT_EQ(rd(c.reg), c.stored) << "register " << std::hex << int(c.reg);
  }
  board.time.AdvanceTo(0.5);  // away from the update-in-progress window
  wr(0x0a, 0xa6);
  EXPECT_EQ(rd(0x0a), 0x26) << "update in progress is not stored";
  CMOS_SetRegister(0x14, 0xff);
  EXPECT_EQ(rd(0x14), 0xff) << "set as is";
}

// Only the low six bits select: 95h & 3Fh = 15h and 56h & 3Fh = 16h.
TEST_F(Cmos, SelectionIgnoresTheNmiBitAndWrapsAt40h) {
  EXPECT_EQ(rd(0x95), 0x80) << "95h selects 15h";
  EXPECT_EQ(rd(0x56), 0x02) << "56h selects 16h";
  EXPECT_EQ(IO_ReadB(0x71), 0x02) << "the selection stays";
  EXPECT_EQ(IO_ReadB(0x70), 0xff) << "70h has no read handler";
}

TEST_F(Cmos, MemoryRegistersFollowTheGuestMemory) {
  struct Case {
    int memsize_mb;
    uint8_t low, high;  // extended memory in KB
  };
  // The extended memory is what lies above the first megabyte: 16 MB gives 15 * 1024 = 15360 =
  // 3C00h, and 63 MB gives 62 * 1024 = F800h.
  const Case cases[] = {{1, 0x00, 0x00}, {16, 0x00, 0x3c}, {63, 0x00, 0xf8}};
  for (auto const& c : cases) {
    GuestMemory memory{c.memsize_mb};
    // The memory has to exist before this call, which sets the registers from its size.
    CMOS_Init(&board.section);
    EXPECT_EQ(rd(0x17), c.low) << c.memsize_mb << " MB";
    EXPECT_EQ(rd(0x18), c.high) << c.memsize_mb << " MB";
    EXPECT_EQ(rd(0x30), c.low);
    EXPECT_EQ(rd(0x31), c.high);
  }
  // High byte 02h and low byte 80h make 0280h = 640.
  EXPECT_EQ(rd(0x15), 0x80) << "640 KB base memory";
  EXPECT_EQ(rd(0x16), 0x02);
  EXPECT_EQ(rd(0x0b), 0x02);
  EXPECT_EQ(rd(0x0d), 0x80);
}

// IRQ 8 comes up within a microsecond of `at`; reading 0Ch then re-arms it.
void expect_irq8_at(TestBoard& board, double at) {
  // Times are in milliseconds, so the window reaches 1.5 microseconds to either side. A failing
  // ASSERT leaves only this helper, and the calling test goes on.
  board.time.AdvanceTo(at - 0.0015);
  ASSERT_FALSE(PicProbe_Raised(8)) << "early, before " << at;
  board.time.AdvanceTo(at + 0.0015);
  ASSERT_TRUE(PicProbe_Raised(8)) << "missing at " << at;
  PicProbe_Acknowledge(8);
}

TEST_F(Cmos, PeriodicInterruptRunsOnWholePeriodsWhileRegisterCIsRead) {
  // Clears the mask of the second interrupt controller, which IRQ 8 belongs to.
  IO_WriteB(0xa1, 0x00);
  board.time.AdvanceTo(1.3);
  wr(0x0b, 0x46);  // periodic on, rate 6 (0Ah = 26h)
  // Periods count from time zero, not from the moment of switching on: 1.3 lies between the first
  // at 0.977 and the second at 1.953, so the first interrupt belongs to n = 2.
  for (int n = 2; n <= 6; n++) {
    expect_irq8_at(board, n * 0.9765625);
    EXPECT_EQ(rd(0x0c), 0xc0);
    EXPECT_EQ(rd(0x0c), 0x00);
  }
  // Without a read of 0Ch the interrupt comes once more, then no more.
  expect_irq8_at(board, 7 * 0.9765625);
  board.time.AdvanceMs(10);
  EXPECT_FALSE(PicProbe_Raised(8));
  EXPECT_EQ(rd(0x0c), 0xc0) << "the periods went by all the same";
  // The read just above came at about 16.84 ms, after period 17 at 16.60, so the next interrupt is
  // due at period 18, 17.58 ms.
  expect_irq8_at(board, 18 * 0.9765625);
}

TEST_F(Cmos, RatesZeroToTwoRunAtSevenToNine) {
  IO_WriteB(0xa1, 0x00);
  struct Case {
    uint8_t reg_a;
    double period;
  };
  const Case cases[] = {{0x20, 1.953125}, {0x21, 3.90625}, {0x22, 7.8125}, {0x23, 0.1220703125}, {0x2f, 500.0}};
  for (auto const& c : cases) {
    // Switches the interrupt off before clearing what is pending, so nothing from the previous
    // rate can be taken for the new one.
    wr(0x0b, 0x02);
    PicProbe_Acknowledge(8);
    rd(0x0c);
    const double start = board.time.Now();
    wr(0x0a, c.reg_a);
    wr(0x0b, 0x42);
    // The first whole period after start: from 3.0 with a period of 1.953125, floor gives 1 and
    // the result is 2 * 1.953125 = 3.90625. A start exactly on a period moves on to the next.
    const double first = (std::floor(start / c.period) + 1) * c.period;
    expect_irq8_at(board, first);
    rd(0x0c);
    expect_irq8_at(board, first + c.period);
    rd(0x0c);
  }
}

TEST_F(Cmos, FlagsWithThePeriodicInterruptOff) {
  board.time.AdvanceTo(1.0);
  // The first period ended at 0.977 ms. Bit 6 is set even with the interrupt off, but bit 7, the
  // request itself, stays clear.
  EXPECT_EQ(rd(0x0c), 0x40) << "a period has passed since start";
  EXPECT_EQ(rd(0x0c), 0x00) << "not again within the same period";
  board.time.AdvanceTo(2.0);
  EXPECT_EQ(rd(0x0c), 0x40);
  board.time.AdvanceTo(1000.5);
  EXPECT_EQ(rd(0x0c), 0x50) << "update ended: once per 1000 ms";
  board.time.AdvanceTo(1500.5);
  // Another periodic flag, but no second update within the same 1000 ms.
  EXPECT_EQ(rd(0x0c), 0x40);
}

TEST_F(Cmos, UpdateInProgressAtTheStartOfEachMillisecond) {
  board.time.AdvanceTo(5.0);
  EXPECT_EQ(rd(0x0a), 0xa6);
  board.time.AdvanceTo(5.5);
  EXPECT_EQ(rd(0x0a), 0x26);
}

TEST_F(Cmos, DiskRegistersDescribeTheAttachedImages) {
  GuestMemory memory;  // the floppies count themselves in the equipment word
  imageDisk floppy_a(nullptr, "a.img", 1440, false), floppy_b(nullptr, "b.img", 720, false);
  imageDisk hard_disk(nullptr, "c.img", 0, true);
  hard_disk.Set_Geometry(16, 1024, 63, 512);

  EXPECT_EQ(rd(0x10), 0x00) << "no images";
  EXPECT_EQ(rd(0x12), 0x00);
  EXPECT_EQ(rd(0x1d), 0x00);
  // Each floppy has half of register 10h: drive A's type 4 in the high half gives 40h, and drive
  // B's type 3 then makes it 43h.
  imageDiskList[0] = &floppy_a;
  EXPECT_EQ(rd(0x10), 0x40);
  imageDiskList[1] = &floppy_b;
  EXPECT_EQ(rd(0x10), 0x43);
  imageDiskList[2] = &hard_disk;
  EXPECT_EQ(rd(0x12), 0xf0);
  EXPECT_EQ(rd(0x19), 0x2f);
  EXPECT_EQ(rd(0x1a), 0x00);
  // Low bytes come first: 0400h is 1024 cylinders, then 10h is 16 heads, and the last byte, 3Fh,
  // is 63 sectors.
  const uint8_t drive80[] = {0x00, 0x04, 0x10, 0xff, 0xff, 0xc8, 0x00, 0x04, 0x3f};
  for (uint8_t i = 0; i < 9; i++) {
    EXPECT_EQ(rd(0x1b + i), drive80[i]) << "register " << std::hex << 0x1b + i;
    EXPECT_EQ(rd(0x24 + i), 0x00) << "no drive 81h";
  }
  // Changed on the attached disk without a new init, so the register must be worked out on
  // reading. With 16 heads it was C8h; 8 heads drop bit 3.
  hard_disk.heads = 8;
  EXPECT_EQ(rd(0x20), 0xc0);
  imageDiskList[3] = &hard_disk;
  EXPECT_EQ(rd(0x12), 0xff);
  EXPECT_EQ(rd(0x1a), 0x2f);
  EXPECT_EQ(rd(0x2c), 0x3f);
  EXPECT_EQ(rd(0x39), 0x00);
}

TEST_F(Cmos, ARunTimeRebuildOfTheSectionKeepsThePortsAndTheRegisters) {
  // SetUp called CMOS_Init directly, so the section does not know it yet; without this,
  // ExecuteInit would not run it again.
  board.section.AddInitFunction(&CMOS_Init, true);
  wr(0x01, 0x42);
  CMOS_SetRegister(0x14, 0x2d);
  board.section.ExecuteDestroy(false);
  board.section.ExecuteInit(false);
  EXPECT_EQ(rd(0x01), 0x42);
  EXPECT_EQ(rd(0x14), 0x2d);
  EXPECT_EQ(rd(0x00), 0x56);
}

}  // namespace
