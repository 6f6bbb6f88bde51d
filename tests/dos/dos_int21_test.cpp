// INT 21h: the dispatch frame and the kernel's own rows (character I/O,
// date and time, version, country, list of lists, extended country
// information), as handler fixtures on the DOS machine.
#include <gtest/gtest.h>

#include <string>

#include "bios/bios_keyboard.h"
#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_structures.h"
#include "drives/drives.h"
#include "machine/inout.h"
#include "machine/mem.h"
#include "machine/serialport.h"
#include "runtime/cmdline.h"
#include "support/dos_machine.h"

namespace {

// Linear address of the scratch segment, the segment number times 16. A test passes an offset in
// DX or DI and then reads or writes the same bytes here at kScratch plus that offset.
constexpr PhysAddr kScratch = PhysAddr(DosMachine::kScratch) << 4;

// Shared fixture for the INT 21h cases. A test loads the registers, calls m.Int21, which returns
// the flags after the call, and then checks registers, guest memory or the kernel's dos state.
// Several tests pass 0203h as the entry flags: carry is set in it, so a clear carry afterwards is
// the call's own doing.
class Int21 : public ::testing::Test {
protected:
  // Buffer addresses such as DS:DX mean scratch memory only while these segments stand. A test
  // that loads DS itself, or makes a call that returns a pointer in DS or ES, loses that for the
  // rest of its run.
  void SetUp() override { m.UseScratchSegments(); }

  // The text of row 0 of the screen up to the first blank cell run.
  static std::string ScreenRow(unsigned row, unsigned length) {
    std::string text;
    // Each text cell takes two bytes, character first and attribute second, with 80 cells to a
    // row. Row 1, column 2 is therefore at offset (80 + 2) * 2 = 164. Exactly length cells are
    // read, blanks included.
    for (unsigned col = 0; col < length; col++) text += char(mem_readb(0xb8000 + (row * 80 + col) * 2));
    return text;
  }
  // A BIOS key word has the scan code in the high byte and the character in the low one: 'A' with
  // the default scan becomes 1E41h. The default is the same for every character, so tests that use
  // it can only rely on the ASCII half.
  static void Key(int ascii, uint8_t scan = 0x1e) { BIOS_AddKeyToBuffer(uint16_t(scan << 8 | uint8_t(ascii))); }

