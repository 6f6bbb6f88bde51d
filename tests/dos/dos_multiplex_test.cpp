// The multiplex interrupt: the handler list, the kernel's own queries and
// the system file table entries of AX=1216h.
#include <gtest/gtest.h>

#include <string>

#include "cpu/cpu.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_misc.h"
#include "dos/dos_structures.h"
#include "machine/mem.h"
#include "support/dos_machine.h"

namespace {

// Calls INT 2Fh as a guest program would and checks which registers and which guest memory the
// handlers change. Handlers are tried through a list that a test can add to and remove from. The
// AX=1216h tests open files first, then compare the system file table entry the call fills in
// guest memory with the state of the open file. Entry finds that entry independently of the ES:DI
// the call returns, so the two can be checked against each other.
class DosMultiplex : public ::testing::Test {
protected:
  static std::string Bytes(PhysAddr at, size_t length) {
    std::string text(length, 0);
    MEM_BlockRead(at, text.data(), length);
    return text;
  }
  // The table's far pointer is read from guest memory; a 6-byte header comes first, then entries
  // of 3Bh bytes. Number 3 is at 6 + 3 * 3Bh = B7h from the table's start.
  static PhysAddr Entry(unsigned bx) {
    const RealSegOff table = mem_readd(0x800 + 0x2a);
    return Real2Phys(table) + 6 + 0x3b * bx;
  }
  DosMachine m;
};

// The comma expression sets BX and yields true, which claims the call. For any other AX the &&
// stops first, so BX stays as it was.
bool claim_4321() { return reg_ax == 0x4321 && (reg_bx = 0x5555, true); }

TEST_F(DosMultiplex, UnclaimedCallsLeaveEveryRegister) {
  reg_ax = 0x1600;
  reg_bx = 0x1111;
  SegSet16(es, 0x2222);
  reg_di = 0x3333;
  m.Int2F(0x0203);
  EXPECT_EQ(0x1600, reg_ax);
  EXPECT_EQ(0x1111, reg_bx);
  EXPECT_EQ(0x2222, SegValue(es));
  EXPECT_EQ(0x3333, reg_di);
  // With CX=2 this call goes unclaimed, while CX=0 is answered in the next test.
  reg_ax = 0x1607;
  reg_bx = 0x15;
  reg_cx = 2;
  m.Int2F();
  EXPECT_EQ(0x1607, reg_ax);
  DOS_AddMultiplexHandler(&claim_4321);
  reg_ax = 0x4321;
  m.Int2F();
  EXPECT_EQ(0x5555, reg_bx);
  DOS_DelMultiplexHandler(&claim_4321);
  // AX still holds 4321h, so BX staying 0 proves that the removed handler no longer runs.
  reg_bx = 0;
  m.Int2F();
  EXPECT_EQ(0, reg_bx);
}

TEST_F(DosMultiplex, NoHighMemoryArea) {
  reg_ax = 0x4a01;
  m.Int2F();
  // No bytes are free, and ES:DI is FFFF:FFFF instead of an address.
  EXPECT_EQ(0, reg_bx);
  EXPECT_EQ(0xffff, SegValue(es));
  EXPECT_EQ(0xffff, reg_di);
  reg_ax = 0x1607;
  reg_bx = 0x15;
  reg_cx = 0;
  m.Int2F();
  EXPECT_EQ(1, reg_cx);
  EXPECT_EQ(0x50, SegValue(es));
}

TEST_F(DosMultiplex, FileTableEntriesUpToFifteen) {
  reg_ax = 0x1216;
  reg_bx = 20;
  SegSet16(es, 0x1234);
  reg_di = 0x5678;
  // Carry goes in set and comes back clear although ES:DI is not changed, so for number 20 success
  // doesn't mean that an entry was returned. Number 200 fails outright.
  EXPECT_FALSE(Carry(m.Int2F(0x0203)));
  EXPECT_EQ(0x1234, SegValue(es));
  EXPECT_EQ(0x5678, reg_di);
  reg_ax = 0x1216;
  reg_bx = 200;
  EXPECT_TRUE(Carry(m.Int2F()));
}

TEST_F(DosMultiplex, TheConsoleEntryOfAFreeHandle) {
  // System file numbers 3 and 4 to NUL, 5 to the console, by FCB opens
  // that take no handle.
  uint16_t number;
  ASSERT_TRUE(DOS_OpenFile("NUL", OPEN_READ, &number, true));
  ASSERT_TRUE(DOS_OpenFile("NUL", OPEN_READ, &number, true));
  ASSERT_TRUE(DOS_OpenFile("CON", OPEN_READWRITE, &number, true));
  ASSERT_EQ(5, number);
  reg_ax = 0x1216;
  reg_bx = 5;
  EXPECT_FALSE(Carry(m.Int2F(0x0203)));
  EXPECT_EQ(0xc000, reg_ax);
  const PhysAddr entry = Entry(5);
  EXPECT_EQ(entry, PhysMake(SegValue(es), reg_di));
  EXPECT_EQ(1, mem_readb(entry));
  EXPECT_EQ(2, mem_readw(entry + 2));
  EXPECT_EQ(0, mem_readb(entry + 4));
  EXPECT_EQ(0x80d3, mem_readw(entry + 5));
  EXPECT_EQ(0u, mem_readd(entry + 7));
  EXPECT_EQ(0u, mem_readd(entry + 0x11));
  EXPECT_EQ("CON        ", Bytes(entry + 0x20, 11));
  // The CON header and the SDA beside the list of lists are untouched.
  EXPECT_EQ(0x8013, mem_readw(0xa04));
  EXPECT_EQ(0xff, mem_readb(0xb22));
}

TEST_F(DosMultiplex, TheEntryOfAnOpenDiskFile) {
  m.c->AddFile("ROOT.TXT", "0123456789");
  uint16_t handle;
  ASSERT_TRUE(DOS_OpenFile("C:\\ROOT.TXT", OPEN_READWRITE, &handle));
  ASSERT_EQ(3, handle);
  // A position of 4 in a ten-byte file lets the checks below tell the size at 11h from the
  // position at 15h.
  uint32_t pos = 4;
  DOS_SeekFile(handle, &pos, DOS_SEEK_SET);
  reg_ax = 0x1216;
  reg_bx = 3;
  EXPECT_FALSE(Carry(m.Int2F()));
  const PhysAddr entry = Entry(3);
  EXPECT_EQ(2, mem_readw(entry + 2));
  EXPECT_EQ(0x20, mem_readb(entry + 4));
  // Drive 2 (C:) in the low bits plus bit 6, with bit 7 clear because this is not a device.
  EXPECT_EQ(0x42, mem_readw(entry + 5));
  EXPECT_EQ(RealMake(dos.tables.dpb, 18), mem_readd(entry + 7));
  EXPECT_EQ(0x645c, mem_readw(entry + 0x0d));
  EXPECT_EQ(10u, mem_readd(entry + 0x11));
  EXPECT_EQ(4u, mem_readd(entry + 0x15));
  // The name is stored without its dot, padded with blanks to 8 + 3 characters.
  EXPECT_EQ("ROOT    TXT", Bytes(entry + 0x20, 11));
  pos = 0;
  DOS_SeekFile(handle, &pos, DOS_SEEK_CUR);
  EXPECT_EQ(4u, pos);  // the position stays
}

TEST_F(DosMultiplex, AnEmptySlotIsAnError) {
  reg_ax = 0x1216;
  reg_bx = 9;
  // The marker shows that the failing call still writes: it clears the entry's first byte. Carry
  // is clear on entry here (0202h), so the error flag must come from the handler.
  mem_writeb(Entry(9), 0xee);
  EXPECT_TRUE(Carry(m.Int2F(0x0202)));
  EXPECT_EQ(0, mem_readb(Entry(9)));
}

}  // namespace