  DosMachine m;
};

TEST_F(Int21, VersionAnswersFiveWithTheOemByteByAl) {
  struct Case {
    uint8_t al, bh_in, bh_out;
  };
  // BH goes in as 12h each time, so getting 12h back for AL=2 shows that BH is left alone there.
  // BL and CX start nonzero so that their zeros must come from the call.
  for (const Case& c : {Case{0, 0x12, 0xff}, Case{1, 0x12, 0x10}, Case{2, 0x12, 0x12}}) {
    reg_ax = uint16_t(0x3000 | c.al);
    reg_bh = c.bh_in;
    reg_bl = 0x55;
    reg_cx = 0x1234;
    m.Int21();
    EXPECT_EQ(0x0005, reg_ax) << int(c.al);
    EXPECT_EQ(c.bh_out, reg_bh) << int(c.al);
    EXPECT_EQ(0, reg_bl);
    EXPECT_EQ(0, reg_cx);
  }
}

TEST_F(Int21, UnlistedFunctionsClearAlAndNothingElse) {
  for (uint8_t ah : {0x18, 0x1d, 0x1e, 0x20, 0x5e, 0x61, 0x6b, 0x6d, 0x70, 0x72, 0xff}) {
    // The upper half of EAX and AL start nonzero, so a change to either shows. For AH=18h,
    // 12341877h must come back as 12341800h.
    reg_eax = 0x12340000u | uint32_t(ah) << 8 | 0x77;
    reg_ebx = 0x1111;
    reg_ecx = 0x2222;
    reg_edx = 0x3333;
    // Carry goes in set and must come back set: an unlisted function reports neither success nor
    // failure through the flags.
    const uint16_t flags = m.Int21(0x0203);
    EXPECT_EQ(0x12340000u | uint32_t(ah) << 8, reg_eax) << std::hex << int(ah);
    EXPECT_EQ(0x1111u, reg_ebx);
    EXPECT_EQ(0x2222u, reg_ecx);
    EXPECT_EQ(0x3333u, reg_edx);
    EXPECT_EQ(0x0203, flags);
  }
}

TEST_F(Int21, SavesTheCallersRegistersBelowItsStackButNotForThePspCalls) {
  const DOS_PSP psp(m.shell_psp);
  // The stack field is zeroed before each call, so a nonzero value afterwards was written by that
  // call. Every register gets its own value, which makes two swapped slots in the frame visible.
  auto call = [&](uint16_t ax) {
    psp.SetStack(0);
    reg_ax = ax;
    reg_bx = 0xb0b0;
    reg_cx = 0xc0c0;
    reg_dx = 0xd0d0;
    reg_si = 0x5151;
    reg_di = 0xd1d1;
    reg_bp = 0xb9b9;
    m.Int21();
  };
  call(0x3000);
  // The INT left SP at FFEAh on the scratch stack 7000h.
  EXPECT_EQ(RealMake(0x7000, 0xffea - 18), psp.GetStack());
  const PhysAddr frame = PhysMake(0x7000, 0xffea - 18);
  // Nine words make the 18 bytes subtracted above, so the frame starts at FFEAh - 12h = FFD8h.
  // From the lowest address up it holds AX, BX, CX, DX, SI, DI, BP and then the two scratch
  // segment registers.
  const uint16_t expected[9] = {0x3000, 0xb0b0, 0xc0c0, 0xd0d0, 0x5151, 0xd1d1, 0xb9b9, DosMachine::kScratch,
                                DosMachine::kScratch};
  for (unsigned i = 0; i < 9; i++) EXPECT_EQ(expected[i], mem_readw(frame + 2 * i)) << i;
  for (uint16_t ax : {0x5000, 0x5100, 0x6200, 0x6400}) {
    call(ax);
    EXPECT_EQ(0u, psp.GetStack()) << std::hex << ax;
  }
}

TEST_F(Int21, CharacterOutputExpandsTabsAndStringsStopAtTheDollar) {
  reg_ah = 0x02;
  reg_dl = 'A';
  m.Int21();
  EXPECT_EQ('A', reg_al);
  reg_ah = 0x02;
  reg_dl = 0x09;
  m.Int21();
  EXPECT_EQ(0x20, reg_al);  // TAB answers a blank
  // The 'z' behind the dollar must not be printed. 'A' fills column 0, the TAB fills columns 1 to
  // 7, and "xy" lands in columns 8 and 9, which leaves the BIOS cursor column at 10. A printed 'z'
  // would make it 11.
  MEM_BlockWrite(kScratch + 0x100, "xy$z", 4);
  reg_ah = 0x09;
  reg_dx = 0x100;
  m.Int21();
  EXPECT_EQ(0x24, reg_al);
  EXPECT_EQ("A       xy", ScreenRow(0, 10));
  EXPECT_EQ(10, mem_readb(0x450));
}

TEST_F(Int21, PrinterOutputIsDiscarded) {
  reg_ah = 0x05;
  reg_dl = 'P';
  EXPECT_NO_THROW(m.Int21());
}

// A serial line whose far end wires DTR back to DSR and RTS to CTS, sends
// every byte at once and records it.
class WiredSerial final : public CSerial {
public:
  // Init_Registers runs in this constructor's body, where virtual calls already reach the
  // overrides below. From the base constructor they would not.
  explicit WiredSerial(CommandLine* cmd) : CSerial(0, cmd) { Init_Registers(); }
  void handleUpperEvent(uint16_t) override {}
  void updateMSR() override {}
  void setRTSDTR(bool rts, bool dtr) override {
    setRTS(rts);
    setDTR(dtr);
  }
  void setRTS(bool val) override { setCTS(val); }
  void setDTR(bool val) override { setDSR(val); }
  void transmitByte(uint8_t val, bool first) override {
    sent += char(val);
    // A byte marked first gets the start notice before the completion notice. Both happen inside
    // this call, so no timed event is needed and handleUpperEvent can stay empty.
    if (first) ByteTransmitting();
    ByteTransmitted();
  }
  void setBreak(bool) override {}
  void updatePortConfig(uint16_t, uint8_t) override {}
  std::string sent;
};

TEST_F(Int21, AuxiliaryInputAndOutputGoThroughCom1) {
  const uint16_t saved_base = mem_readw(0x400);
  CommandLine cmd("", "");
  auto* port = new WiredSerial(&cmd);
  serialports[0] = port;
  // The word at 0:400h is the BIOS data area's base address for COM1. It has to agree with the
  // port object installed in slot 0.
  mem_writew(0x400, 0x3f8);

  for (char c : {'O', 'K'}) {
    reg_ah = 0x04;
    reg_dl = uint8_t(c);
    m.Int21();
  }
  EXPECT_EQ("OK", port->sent);
  EXPECT_EQ(0x01, IO_ReadB(0x3f8 + 4));  // DTR left on, RTS dropped

  port->receiveByte('z');
  reg_ax = 0x0300;
  m.Int21();
  EXPECT_EQ('z', reg_al);
  // Offset 4 is the modem control register, with DTR in bit 0 and RTS in bit 1. After input both
  // are on, while output above ended with 01h.
  EXPECT_EQ(0x03, IO_ReadB(0x3f8 + 4));

  // Without COM1 in the BIOS data area both calls do nothing.
  mem_writew(0x400, 0);
  port->receiveByte('y');
  reg_ax = 0x0300;
  m.Int21();
  EXPECT_EQ(0x00, reg_al);
  reg_ah = 0x04;
  reg_dl = 'N';
  m.Int21();
  EXPECT_EQ("OK", port->sent);

  // The slot is cleared before the port is deleted, so it never points at a freed object. The
  // checks above are EXPECTs, which let a failing test still reach this cleanup.
  serialports[0] = nullptr;
  delete port;
  mem_writew(0x400, saved_base);
}

TEST_F(Int21, BufferedInputEditsAndStopsAtCarriageReturn) {
  for (int c : {0x41, 0x42, 0x08, 0x43, 0x0d}) Key(c);
  // The buffer's first byte is the capacity, the second receives the count, and the text starts at
  // the third. The keys A, B, backspace, C, Enter leave "AC" with count 2; the carriage return is
  // stored but not counted.
  mem_writeb(kScratch + 0x200, 10);
  reg_ah = 0x0a;
  reg_dx = 0x200;
  m.Int21();
  EXPECT_EQ(2, mem_readb(kScratch + 0x201));
  EXPECT_EQ('A', mem_readb(kScratch + 0x202));
  EXPECT_EQ('C', mem_readb(kScratch + 0x203));
  EXPECT_EQ(0x0d, mem_readb(kScratch + 0x204));
}

TEST_F(Int21, BufferedInputWithCapacityOneTakesOnlyCarriageReturn) {
  for (int c : {0x41, 0x42, 0x0d}) Key(c);
  mem_writeb(kScratch + 0x200, 1);
  // The capacity includes the carriage return, so with 1 there is no room for 'A' or 'B'. The EEh
  // filler shows that the 0Dh was really written.
  mem_writeb(kScratch + 0x202, 0xee);
  reg_ah = 0x0a;
  reg_dx = 0x200;
  m.Int21();
  EXPECT_EQ(0, mem_readb(kScratch + 0x201));
  EXPECT_EQ(0x0d, mem_readb(kScratch + 0x202));
}

TEST_F(Int21, BufferedInputAtTheEndOfRedirectedInputEndsTheLine) {
  m.c->AddFile("IN.TXT", "AB");
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\IN.TXT", OPEN_READ, &handle));
  // Handle 0 now refers to the file, which has no carriage return. The call has to end the line
  // itself when the data runs out, storing 0Dh after "AB".
  ASSERT_TRUE(DOS_ForceDuplicateEntry(handle, 0));
  mem_writeb(kScratch + 0x200, 10);
  reg_ah = 0x0a;
  reg_dx = 0x200;
  EXPECT_NO_THROW(m.Int21());
  EXPECT_EQ(2, mem_readb(kScratch + 0x201));
  EXPECT_EQ(0x0d, mem_readb(kScratch + 0x204));
  // With handle 0 closed the line ends at once, as at the end of input.
  ASSERT_TRUE(DOS_CloseFile(0));
  mem_writeb(kScratch + 0x200, 10);
  // A stale count, so that the 0 checked below must have been written by the call.
  mem_writeb(kScratch + 0x201, 0x55);
  reg_ah = 0x0a;
  reg_dx = 0x200;
  m.Int21();
  EXPECT_EQ(0, mem_readb(kScratch + 0x201));
  EXPECT_EQ(0x0d, mem_readb(kScratch + 0x202));
}

TEST_F(Int21, DirectConsoleInputReportsByZeroFlag) {
  reg_ah = 0x06;
  reg_dl = 0xff;
  // DL=FFh asks for input without waiting. With no key, ZF is set and AL is 0; with a key, ZF is
  // clear and AL holds it.
  uint16_t flags = m.Int21();
  EXPECT_EQ(0, reg_al);
  EXPECT_TRUE(flags & FLAG_ZF);
  Key('k');
  reg_ah = 0x06;
  reg_dl = 0xff;
  flags = m.Int21();
  EXPECT_EQ('k', reg_al);
  EXPECT_FALSE(flags & FLAG_ZF);
  reg_ah = 0x06;
  reg_dl = 0x09;  // direct output writes TAB as a character
  m.Int21();
  EXPECT_EQ(0x09, reg_al);
  EXPECT_EQ(0x09, mem_readb(0xb8000));
}

TEST_F(Int21, InputStatusAndFlushThenCall) {
  reg_ah = 0x0b;
  m.Int21();
  EXPECT_EQ(0x00, reg_al);
  Key('x');
  Key('y');
  reg_ah = 0x0b;
  m.Int21();
  EXPECT_EQ(0xff, reg_al);
  reg_ax = 0x0c00;  // flush only
  m.Int21();
  EXPECT_EQ(0, reg_al);
  // Equal head and tail pointers mean the BIOS key ring is empty, so both keys are gone.
  EXPECT_EQ(mem_readw(BIOS_KEYBOARD_BUFFER_HEAD), mem_readw(BIOS_KEYBOARD_BUFFER_TAIL));
  // Input redirected from a file is not flushed; AL=08h then reads it.
  m.c->AddFile("IN.TXT", "Q");
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\IN.TXT", OPEN_READ, &handle));
  ASSERT_TRUE(DOS_ForceDuplicateEntry(handle, 0));
  reg_ax = 0x0c08;
  m.Int21();
  EXPECT_EQ(0x0c, reg_ah);
  EXPECT_EQ('Q', reg_al);
}

// Years run from 1980 to 2107, what a file's date stamp can hold.
TEST_F(Int21, SetDateAcceptsLeapDaysOfYearsDivisibleByFour) {
  struct Case {
    uint16_t year;
    uint8_t month, day, al;
  };
  // Each refused row breaks one rule: 29 February in a common year, a year below or above the
  // range, 31 April, month 13, day 0. The last row has to be an accepted one, because the checks
  // after the loop read the date it leaves behind.
  const Case cases[] = {{1984, 2, 29, 0x00}, {2000, 2, 29, 0x00}, {1983, 2, 29, 0xff}, {1979, 12, 31, 0xff},
                        {2023, 4, 31, 0xff}, {2023, 13, 1, 0xff},  {2023, 1, 0, 0xff},   {2107, 12, 31, 0x00},
                        {2108, 1, 1, 0xff},  {2023, 12, 31, 0x00}};
  for (const Case& c : cases) {
    reg_ah = 0x2b;
    reg_cx = c.year;
    reg_dh = c.month;
    reg_dl = c.day;
    m.Int21();
    EXPECT_EQ(c.al, reg_al) << c.year << "-" << int(c.month) << "-" << int(c.day);
  }
  EXPECT_EQ(2023, dos.date.year);
  EXPECT_EQ(12, dos.date.month);
  EXPECT_EQ(31, dos.date.day);
}

TEST_F(Int21, GetDateGivesTheWeekday) {
  struct Case {
    uint16_t year;
    uint8_t month, day, weekday;
  };
  for (const Case& c : {Case{2023, 6, 15, 4}, Case{2000, 1, 1, 6}, Case{1980, 1, 1, 2}, Case{2024, 2, 29, 4}}) {
    // The date is stored directly, so this test does not depend on AH=2Bh. Weekdays count from
    // Sunday as 0: 15 June 2023 was a Thursday, 4.
    dos.date = DOS_Date{c.year, c.month, c.day};
    reg_ah = 0x2a;
    m.Int21();
    EXPECT_EQ(c.weekday, reg_al) << c.year;
    EXPECT_EQ(0x2a, reg_ah);
    EXPECT_EQ(c.year, reg_cx);
    EXPECT_EQ(c.month, reg_dh);
    EXPECT_EQ(c.day, reg_dl);
  }
}

TEST_F(Int21, AddDaysStepsOneMonthAtMost) {
  struct Case {
    DOS_Date from;
    uint8_t days;
    DOS_Date to;
  };
  const Case cases[] = {
      {{1983, 2, 28}, 1, {1983, 3, 1}},  {{1984, 2, 28}, 1, {1984, 2, 29}}, {{1984, 2, 29}, 1, {1984, 3, 1}},
      {{1999, 12, 31}, 1, {2000, 1, 1}}, {{2023, 4, 30}, 1, {2023, 5, 1}},  {{2023, 6, 14}, 1, {2023, 6, 15}},
  };
  for (const Case& c : cases) {
    dos.date = c.from;
    // One day is added in each case, crossing the end of February in common and leap years, the
    // end of a 30-day month and the end of a year, plus one step inside a month.
    DOS_AddDays(c.days);
    EXPECT_EQ(c.to.year, dos.date.year) << c.from.year << "-" << int(c.from.month) << "-" << int(c.from.day);
    EXPECT_EQ(c.to.month, dos.date.month);
    EXPECT_EQ(c.to.day, dos.date.day);
  }
}

TEST_F(Int21, SetTimeKeepsTheClockButZeroCountsFromNow) {
  reg_ah = 0x2d;
  reg_cx = 0x0800;
  reg_dx = 0;
  m.Int21();
  EXPECT_EQ(0, reg_al);
  reg_ah = 0x2c;
  m.Int21();
  // The BIOS time of day, pinned at noon: 786521 ticks read as 11:59:59.98.
  EXPECT_EQ(11, reg_ch);
  EXPECT_EQ(59, reg_cl);
  EXPECT_EQ(59, reg_dh);
  EXPECT_EQ(98, reg_dl);

  reg_ah = 0x2d;
  reg_cx = 0;
  reg_dx = 0;
  m.Int21();
  EXPECT_EQ(0, reg_al);
  // The timer runs at about 18.2065 ticks a second, so 91 ticks are 4.998 seconds. The seconds are
  // cut off, not rounded, hence the 4 expected in DH.
  mem_writed(0x46c, mem_readd(0x46c) + 91);  // five seconds on
  reg_ah = 0x2c;
  m.Int21();
  EXPECT_EQ(0x2c, reg_ah);
  EXPECT_EQ(0, reg_ch);
  EXPECT_EQ(0, reg_cl);
  EXPECT_EQ(4, reg_dh);

  // Hour 24 (CH=18h) and minute 60 (CL=3Ch) are each one past the last valid value.
  for (uint16_t cx : {0x1800, 0x003c}) {
    reg_ah = 0x2d;
    reg_cx = cx;
    reg_dx = 0;
    m.Int21();
    EXPECT_EQ(0xff, reg_al) << std::hex << cx;
  }
  reg_ah = 0x2d;
  reg_cx = 0;
  reg_dx = 0x0064;  // 100 hundredths
  m.Int21();
  EXPECT_EQ(0xff, reg_al);
}

TEST_F(Int21, BreakFlagAndBootDrive) {
  reg_ax = 0x3301;
  reg_dl = 1;
  m.Int21();
  reg_ax = 0x3300;
  m.Int21();
  EXPECT_EQ(1, reg_dl);
  // Subfunction 02h swaps: DL returns the old setting, 1, while the 0 passed in becomes the new
  // one.
  reg_ax = 0x3302;
  reg_dl = 0;
  m.Int21();
  EXPECT_EQ(1, reg_dl);
  EXPECT_FALSE(dos.breakcheck);
  reg_ax = 0x3305;
  m.Int21();
  EXPECT_EQ(3, reg_dl);
  reg_ax = 0x3306;
  m.Int21();
  EXPECT_EQ(0x0005, reg_bx);
  EXPECT_EQ(0x1000, reg_dx);
  reg_ax = 0x3307;
  m.Int21();
  EXPECT_EQ(0xff, reg_al);
}

TEST_F(Int21, VectorsInDosFlagAndSwitchCharacter) {
  reg_ax = 0x2561;
  // DS:DX is the new vector here, so DS stops pointing at scratch memory. The rest of the test
  // passes no buffer through DS.
  SegSet16(ds, 0x1234);
  reg_dx = 0x5678;
  m.Int21();
  reg_ax = 0x3561;
  m.Int21();
  EXPECT_EQ(0x1234, SegValue(es));
  EXPECT_EQ(0x5678, reg_bx);
  reg_ah = 0x34;
  m.Int21();
  EXPECT_EQ(0x00b2, SegValue(es));
  EXPECT_EQ(0x0001, reg_bx);
  reg_ax = 0x3700;
  m.Int21();
  EXPECT_EQ(0, reg_al);
  EXPECT_EQ('/', reg_dl);
  reg_ax = 0x3704;
  reg_dl = 0;
  m.Int21();
  EXPECT_EQ(4, reg_al);
  EXPECT_EQ(0, reg_dl);
}

TEST_F(Int21, CountryInformation) {
  reg_ax = 0x3800;
  reg_dx = 0x300;
  uint16_t flags = m.Int21(0x0203);
  EXPECT_FALSE(Carry(flags));
  EXPECT_EQ(1, reg_ax);
  EXPECT_EQ(1, reg_bx);
  EXPECT_EQ('$', mem_readb(kScratch + 0x302));
  EXPECT_EQ(2, mem_readb(kScratch + 0x310));
  reg_ax = 0x3801;
  flags = m.Int21();
  EXPECT_TRUE(Carry(flags));
  // The refusal shows in the carry flag alone; AX keeps the request, not an error code.
  EXPECT_EQ(0x3801, reg_ax);
}

TEST_F(Int21, ListOfListsCountsBlockDevicesUpToTheFirstMissingOrRemovable) {
  reg_ah = 0x52;
  m.Int21();
  EXPECT_EQ(0x0080, SegValue(es));
  EXPECT_EQ(0x0026, reg_bx);
  // The list is at 0080:0026, linear 826h, so 846h is its offset 20h, the count of block devices.
  EXPECT_EQ(3, mem_readb(0x800 + 0x46));  // A:, B: and C:
  Drives[3] = new MemoryDrive("", true);
  m.Int21();
  EXPECT_EQ(3, mem_readb(0x800 + 0x46));
  // With C: gone the count stops after A: and B:. The slot is set to null at once, so the next
  // call does not follow a freed drive.
  delete Drives[2];
  Drives[2] = nullptr;
  reg_ah = 0x52;
  m.Int21();
  EXPECT_EQ(2, mem_readb(0x800 + 0x46));
  // The device chain: NUL, then CON, then the end.
  EXPECT_EQ(RealMake(0xa0, 0), mem_readd(0x800 + 0x48));
  EXPECT_EQ(0xffffffffu, mem_readd(0xa00));
}

TEST_F(Int21, ExtendedErrorAndReturnCode) {
  DOS_SetError(DOSERR_PATH_NOT_FOUND);
  reg_ah = 0x59;
  m.Int21(0x0203);
  EXPECT_EQ(3, reg_ax);
  EXPECT_EQ(0x0801, reg_bx);
  DOS_SetError(DOSERR_ACCESS_DENIED);
  reg_ah = 0x59;
  m.Int21();
  EXPECT_EQ(0x0001, reg_bx);
  dos.return_code = 7;
  dos.return_mode = 3;
  reg_ah = 0x4d;
  EXPECT_FALSE(Carry(m.Int21(0x0203)));
  // AH carries the way the program ended and AL its return code, so mode 3 and code 7 read as
  // 0307h.
  EXPECT_EQ(0x0307, reg_ax);
}

TEST_F(Int21, ExtendedCountryInformation) {
  const PhysAddr out = kScratch + 0x400;
  auto call = [&](uint8_t al, uint16_t cx) {
    // The EEh filler marks bytes the call did not write, which lets the checks find where the
    // answer ends.
    for (PhysAddr i = 0; i < 64; i++) mem_writeb(out + i, 0xee);
    reg_ax = uint16_t(0x6500 | al);
    reg_cx = cx;
    reg_di = 0x400;
    return m.Int21(0x0203);
  };
  uint16_t flags = call(0x01, 6);
  EXPECT_FALSE(Carry(flags));
  EXPECT_EQ(6, reg_cx);
  EXPECT_EQ(0x01, mem_readb(out));
  EXPECT_EQ(0x0026, mem_readw(out + 1));
  EXPECT_EQ(0x0001, mem_readw(out + 3));
  EXPECT_EQ(0xee, mem_readb(out + 5));  // five bytes only
  flags = call(0x01, 100);
  // The answer is cut to its full length: one byte of identifier, two of size and 26h = 38 of data
  // make 41, although CX offered 100.
  EXPECT_EQ(41, reg_cx);
  EXPECT_EQ(437, mem_readw(out + 5));
  EXPECT_EQ('$', mem_readb(out + 9));
  EXPECT_EQ(0xee, mem_readb(out + 41));

  // The table subfunctions return an identifier byte and a four-byte far pointer, so four bytes of
  // room are one too few. AX stays as passed, and the error is found in dos.errorcode.
  flags = call(0x02, 4);
  EXPECT_TRUE(Carry(flags));
  EXPECT_EQ(0x6502, reg_ax);
  EXPECT_EQ(DOSERR_FUNCTION_NUMBER_INVALID, dos.errorcode);

  flags = call(0x02, 5);
  EXPECT_FALSE(Carry(flags));
  EXPECT_EQ(5, reg_cx);
  const PhysAddr upcase = Real2Phys(mem_readd(out + 1));
  // The table begins with its length, 80h entries, one for each character from 80h to FFh. The
  // entry for 80h follows directly and maps it to itself.
  EXPECT_EQ(0x0080, mem_readw(upcase));
  EXPECT_EQ(0x80, mem_readb(upcase + 2));

  call(0x05, 5);
  const PhysAddr terminators = Real2Phys(mem_readd(out + 1));
  // The count 0Eh matches the 14 characters that follow it, which the loop collects.
  EXPECT_EQ(0x0e, mem_readb(terminators + 9));
  std::string list;
  for (PhysAddr i = 0; i < 14; i++) list += char(mem_readb(terminators + 10 + i));
  EXPECT_EQ(".\"/\\[]:|<>+=;,", list);

  // Unserved subfunctions are refused, not fatal.
  for (uint8_t al : {0x00, 0x08, 0x1f, 0x23}) {
    flags = call(al, 10);
    EXPECT_TRUE(Carry(flags)) << std::hex << int(al);
    EXPECT_EQ(1, reg_ax);
  }
}

TEST_F(Int21, ExtendedCountryUpperCasesAsciiLettersOnly) {
  reg_ax = 0x6520;
  reg_dl = 'q';
  m.Int21();
  EXPECT_EQ('Q', reg_dl);
  reg_ax = 0x6520;
  reg_dl = 0x84;
  m.Int21();
  EXPECT_EQ(0x84, reg_dl);
  MEM_BlockWrite(kScratch + 0x500, "ab\x84z", 5);
  reg_ax = 0x6521;
  // A count of three covers 'a', 'b' and 84h and stops before the 'z'. Subfunction 22h below goes
  // by the terminating zero instead and so reaches it.
  reg_cx = 3;
  reg_dx = 0x500;
  m.Int21();
  EXPECT_EQ('A', mem_readb(kScratch + 0x500));
  EXPECT_EQ(0x84, mem_readb(kScratch + 0x502));
  EXPECT_EQ('z', mem_readb(kScratch + 0x503));
  reg_ax = 0x6522;
  reg_dx = 0x500;
  m.Int21();
  EXPECT_EQ('Z', mem_readb(kScratch + 0x503));
}

TEST_F(Int21, RefusedCallsReturnErrorOneInsteadOfStopping) {
  reg_ah = 0x53;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(1, reg_ax);
  reg_ax = 0x6902;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(1, reg_ax);
}

TEST_F(Int21, SmallSystemQueries) {
  reg_ax = 0x6300;
  EXPECT_FALSE(Carry(m.Int21(0x0203)));
  EXPECT_EQ(0, mem_readd(PhysMake(SegValue(ds), reg_si)));
  reg_ax = 0x6301;
  m.Int21();
  EXPECT_EQ(0xff, reg_al);
  reg_ax = 0x6601;
  m.Int21(0x0203);
  EXPECT_EQ(437, reg_bx);
  EXPECT_EQ(437, reg_dx);
  reg_ax = 0x7100;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(0x7100, reg_ax);
  reg_ax = 0x5f02;
  EXPECT_TRUE(Carry(m.Int21()));
  EXPECT_EQ(1, reg_ax);
  reg_ax = 0x5d06;
  EXPECT_FALSE(Carry(m.Int21(0x0203)));
  // Segment 00B2h starts at linear B20h. The current drive read at B36h below is offset 16h in
  // this same area.
  EXPECT_EQ(0x00b2, SegValue(ds));
  EXPECT_EQ(0x80, reg_cx);
  EXPECT_EQ(0x1a, reg_dx);
  reg_ah = 0x0e;
  reg_dl = 1;  // B: with nothing mounted is accepted
  m.Int21();
  EXPECT_EQ(26, reg_al);
  reg_ah = 0x19;
  m.Int21();
  EXPECT_EQ(1, reg_al);
  EXPECT_EQ(1, mem_readb(0xb36));
  reg_ah = 0x0e;
  reg_dl = 7;  // H: is not there
  m.Int21();
  reg_ah = 0x19;
  m.Int21();
  // Selecting a drive that is not there leaves the current one, B:, in place.
  EXPECT_EQ(1, reg_al);
}

TEST_F(Int21, DtaAndPspCalls) {
  reg_ah = 0x1a;
  reg_dx = 0x0600;
  m.Int21();
  reg_ah = 0x2f;
  m.Int21();
  EXPECT_EQ(DosMachine::kScratch, SegValue(es));
  EXPECT_EQ(0x0600, reg_bx);
  // The kernel's data area at B20h keeps the DTA at offset 0Ch and the current PSP at 10h. Both
  // are checked in guest memory as well as through the calls.
  EXPECT_EQ(RealMake(DosMachine::kScratch, 0x600), mem_readd(0xb2c));
  reg_ah = 0x51;
  m.Int21();
  EXPECT_EQ(m.shell_psp, reg_bx);
  reg_ah = 0x50;
  reg_bx = 0x4321;
  m.Int21();
  reg_ah = 0x62;
  m.Int21();
  EXPECT_EQ(0x4321, reg_bx);
  EXPECT_EQ(0x4321, mem_readw(0xb30));
  // 4321h is no real PSP, so the shell's is made current again before anything else runs on this
  // state.
  DOS_SetCurrentPSP(m.shell_psp);
}

}  // namespace
